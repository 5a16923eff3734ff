/*
 * Exercises the save prompt from its layout through to the files on disk. One test lays out a bare
 * prompt; the others put an editor on screen, send it keys and clicks, and compare what the prompt
 * shows with the processor's current preset fields or the preset folder. The tests that look at
 * that folder share it, so they delete it before they start. Return and Escape pressed in the name
 * field arrive asynchronously, which is why pump runs between such a key press and the checks on
 * its result.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;

namespace
{
// The tests delete whatever this returns, so it must name a folder whose contents may be lost.
juce::File presetFolder (QuilmoraQAudioProcessor& p)
{
    return p.userPresetDirectory();
}

// Lists folders as well as files, so a subfolder created by a typed path would show up too. A
// missing folder gives an empty list, and sorting makes the joined text independent of directory
// order.
juce::StringArray presetFiles (QuilmoraQAudioProcessor& p)
{
    juce::StringArray names;
    for (const auto& entry :
         juce::RangedDirectoryIterator (presetFolder (p), false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

// The key presses go to whatever has the focus, so the prompt must be open with its field focused
// before this is called.
void typeText (EditorOnScreen& screen, const juce::String& text)
{
    for (auto c : text)
        screen.key (juce::KeyPress (0, {}, c));
}
} // namespace

TEST (SavePrompt, CardAndChildrenSitWhereTheyShould)
{
    SavePresetPrompt prompt;
    prompt.setBounds (0, 0, 1400, 680);
    // The card is centred: (1400 - 420) / 2 = 490 and (680 - 150) / 2 = 265. The children keep 20
    // px from its sides: the field starts at 490 + 20 = 510, and CANCEL ends at 806 + 84 = 890,
    // which is 910 - 20.
    EXPECT_EQ (prompt.cardArea(), juce::Rectangle<float> (490, 265, 420, 150));
    EXPECT_EQ (prompt.nameField.getBounds(), juce::Rectangle<int> (510, 311, 380, 32));
    EXPECT_EQ (prompt.saveButton.getBounds(), juce::Rectangle<int> (710, 357, 84, 28));
    EXPECT_EQ (prompt.cancelButton.getBounds(), juce::Rectangle<int> (806, 357, 84, 28));
    EXPECT_EQ (prompt.saveButton.getButtonText(), "SAVE");
    EXPECT_EQ (prompt.cancelButton.getButtonText(), "CANCEL");
}

TEST (SavePrompt, ReturnSavesTheTypedNameOrShowsThatNothingWasSaved)
{
    struct Case
    {
        const char* opened; // the current user preset the prompt opens with
        const char* typed;  // nullptr: Return at once
        const char* file;   // nullptr: nothing written
        bool comesBack;     // the prompt returns with the name and a failure line
    };
    const Case cases[] = {
        {"", "  Lead: bright?  ", "Lead bright.eqpreset", false},
        {"Lead: bright?", nullptr, "Lead bright.eqpreset", false}, // re-saved under the proposed name
        {"", "~x", "~x.eqpreset", false},
        {"", "../up", "..up.eqpreset", false},
        {"", "   ", nullptr, false},
        {"", "???", nullptr, true},
    };
    for (const auto& c : cases)
    {
        EditorOnScreen screen;
        auto& p = screen.p.processor;
        presetFolder (p).deleteRecursively();
        p.currentUserPresetName = c.opened;
        // Any index other than -1 would do here: a save must set -1, and everything else must
        // leave the 5 alone.
        p.currentPresetIndex = 5;
        auto& prompt = screen.editor->getSavePrompt();

        screen.editor->openSavePrompt (p.currentUserPresetName);
        ASSERT_TRUE (prompt.isVisible());
        EXPECT_EQ (screen.focused(), &prompt.nameField);
        EXPECT_EQ (prompt.nameField.getHighlightedText(), juce::String (c.opened));
        if (c.typed != nullptr)
            typeText (screen, c.typed);
        screen.key (juce::KeyPress (juce::KeyPress::returnKey));
        pump (50); // the field reports Return and Escape asynchronously

        const juce::String label =
            c.typed != nullptr ? juce::String (c.typed).trim() : juce::String (c.opened);
        EXPECT_EQ (presetFiles (p).joinIntoString ("|"), c.file != nullptr ? c.file : "") << label;
        // The preset keeps the trimmed name as typed, "Lead: bright?", even though its file is
        // called "Lead bright.eqpreset".
        EXPECT_EQ (p.currentUserPresetName, c.file != nullptr ? label : juce::String (c.opened)) << label;
        EXPECT_EQ (p.currentPresetIndex, c.file != nullptr ? -1 : 5) << label;
        EXPECT_EQ (prompt.isVisible(), c.comesBack) << label;
        if (c.comesBack)
        {
            EXPECT_EQ (prompt.nameField.getText(), label);
            EXPECT_TRUE (prompt.getFailureText().isNotEmpty());
            EXPECT_EQ (screen.focused(), &prompt.nameField);
        }
    }
}

TEST (SavePrompt, AFailedWriteBringsThePromptBackAndKeepsTheCurrentPreset)
{
    EditorOnScreen screen;
    auto& p = screen.p.processor;
    auto folder = presetFolder (p);
    folder.deleteRecursively();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    // A plain file now occupies the folder's path, so no preset can be written beneath it and the
    // save has to fail. The parent must exist first, or this write would fail instead.
    ASSERT_TRUE (folder.replaceWithText ("a file where the folder should be"));
    p.currentUserPresetName = "Kept";
    p.currentPresetIndex = -1;

    screen.editor->openSavePrompt ("Mix");
    screen.key (juce::KeyPress (juce::KeyPress::returnKey));
    pump (50);
    auto& prompt = screen.editor->getSavePrompt();
    EXPECT_TRUE (prompt.isVisible());
    EXPECT_EQ (prompt.nameField.getText(), "Mix");
    EXPECT_TRUE (prompt.getFailureText().isNotEmpty());
    EXPECT_EQ (p.currentUserPresetName, "Kept");

    // The next opening starts clean.
    screen.editor->openSavePrompt ("Kept");
    EXPECT_TRUE (prompt.getFailureText().isEmpty());
    // Removes the blocking file so that a later save can create the folder again.
    folder.deleteFile();
}

TEST (SavePrompt, NamesStopAtFortyCharactersTypedOrPasted)
{
    EditorOnScreen screen;
    auto& field = screen.editor->getSavePrompt().nameField;
    screen.editor->openSavePrompt ({});
    typeText (screen, juce::String::repeatedString ("a", 41));
    EXPECT_EQ (field.getText().length(), 40);

    // Reopening with an empty name clears the 40 typed letters, so the paste is measured alone.
    screen.editor->openSavePrompt ({});
    juce::SystemClipboard::copyTextToClipboard (juce::String::repeatedString ("b", 45));
    screen.key (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (field.getText(), juce::String::repeatedString ("b", 40));
}

TEST (SavePrompt, PressesOutsideTheCardAndEscapeCloseItUnsaved)
{
    EditorOnScreen screen (1.6f);
    auto& prompt = screen.editor->getSavePrompt();
    auto& p = screen.p.processor;
    presetFolder (p).deleteRecursively();

    screen.editor->openSavePrompt ("Mix");
    // The card spans x 490 to 910 and y 265 to 415, so this point is inside it but left of SAVE
    // and below the field.
    screen.click ({520.0f, 400.0f}); // the card's empty corner
    EXPECT_TRUE (prompt.isVisible());
    screen.click ({100.0f, 100.0f});
    EXPECT_FALSE (prompt.isVisible());
    EXPECT_EQ (screen.focused(), &screen.editor->getCanvas());

    screen.editor->openSavePrompt ("Mix");
    EXPECT_TRUE (screen.escape()); // the field has the keys
    pump (50);
    EXPECT_FALSE (prompt.isVisible());

    screen.editor->openSavePrompt ("Mix");
    // With the focus on the prompt itself rather than its field, Escape closes it directly and
    // needs no pump. A plain letter is left unhandled.
    prompt.grabKeyboardFocus();
    ASSERT_EQ (screen.focused(), &prompt);
    EXPECT_FALSE (screen.key (juce::KeyPress ('q', 0, 'q')));
    EXPECT_TRUE (screen.escape());
    EXPECT_FALSE (prompt.isVisible());

    screen.editor->openSavePrompt ("Mix");
    screen.click ({850.0f, 371.0f}); // CANCEL
    EXPECT_FALSE (prompt.isVisible());

    // None of the four ways of closing above wrote anything; the SAVE click below has to create
    // the folder itself.
    EXPECT_FALSE (presetFolder (p).exists());
    screen.editor->openSavePrompt ("Mix");
    screen.click ({750.0f, 371.0f}); // SAVE
    EXPECT_FALSE (prompt.isVisible());
    EXPECT_EQ (presetFiles (p).joinIntoString ("|"), "Mix.eqpreset");
}
