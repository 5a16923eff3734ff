#include "EditorTestSupport.h"
#include "processor/ParameterWrites.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;

// The save prompt's name field and the canvas's memo editor, edited through real keys in the editor.
namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

juce::KeyPress typed (juce::juce_wchar c)
{
    return juce::KeyPress (0, {}, c);
}
juce::KeyPress keyCode (int code, juce::ModifierKeys mods = {})
{
    return juce::KeyPress (code, mods, 0);
}
juce::KeyPress command (char c)
{
    return juce::KeyPress (c, juce::ModifierKeys::commandModifier, 0);
}

const auto home = keyCode (juce::KeyPress::homeKey);
const auto end = keyCode (juce::KeyPress::endKey);
const auto left = keyCode (juce::KeyPress::leftKey);
const auto shiftLeft = keyCode (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier);
const auto shiftRight = keyCode (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier);
const auto backspace = keyCode (juce::KeyPress::backspaceKey);
const auto wordBackspace = keyCode (juce::KeyPress::backspaceKey, juce::ModifierKeys::ctrlModifier);
const auto del = keyCode (juce::KeyPress::deleteKey);
const auto returnKey = keyCode (juce::KeyPress::returnKey);

enum class Field
{
    namePrompt,
    memo
};

constexpr int memoBand = 2;

// Opens the field with the given text, all of it selected and the keys going to it, as a user opens it.
FallbackTextEditor& open (EditorOnScreen& screen, Field field, const juce::String& given)
{
    if (field == Field::namePrompt)
    {
        screen.editor->openSavePrompt (given);
        return screen.editor->getSavePrompt().nameField;
    }
    screen.p.processor.apvts.state.setProperty ("b" + juce::String (memoBand + 1) + "_memo", given, nullptr);
    screen.editor->getCanvas().openMemoEditor (memoBand);
    return Access::memoEditor (screen.editor->getCanvas());
}

struct OnScreenWithBand
{
    OnScreenWithBand()
    {
        screen.p.band (memoBand, (int)vellumbrix::FilterType::Bell, 1000.0f, 4.0f);
        vellumbrix::flushParameterChangesToUndo (screen.p.processor.apvts);
        screen.p.processor.undoManager.clearUndoHistory();
    }
    EditorOnScreen screen;
};
} // namespace

// The framework deletes (backwards, forwards, by word), cuts and types or pastes over a selection by
// inserting at the caret, with an empty text for the deletes: each must act on Latin text and on
// text the fallback font draws alike.
TEST (TextFields, DeletesCutsPastesAndUndoWorkInBothFields)
{
    // Greek, Cyrillic and the euro sign: the hand font lacks them, the fallback draws them.
    const auto greek = utf8 ("\xce\xb1\xce\xb2\xce\xb3 \xce\xb4\xce\xad\xce\xbb\xcf\x84\xce\xb1");
    const auto zoi = utf8 ("\xce\x96\xcf\x89\xce\xae");
    const auto mir = utf8 ("\xd0\x9c\xd0\xb8\xd1\x80");
    const auto euro = utf8 ("\xe2\x82\xac");
    const juce::juce_wchar omega = 0x3a9;
    const auto priced = mir + " " + euro + "5";

    struct Case
    {
        juce::String given;
        std::vector<juce::KeyPress> keys;
        juce::String clipboard; // copied before the keys, when not empty
        juce::String expected;
    };
    const Case cases[] = {
        {"Lead bright", {end, backspace}, {}, "Lead brigh"},
        {"Lead bright", {home, del}, {}, "ead bright"},
        {"Lead bright", {end, wordBackspace}, {}, "Lead "},
        {"Lead bright", {backspace}, {}, ""},
        {"Lead bright", {del}, {}, ""},
        {"Lead bright", {command ('x')}, {}, ""},
        {"Lead bright", {typed ('x')}, {}, "x"},
        {"Lead bright", {command ('v')}, zoi + euro, zoi + euro},
        {"Lead bright",
         {home, shiftRight, shiftRight, shiftRight, shiftRight, command ('v')},
         zoi,
         zoi + " bright"},
        {"Lead bright", {typed ('x'), command ('z')}, {}, "Lead bright"},
        {greek, {end, backspace}, {}, greek.dropLastCharacters (1)},
        {greek, {command ('x')}, {}, ""},
        {priced, {home, shiftRight, shiftRight, del}, {}, priced.substring (2)},
        {priced, {end, left, backspace}, {}, mir + " 5"},
        {priced, {end, wordBackspace}, {}, mir + " " + euro},
        {priced, {end, backspace, command ('z')}, {}, priced},
        {"Lead " + euro,
         {end, shiftLeft, shiftLeft, typed (omega)},
         {},
         "Lead" + juce::String::charToString (omega)},
    };

    OnScreenWithBand rig;
    for (const auto field : {Field::namePrompt, Field::memo})
        for (const auto& c : cases)
        {
            const auto label = c.given + " -> " + c.expected + (field == Field::memo ? " (memo)" : " (name)");
            auto& editor = open (rig.screen, field, c.given);
            ASSERT_EQ (rig.screen.focused(), &editor) << label;
            if (c.clipboard.isNotEmpty())
                juce::SystemClipboard::copyTextToClipboard (c.clipboard);
            for (const auto& key : c.keys)
                rig.screen.key (key);
            EXPECT_EQ (editor.getText(), c.expected) << label;
            rig.screen.escape();
            pump (20); // the field reports Escape asynchronously
        }
}

namespace
{
float storedValue (const juce::File& preset, const juce::String& id)
{
    const auto xml = juce::parseXML (preset);
    if (xml == nullptr)
        return -1.0f;
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            return (float)param->getDoubleAttribute ("value");
    return -1.0f;
}

// Opens the field with a text longer than its typing limit: the text shows whole and selected (pictured
// at both scales), and typing at its end adds nothing.
FallbackTextEditor& openWhole (OnScreenWithBand& rig, Field field, const juce::String& given,
                               const juce::String& picture)
{
    auto& editor = open (rig.screen, field, given);
    EXPECT_EQ (editor.getText(), given);
    EXPECT_EQ (editor.getHighlightedText(), given);
    for (float scale : {1.0f, 1.6f})
        screenshot (*rig.screen.editor, scale, picture);
    rig.screen.editor->setSize (1400, 680);
    rig.screen.key (end);
    rig.screen.key (typed ('x'));
    EXPECT_EQ (editor.getText(), given);
    return editor;
}
} // namespace

// Names of files the prompt did not write (copied in, or from the former folder) may pass the typing
// limit: shown cut, Return would save under the cut name and replace whatever preset has it.
TEST (TextFields, AGivenNameOrMemoGoesInWholeWhileTypingStaysLimited)
{
    OnScreenWithBand rig;
    auto& p = rig.screen.p;
    const auto folder = p.processor.userPresetDirectory();
    folder.deleteRecursively();
    const juce::String longName = "Mastering chain for the album - final mix v2";
    const auto cutName = longName.substring (0, SavePresetPrompt::maxNameLength);
    ASSERT_EQ (longName.length(), 44);
    p.set ("b1_freq", 555.0f);
    ASSERT_TRUE (p.processor.saveUserPreset (cutName));
    p.set ("b1_freq", 1234.0f);
    ASSERT_TRUE (p.processor.saveUserPreset (longName));
    p.set ("b1_freq", 777.0f);

    rig.screen.editor->getTopBar().refresh(); // the label names the long preset
    auto& prompt = rig.screen.editor->getSavePrompt();
    openWhole (rig, Field::namePrompt, p.processor.currentUserPresetName, "save-prompt-long-name");
    rig.screen.key (returnKey);
    pump (50);
    EXPECT_FALSE (prompt.isVisible());
    EXPECT_EQ (p.processor.currentUserPresetName, longName);
    EXPECT_FLOAT_EQ (storedValue (folder.getChildFile (longName + ".eqpreset"), "b1_freq"), 777.0f);
    EXPECT_FLOAT_EQ (storedValue (folder.getChildFile (cutName + ".eqpreset"), "b1_freq"), 555.0f)
        << "the other preset is untouched";
    EXPECT_EQ (p.processor.scanUserPresets().size(), 2);

    // A memo of 30 characters from a state or preset file opens whole; pasting stops at 24 too.
    const juce::String memo = "Tame the 3k bite on the chorus";
    ASSERT_EQ (memo.length(), 30);
    auto& memoField = openWhole (rig, Field::memo, memo, "memo-editor-long-memo");
    juce::SystemClipboard::copyTextToClipboard (memo);
    rig.screen.key (command ('a'));
    rig.screen.key (command ('v'));
    EXPECT_EQ (memoField.getText(), memo.substring (0, 24));
    rig.screen.escape();
    pump (20);
}

// The memo editor shows line breaks as spaces and the memo untrimmed; leaving it without an edit must
// not store what it shows.
TEST (TextFields, AMemoLeftUntouchedIsNotWritten)
{
    enum class Leave
    {
        returnKey,
        clickOnTheBoard,
        freeMode
    };
    // The last is a memo another program wrote, far longer than the field shows.
    const juce::String memos[] = {
        "c\rd\ne", "   padded note   ", "Tame the 3k bite on the chorus", "",
        juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("gain ride \xe2\x86\x92 ")),
                                      1000)};

    OnScreenWithBand rig;
    auto& p = rig.screen.p.processor;
    auto& canvas = rig.screen.editor->getCanvas();
    const auto memoKey = "b" + juce::String (memoBand + 1) + "_memo";
    int clicks = 0;
    auto leave = [&] (Leave how)
    {
        switch (how)
        {
            case Leave::returnKey:
                rig.screen.key (returnKey);
                break;
            case Leave::clickOnTheBoard:
                // Never twice at one place: two clicks there in quick succession would add a band.
                rig.screen.click ({200.0f + 50.0f * (float)(clicks++ % 8), 500.0f});
                break;
            case Leave::freeMode:
                canvas.setFreeMode (true);
                canvas.setFreeMode (false);
                break;
        }
        pump (50); // a focus loss arrives late and must not store either
    };

    for (const auto how : {Leave::returnKey, Leave::clickOnTheBoard, Leave::freeMode})
        for (const auto& memo : memos)
        {
            const auto label = memo.substring (0, 40).replace ("\r", "\\r").replace ("\n", "\\n").quoted() +
                               " left by " + juce::StringArray ("Return", "a click", "Free mode")[(int)how];
            auto& field = open (rig.screen, Field::memo, memo);
            ASSERT_TRUE (field.isVisible()) << label;
            leave (how);
            EXPECT_FALSE (field.isVisible()) << label;
            EXPECT_EQ (p.apvts.state.getProperty (memoKey).toString(), memo) << label;
            vellumbrix::flushParameterChangesToUndo (p.apvts);
            EXPECT_FALSE (p.undoManager.canUndo()) << label << ": " << p.undoManager.getUndoDescription();
            p.undoManager.clearUndoHistory();
        }

    // An edit is stored trimmed, as one step, however the editor is left.
    for (const auto how : {Leave::returnKey, Leave::clickOnTheBoard, Leave::freeMode})
    {
        open (rig.screen, Field::memo, "   padded note   ");
        rig.screen.key (end);
        rig.screen.key (typed ('!'));
        leave (how);
        EXPECT_EQ (p.apvts.state.getProperty (memoKey).toString(), "padded note   !") << (int)how;
        vellumbrix::flushParameterChangesToUndo (p.apvts);
        EXPECT_EQ (p.undoManager.getUndoDescription(), "Write memo") << (int)how;
        p.undoManager.clearUndoHistory();
    }
}
