/*
 * Tests saving a user preset from the typed name to the bytes on disk, and back through a fresh
 * processor. The UserPresets fixture places the home, music and working folders in a sandbox, so
 * the tests can list whole folder trees and prove that nothing else appeared. Successful saves are
 * checked for the file name, the content and the current preset's name and index; failed ones must
 * leave those two members and whatever stood in the way as they were.
 */
#include "UserPresetSandbox.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace presettest;

namespace
{
// Every file and folder below a folder, as paths relative to it.
juce::StringArray everythingBelow (const juce::File& folder)
{
    // Directory iteration has no fixed order, so the paths are sorted before anyone compares them
    // as one joined string.
    juce::StringArray paths;
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        paths.add (entry.getFile().getRelativePathFrom (folder));
    paths.sort (false);
    return paths;
}
} // namespace

TEST_F (UserPresets, SavedFileIsTheTreeInTheWritersLayoutAndReloadsEqual)
{
    QuilmoraQAudioProcessor p;
    setPlain (p, "b3_on", 1.0f);
    setPlain (p, "b3_freq", 1234.5f);
    setPlain (p, "b3_gain", -7.25f);
    setPlain (p, "b7_q", 3.3f);
    // A child that is not a parameter, added without an undo manager. It is there to show that the
    // save filters the tree instead of dumping it.
    p.apvts.state.appendChild (juce::ValueTree ("FreeDraw"), nullptr);
    p.currentPresetIndex = 3;
    // Pushes the pending parameter edits into the tree first. Clearing the history before that
    // would let them surface later as an undo step and spoil the canUndo check below.
    p.apvts.copyState();
    p.undoManager.clearUndoHistory();
    const auto before = snapshot (p);

    ASSERT_TRUE (p.saveUserPreset ("  My Mix "));

    EXPECT_EQ (p.currentUserPresetName, "My Mix");
    EXPECT_EQ (p.currentPresetIndex, -1);
    EXPECT_FALSE (p.undoManager.canUndo()) << "a save is no undo step";
    expectSameValues (before, snapshot (p));

    const auto file = preset ("My Mix.eqpreset");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    // The declaration, the blank line, the CRLF line ends and the two-space indent are all part of
    // the expected file layout, so a plain "\n" would fail here.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Parameters"))
        << text.substring (0, 80);
    EXPECT_TRUE (text.contains ("\r\n  <PARAM id=\"b3_on\" value=\"1.0\"/>\r\n")) << text.substring (0, 300);
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    int params = 0, others = 0;
    // Sorts every child of the root into one of two counters, so a stray element of any other kind
    // shows up in others.
    for (auto* child : xml->getChildIterator())
        (child->hasTagName ("PARAM") ? params : others)++;
    EXPECT_EQ (params, 391);
    EXPECT_EQ (others, 0) << "no doodle, nothing but parameters";

    // A new instance starts from defaults, so equal values can only have come from the file.
    QuilmoraQAudioProcessor fresh;
    fresh.loadUserPreset ("My Mix");
    expectSameValues (before, snapshot (fresh));
}

TEST_F (UserPresets, SaveWritesOnlyInsideThePresetFolder)
{
    // The home's content apart from the preset folder and the folders that lead to it.
    const auto everythingOutsideThePresets = [this]
    {
        auto paths = everythingBelow (home);
        // Drops three kinds of path: the preset folder, what lies in it, and its parents. A save
        // may create the parents, so their appearance is no stray write.
        paths.strings.removeIf (
            [this] (const juce::String& path)
            {
                const auto file = home.getChildFile (path);
                return file == presets || file.isAChildOf (presets) || presets.isAChildOf (file);
            });
        return paths;
    };

    struct Case
    {
        const char* typed;
        const char* fileName; // nullptr: nothing is written
        const char* currentName;
    };
    const Case cases[] = {
        {"  Lead: bright?  ", "Lead bright.eqpreset", "Lead: bright?"},
        {"a/b\\c", "abc.eqpreset", "a/b\\c"},
        {"~x", "~x.eqpreset", "~x"},
        {"~/x", "~x.eqpreset", "~/x"},
        {"~", "~.eqpreset", "~"},
        {"../up", "..up.eqpreset", "../up"},
        {"???", nullptr, nullptr},
        {"   ", nullptr, nullptr},
        {"", nullptr, nullptr},
    };

    for (const auto& c : cases)
    {
        // Each case starts without a preset folder, so the listing below holds this case's file
        // alone and a refused name must not even leave files behind.
        presets.deleteRecursively();
        QuilmoraQAudioProcessor p;
        p.currentUserPresetName = "Current";
        p.currentPresetIndex = 4;
        // Taken after the processor is built, so only the save can account for a difference.
        const auto homeBefore = everythingOutsideThePresets();

        const bool saved = p.saveUserPreset (juce::CharPointer_UTF8 (c.typed));

        EXPECT_EQ (saved, c.fileName != nullptr) << c.typed;
        EXPECT_EQ (p.currentUserPresetName, c.currentName != nullptr ? c.currentName : "Current") << c.typed;
        EXPECT_EQ (p.currentPresetIndex, c.fileName != nullptr ? -1 : 4) << c.typed;
        EXPECT_EQ (everythingBelow (presets).joinIntoString ("|"), c.fileName != nullptr ? c.fileName : "")
            << c.typed;
        if (c.fileName != nullptr)
        {
            // Derives the expected listed name from the file name. The leading "/" makes it an
            // absolute path, so "~x.eqpreset" is not taken for a home folder.
            EXPECT_EQ (p.scanUserPresets().joinIntoString ("|"),
                       juce::File::createFileWithoutCheckingPath ("/" + juce::String (c.fileName))
                           .getFileNameWithoutExtension());
        }

        // Nothing anywhere else: the working folder, the home and the folders above the presets.
        EXPECT_TRUE (everythingBelow (workingDir).isEmpty()) << c.typed;
        EXPECT_EQ (everythingOutsideThePresets().joinIntoString ("|"), homeBefore.joinIntoString ("|"))
            << c.typed;
    }
}

TEST_F (UserPresets, ResavingAListedPresetReplacesThatVeryFile)
{
    // Made by another program: the file keeps characters our own saves strip.
    writeText (inside (presets, "Lead: bright?.eqpreset"), presetText ({{"b1_gain", "3"}}));
    QuilmoraQAudioProcessor p;
    p.loadUserPreset ("Lead: bright?");
    ASSERT_FLOAT_EQ (plain (p, "b1_gain"), 3.0f);
    setPlain (p, "b1_gain", -5.0f);

    // By the stripping rule this name would go to "Lead bright.eqpreset". Because a listed file
    // already carries the exact name, that file is replaced and no second one appears.
    ASSERT_TRUE (p.saveUserPreset (p.currentUserPresetName));

    EXPECT_EQ (everythingBelow (presets).joinIntoString ("|"), "Lead: bright?.eqpreset");
    QuilmoraQAudioProcessor fresh;
    fresh.loadUserPreset ("Lead: bright?");
    EXPECT_FLOAT_EQ (plain (fresh, "b1_gain"), -5.0f);
}

// Each obstacle makes the save return false at a different point: first creating the folder, then
// putting the file in place.
TEST_F (UserPresets, FailedSaveKeepsTheCurrentPresetAndTheFileInItsPlace)
{
    QuilmoraQAudioProcessor p;
    p.currentUserPresetName = "Current";
    p.currentPresetIndex = 4;

    // The preset folder cannot be made: a plain file holds its name.
    writeText (pluginFolder.getChildFile ("Presets"), "not a folder");
    EXPECT_FALSE (p.saveUserPreset ("Mix"));
    EXPECT_EQ (pluginFolder.getChildFile ("Presets").loadFileAsString(), "not a folder");
    // Clears the first obstacle, otherwise the next step could not create its folder.
    pluginFolder.getChildFile ("Presets").deleteFile();

    // A folder stands where the file would go, empty or not.
    ASSERT_TRUE (preset ("Mix.eqpreset").createDirectory());
    EXPECT_FALSE (p.saveUserPreset ("Mix"));
    // The content matters: a save that removed the folder to make room would lose keep.txt.
    writeText (preset ("Mix.eqpreset/keep.txt"), "keep");
    EXPECT_FALSE (p.saveUserPreset ("Mix"));
    EXPECT_TRUE (preset ("Mix.eqpreset/keep.txt").existsAsFile());

    EXPECT_EQ (p.currentUserPresetName, "Current");
    EXPECT_EQ (p.currentPresetIndex, 4);
}
