#include "ui/editor/UserSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

// Declared by hand: Xlib's header defines macros (None, Status) that break JUCE's headers.
extern "C" int (*XSetErrorHandler (int (*handler) (void*, void*))) (void*, void*);

namespace
{
// Each test program gets a home, configuration and music folder of its own, whoever starts it, so the
// editor never reads or writes the user's settings and presets, and parallel programs never meet.
std::filesystem::path makeSandbox()
{
    const auto root = std::filesystem::temp_directory_path() / "vellumbrix-ui-tests"
                      / ("run-" + std::to_string (::getpid()));
    std::filesystem::remove_all (root);
    std::filesystem::create_directories (root / "home" / "Music");
    std::filesystem::create_directories (root / "config");
    ::setenv ("HOME", (root / "home").c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    return root;
}
} // namespace

// Components, fonts and mouse sources need JUCE's GUI side initialised; painting into images works
// without a display. Windows and menus need one (the suites run under Xvfb), and a test program must
// not die of an X error the way an application would be protected from it.
int main (int argc, char** argv)
{
    const auto sandbox = makeSandbox();
    // The first-run lesson would take the first clicks of every editor test; tests of the lesson
    // itself remove the flag for a while.
    vellumbrix::ui::UserSettings::markLessonDone();

    XSetErrorHandler ([] (void*, void*) { return 0; });
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all (sandbox, ignored);
    return result;
}
