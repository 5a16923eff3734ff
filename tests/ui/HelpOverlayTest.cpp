/*
 * Opens the editor's cheat sheet, sends it clicks and keys, and checks what is visible and what
 * has keyboard focus after each step. In the cases tried, a press closes the sheet, and one on the
 * footer line also starts the lesson. Focus goes to the overlay that opens and returns to the
 * canvas when it closes. The last test reads the table of shortcuts without an editor.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;

TEST (CheatSheet, PressesCloseItAndTheFooterLineReplaysTheLesson)
{
    struct Case
    {
        juce::Point<float> at;
        bool replays;
    };
    const Case cases[] = {
        {{20.0f, 649.0f}, true},   // the far left end of the footer line
        {{700.0f, 649.0f}, true},  // on its words
        {{1381.0f, 641.0f}, true}, // its right end
        {{700.0f, 659.0f}, false}, // just below it
        {{700.0f, 300.0f}, false}, // a row
        {{700.0f, 40.0f}, false},  // the title
        {{5.0f, 5.0f}, false},     // outside the card
    };
    // The same points must give the same results at both scales.
    for (const float scale : {1.0f, 1.6f})
    {
        EditorOnScreen screen (scale);
        auto& sheet = screen.editor->getHelpOverlay();
        auto& lesson = screen.editor->getLesson();
        for (const auto& c : cases)
        {
            // Each press closes the sheet, so every case opens it again; the toggle relies on it
            // being closed here.
            screen.editor->toggleCheatSheet();
            ASSERT_TRUE (sheet.isVisible());
            EXPECT_EQ (screen.focused(), &sheet);
            screen.click (c.at);
            EXPECT_FALSE (sheet.isVisible()) << c.at.toString() << " at " << scale;
            EXPECT_EQ (lesson.isVisible(), c.replays) << c.at.toString() << " at " << scale;
            if (c.replays)
            {
                EXPECT_EQ (lesson.getCurrentStep(), 0);
                EXPECT_EQ (screen.focused(), &lesson);
                // Leaves the lesson, so that the canvas has focus again and the next case doesn't
                // find the lesson still visible.
                screen.escape();
            }
            EXPECT_EQ (screen.focused(), &screen.editor->getCanvas());
        }
    }
}

TEST (CheatSheet, EscapeClosesItOtherKeysPassOnAndItTogglesAgainstTheTimetable)
{
    EditorOnScreen screen;
    auto& sheet = screen.editor->getHelpOverlay();
    auto& timetable = screen.editor->getTimetable();

    screen.editor->toggleCheatSheet();
    // The result tells whether the key was used: d is passed on and the sheet stays open, while
    // Escape is taken.
    EXPECT_FALSE (screen.key (juce::KeyPress ('d', 0, 'd')));
    EXPECT_TRUE (sheet.isVisible());
    EXPECT_TRUE (screen.escape());
    EXPECT_FALSE (sheet.isVisible());
    EXPECT_EQ (screen.focused(), &screen.editor->getCanvas());

    screen.editor->toggleTimetable();
    EXPECT_TRUE (timetable.isVisible());
    screen.editor->toggleCheatSheet();
    EXPECT_FALSE (timetable.isVisible());
    EXPECT_TRUE (sheet.isVisible());
    EXPECT_EQ (screen.focused(), &sheet);
    screen.editor->toggleTimetable();
    EXPECT_FALSE (sheet.isVisible());
    EXPECT_TRUE (timetable.isVisible());
    // The first toggle swaps the timetable for the sheet, the second closes the sheet. The
    // timetable doesn't come back.
    screen.editor->toggleCheatSheet();
    screen.editor->toggleCheatSheet();
    EXPECT_FALSE (sheet.isVisible());
    EXPECT_FALSE (timetable.isVisible());
}

TEST (CheatSheet, TableNamesTheCommandKeyAsThisSystemDoes)
{
    HelpOverlay sheet;
    const auto& columns = sheet.getColumns();
    ASSERT_EQ (columns.size(), 3u);
    // The row counts are exact, so a shortcut added to the table needs a change here too.
    EXPECT_EQ (columns[0].rows.size(), 6u);
    EXPECT_EQ (columns[1].rows.size(), 10u);
    EXPECT_EQ (columns[2].rows.size(), 13u);

    // Key and description are joined into one string, so a single lookup checks that they belong
    // together. It compares whole entries, so the wording must match exactly.
    juce::StringArray texts;
    for (const auto& column : columns)
        for (const auto& row : column.rows)
            texts.add (row.key + " = " + row.description);
    const auto all = texts.joinIntoString ("\n");
    EXPECT_FALSE (all.containsIgnoreCase ("cmd"));
    EXPECT_TRUE (texts.contains ("Ctrl+click node = Add / remove that band from the selection"));
    EXPECT_TRUE (texts.contains ("Drag node = Freq + gain (shift: freq only, ctrl: gain only, alt: fine)"));
}
