#pragma once

#include "PresetTestSupport.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

using namespace presettest;

namespace usersandbox
{
// A preset file's text with the given (id, value) children, in the writer's layout.
inline juce::String presetText (std::initializer_list<std::pair<const char*, const char*>> params,
                                const juce::String& rootTag = "Parameters")
{
    juce::XmlElement root (rootTag);
    root.setAttribute ("stateVersion", 2);
    for (const auto& [id, value] : params)
    {
        auto* child = root.createNewChildElement ("PARAM");
        child->setAttribute ("id", id);
        child->setAttribute ("value", value);
    }
    return root.toString();
}

// Joined by hand: getChildFile would read a leading "~" as the home folder.
inline juce::File inside (const juce::File& folder, const juce::String& fileName)
{
    return juce::File (folder.getFullPathName() + "/" + fileName);
}

inline juce::String joined (const juce::StringArray& names)
{
    return names.joinIntoString ("|");
}

inline void writeText (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text));
}

// Keeps an environment variable as it was before the test.
class SavedEnvironmentVariable
{
public:
    explicit SavedEnvironmentVariable (const char* nameToKeep) : name (nameToKeep)
    {
        if (const char* value = std::getenv (name))
            previous = value;
    }

    ~SavedEnvironmentVariable()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};
} // namespace usersandbox

using namespace usersandbox;

// Every test runs with HOME and the XDG music folder inside a throw-away folder, set before any
// processor exists, so the user's own presets are never seen or touched.
class UserPresets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto sandbox = juce::SystemStats::getEnvironmentVariable ("VELLUMBRIX_TEST_SANDBOX", {});
        const auto base = sandbox.isNotEmpty() ? juce::File (sandbox) : juce::File ("/tmp");
        // ctest runs tests as parallel processes: each process gets folders of its own. The shared
        // parent is made race-free, since juce::File::createDirectory fails when another process
        // creates the same folder between its check and its mkdir.
        const auto shared = base.getChildFile ("user-presets");
        std::error_code ignored;
        std::filesystem::create_directories (shared.getFullPathName().toStdString(), ignored);
        ASSERT_TRUE (shared.isDirectory());
        root =
            shared.getNonexistentChildFile ("run-" + juce::String (static_cast<int> (::getpid())), {}, false);
        home = root.getChildFile ("home");
        music = home.getChildFile ("Musik");
        workingDir = root.getChildFile ("cwd");
        ASSERT_TRUE (music.createDirectory());
        ASSERT_TRUE (workingDir.createDirectory());

        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_MUSIC_DIR", music.getFullPathName().toRawUTF8(), 1);
        writeText (home.getChildFile (".config/user-dirs.dirs"), "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");

        previousWorkingDir = juce::File::getCurrentWorkingDirectory();
        workingDir.setAsCurrentWorkingDirectory();

        maker = music.getChildFile ("Quilmora");
        pluginFolder = maker.getChildFile ("Vellumbrix EQ");
        presets = pluginFolder.getChildFile ("Presets");
    }

    void TearDown() override
    {
        previousWorkingDir.setAsCurrentWorkingDirectory();
        root.deleteRecursively();
    }

    juce::File preset (const juce::String& fileName) const { return presets.getChildFile (fileName); }

    // Loading changed nothing at all: values, undo history, names and band resets.
    void expectUntouched (QuilmoraQAudioProcessor& p, const std::vector<float>& before)
    {
        expectSameValues (before, snapshot (p));
        EXPECT_FALSE (p.undoManager.canUndo());
        EXPECT_EQ (p.currentUserPresetName, "Current");
        EXPECT_EQ (p.currentPresetIndex, 4);
        EXPECT_EQ (countBandResets (p), 0);
    }

    void markCurrent (QuilmoraQAudioProcessor& p)
    {
        p.currentUserPresetName = "Current";
        p.currentPresetIndex = 4;
        p.apvts.copyState();
        p.undoManager.clearUndoHistory();
        clearBandResets (p);
    }

    SavedEnvironmentVariable savedHome{"HOME"}, savedMusic{"XDG_MUSIC_DIR"};
    juce::File root, home, music, workingDir, previousWorkingDir, maker, pluginFolder, presets;
};
