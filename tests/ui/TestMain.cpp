#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// Declared by hand: Xlib's header defines macros (None, Status) that break JUCE's headers.
extern "C" int (*XSetErrorHandler (int (*handler) (void*, void*))) (void*, void*);

// Components, fonts and mouse sources need JUCE's GUI side initialised; painting into images works
// without a display. Windows and menus need one (the suites run under Xvfb), and a test program must
// not die of an X error the way an application would be protected from it.
int main (int argc, char** argv)
{
    XSetErrorHandler ([] (void*, void*) { return 0; });
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
