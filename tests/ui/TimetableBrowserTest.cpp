/*
 * Checks the timetable preset browser in two settings: as a bare component whose cell layout is
 * read back as numbers, and inside an on-screen editor that receives clicks, keys and mouse moves.
 * The layout tests change the presets or user names, then call rebuildLayout before reading
 * getCells. The on-screen tests open the browser with toggleTimetable and pick cells by their
 * position in that list, where the factory grid comes first and the user column follows. What a
 * click did is read from the processor's current preset and from the browser itself.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;

namespace
{
// Empties the folder first, so leftovers cannot change the number of presets listed. Two-digit
// names keep name order equal to number order; unpadded, "User 10" would sort before "User 2". The
// gain is i % 12, so a loaded file can be told by its value: "User 02" holds 2 and "User 12" holds
// 0 again.
void writeUserPresets (QuilmoraQAudioProcessor& p, int count)
{
    auto folder = p.userPresetDirectory();
    folder.deleteRecursively();
    folder.createDirectory();
    for (int i = 0; i < count; ++i)
    {
        juce::XmlElement root ("Parameters");
        auto* gain = root.createNewChildElement ("PARAM");
        gain->setAttribute ("id", "b1_gain");
        gain->setAttribute ("value", juce::String (i % 12));
        root.writeTo (folder.getChildFile ("User " + juce::String (i).paddedLeft ('0', 2) + ".eqpreset"));
    }
}

// The overflow cell counts as a user cell, so 13 presets give 11 here.
int countIf (const std::vector<TimetableBrowser::Cell>& cells, bool user)
{
    return (int)std::count_if (cells.begin(), cells.end(),
                               [user] (const auto& c) { return c.isUser == user; });
}

// Records the areas painted over a component it lies on top of.
struct PaintSpy : juce::Component
{
    // Mouse moves must reach the browser underneath, or its hover would never change.
    PaintSpy() { setInterceptsMouseClicks (false, false); }
    // The clip is the part being redrawn. As the spy lies on top, a repaint of something below it
    // passes through here too.
    void paint (juce::Graphics& g) override { painted.push_back (g.getClipBounds()); }
    std::vector<juce::Rectangle<int>> painted;
};
} // namespace

TEST (Timetable, FactoryGridHasFivePeriodsOnlyFromTwentyOnePresets)
{
    PreparedProcessor p;
    ASSERT_EQ (p.processor.presets.size(), 19u);
    TimetableBrowser browser (p.processor);
    browser.setBounds (0, 0, 1400, 680);

    EXPECT_EQ (browser.getPeriods(), 4);
    const auto& cells = browser.getCells();
    // Five cells to a period: 19 presets need 4 periods, and the grid still holds 4 x 5 = 20
    // cells, the unused one with index -1.
    ASSERT_EQ (cells.size(), 20u);
    EXPECT_NEAR (cells[0].w, 223.6f, 0.01f);
    EXPECT_NEAR (cells[0].h, 126.5f, 0.01f);
    EXPECT_EQ (cells[19].index, -1) << "period 4, FRI is empty";
    EXPECT_EQ (cells[19].period, 4);
    EXPECT_EQ (cells[18].index, 18);
    EXPECT_NEAR (browser.getAfterSchoolArea().getX(), 1192.0f, 0.01f);
    EXPECT_NEAR (browser.getAfterSchoolArea().getWidth(), 190.0f, 0.01f);

    // The 20th preset fills the last free cell, so there are still 4 periods; the 21st, added
    // below, starts a fifth and gives 25 cells.
    p.processor.presets.push_back (p.processor.presets[0]);
    browser.rebuildLayout();
    EXPECT_EQ (browser.getPeriods(), 4);
    p.processor.presets.push_back (p.processor.presets[0]);
    browser.rebuildLayout();
    EXPECT_EQ (browser.getPeriods(), 5);
    EXPECT_EQ (browser.getCells().size(), 25u);

    browser.setBounds (0, 0, 0, 0);
    EXPECT_TRUE (browser.getCells().empty());
}

TEST (Timetable, UserColumnListsTenAndCountsTheRest)
{
    struct Case
    {
        int users, cells;
        float height;
    };
    // Rows share a height of 530 with gaps of 4 between them: ten rows get (530 - 9 * 4) / 10 =
    // 49.4. Thirteen presets show ten names and one overflow row, so eleven rows get (530 - 10 *
    // 4) / 11.
    const Case cases[] = {{0, 0, 0.0f}, {1, 1, 530.0f}, {10, 10, 49.4f}, {13, 11, 490.0f / 11.0f}};
    PreparedProcessor p;
    TimetableBrowser browser (p.processor);
    for (const auto& c : cases)
    {
        juce::StringArray names;
        for (int i = 0; i < c.users; ++i)
            names.add ("User " + juce::String (i));
        browser.setUserPresetNames (names);
        browser.setBounds (0, 0, 1400, 680);
        // After the first case setBounds receives the bounds the browser already has, and JUCE
        // then sends no resize, so the new names need this explicit layout.
        browser.rebuildLayout();
        const auto& cells = browser.getCells();
        EXPECT_EQ (countIf (cells, true), c.cells) << c.users;
        // Without user presets the last cell belongs to the factory grid, so there is no user row
        // to measure.
        if (c.cells > 0)
        {
            EXPECT_NEAR (cells.back().h, c.height, 0.01f) << c.users;
            EXPECT_EQ (cells.back().index, c.users > 10 ? TimetableBrowser::overflowIndex : c.users - 1);
        }
    }
}

TEST (Timetable, ClicksLoadAndKeepItOpenWhileEmptyAndOverflowCellsIgnoreThem)
{
    EditorOnScreen screen;
    auto& p = screen.p.processor;
    writeUserPresets (p, 13);
    auto& browser = screen.editor->getTimetable();
    int loads = 0;
    browser.onLoaded = [&loads] { ++loads; };

    screen.editor->toggleTimetable();
    ASSERT_TRUE (browser.isVisible());
    EXPECT_EQ (screen.focused(), &browser);
    const auto& cells = browser.getCells();
    // 20 factory cells at 0 to 19, then ten user names at 20 to 29 and the overflow row at 30.
    ASSERT_EQ (cells.size(), 31u);
    const auto centre = [&] (int i) { return cells[(size_t)i].area().getCentre(); };

    screen.p.band (0, 2, 1000.0f, 6.0f);
    tick (screen.editor->getCanvas(), 3);
    for (const int i : {3, 0, 17})
    {
        // Reset before each click, so a snapshot left by the previous load cannot satisfy the
        // check.
        Access::ghostTicks (screen.editor->getCanvas()) = 0;
        screen.click (centre (i));
        EXPECT_GT (Access::ghostTicks (screen.editor->getCanvas()), 0) << "the board keeps a snapshot to morph from";
        EXPECT_EQ (p.currentPresetIndex.load(), i);
        EXPECT_TRUE (browser.isCurrent (cells[(size_t)i]));
        EXPECT_TRUE (browser.isVisible());
    }
    EXPECT_EQ (loads, 3);

    screen.click (centre (22)); // the third user cell
    EXPECT_EQ (p.currentUserPresetName, "User 02");
    EXPECT_FLOAT_EQ (screen.p.get ("b1_gain"), 2.0f);
    EXPECT_TRUE (browser.isCurrent (cells[22]));
    // Only the index is changed, while the user preset's name stays set: the name must win over a
    // matching factory index.
    p.currentPresetIndex = 17;
    EXPECT_FALSE (browser.isCurrent (cells[17])) << "no factory ring while a user preset is in use";

    const int before = loads;
    for (const int ignored : {19, 30}) // the empty FRI cell and "+3 more..."
    {
        screen.click (centre (ignored));
        EXPECT_TRUE (browser.isVisible());
    }
    EXPECT_EQ (loads, before);
    EXPECT_EQ (p.currentUserPresetName, "User 02");

    // A letter key is left unhandled, whereas Escape is consumed, closes the browser and gives the
    // focus back to the canvas.
    EXPECT_FALSE (screen.key (juce::KeyPress ('f', 0, 'f')));
    EXPECT_TRUE (screen.escape());
    EXPECT_FALSE (browser.isVisible());
    EXPECT_EQ (screen.focused(), &screen.editor->getCanvas());

    screen.editor->toggleTimetable();
    screen.click ({700.0f, 40.0f}); // the title
    EXPECT_FALSE (browser.isVisible());
    screen.editor->toggleTimetable();
    screen.editor->toggleTimetable();
    EXPECT_FALSE (browser.isVisible());
    p.userPresetDirectory().deleteRecursively();
}

TEST (Timetable, HoverRepaintsOnlyTheTwoCellsInvolved)
{
    EditorOnScreen screen;
    auto& browser = screen.editor->getTimetable();
    screen.editor->toggleTimetable();
    PaintSpy spy;
    screen.editor->getContent().addAndMakeVisible (spy);
    spy.setBounds (browser.getBounds());
    const auto& cells = browser.getCells();
    const auto cellArea = [&] (int i) { return cells[(size_t)i].area().getSmallestIntegerContainer(); };
    // The window's first paints come when the machine gets to them, and the virtual display now and then
    // exposes the whole window on its own: wait for quiet, and give a move spoilt that way another try.
    const auto quiet = [&spy]
    {
        // Each try empties the list and needs 250 ms without a paint. On success the list is
        // therefore empty, and what is recorded next follows from the move.
        return pumpUntil (
            [&spy]
            {
                spy.painted.clear();
                pump (250);
                return spy.painted.empty();
            },
            5000);
    };
    const auto paintsAfterMovingTo = [&] (juce::Point<float> at, bool paintExpected)
    {
        EXPECT_TRUE (quiet());
        screen.moveTo (at);
        // An expected paint may take up to 3000 ms but ends the wait as soon as it comes. Where
        // none is expected, the full 100 ms pass before the list is judged; the extra pump
        // afterwards collects stragglers.
        pumpUntil ([&spy] { return !spy.painted.empty(); }, paintExpected ? 3000 : 100);
        pump (50);
        return spy.painted;
    };
    // One pixel of slack on each side, for repaint areas rounded outwards.
    const auto both = cellArea (6).getUnion (cellArea (7)).expanded (1);
    const auto withinBoth = [&both] (const std::vector<juce::Rectangle<int>>& painted)
    {
        return !painted.empty()
               && std::all_of (painted.begin(), painted.end(), [&both] (auto area) { return both.contains (area); });
    };
    bool stillInside = false, onlyTheTwo = false;
    // Both results are overwritten on each attempt, so the loop ends early only when a single
    // attempt passes both checks.
    for (int attempt = 0; attempt < 3 && !(stillInside && onlyTheTwo); ++attempt)
    {
        screen.moveTo (cellArea (6).getCentre().toFloat());
        EXPECT_TRUE (pumpUntil ([&browser] { return browser.getHoveredCell() == 6; }));
        const auto inside = cellArea (6).getCentre().toFloat() + juce::Point<float> (20.0f, 10.0f);
        stillInside = paintsAfterMovingTo (inside, false).empty();
        onlyTheTwo = withinBoth (paintsAfterMovingTo (cellArea (7).getCentre().toFloat(), true));
        EXPECT_EQ (browser.getHoveredCell(), 7);
    }
    EXPECT_TRUE (stillInside) << "moving inside one cell repaints nothing";
    EXPECT_TRUE (onlyTheTwo) << "moving to the next cell repaints the two cells and nothing else";

    // The content does not own the spy, which is a local of this test.
    screen.editor->getContent().removeChildComponent (&spy);
}
