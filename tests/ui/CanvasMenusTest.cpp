/*
 * Checks the canvas and band context menus mostly without opening them. The build calls return a
 * menu that is flattened into a list and searched by text or item ID, and the handle calls receive
 * an item ID as if the user had picked it. The effects are then read from the parameters, the
 * selection, the memos and the undo history. Many tests are about undo boundaries: a menu action
 * is one named step, and it neither absorbs earlier edits nor leaves its name behind for later
 * ones. The last test opens a real menu window and dismisses it.
 */
#include "EditingTestSupport.h"

#include "ui/canvas/CanvasGeometry.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;

namespace
{
// Every item of a menu and its sub-menus, flattened.
void collect (const juce::PopupMenu& menu, std::vector<juce::PopupMenu::Item>& out)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        out.push_back (item);
        // An item that opens a sub-menu is listed itself and then followed by its contents, so a
        // heading such as Recipes can be found by text as well as the entries below it.
        if (item.subMenu != nullptr)
            collect (*item.subMenu, out);
    }
}

std::vector<juce::PopupMenu::Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<juce::PopupMenu::Item> items;
    collect (menu, items);
    return items;
}

// Counts ticked items with IDs from one bound to the other, both included. Each set of exclusive
// choices has its own ID range, so a correct menu gives exactly 1.
int tickedIn (const std::vector<juce::PopupMenu::Item>& items, int from, int to)
{
    int n = 0;
    for (const auto& i : items)
        n += i.itemID >= from && i.itemID <= to && i.isTicked ? 1 : 0;
    return n;
}

bool has (const std::vector<juce::PopupMenu::Item>& items, const juce::String& text)
{
    for (const auto& i : items)
        if (i.text == text)
            return true;
    return false;
}
} // namespace

TEST (CanvasMenus, CanvasMenuTicksOneOfEachChoice)
{
    EditingRig rig;
    auto& c = rig.canvas();
    for (const float range : {6.0f, 12.0f, 24.0f})
    {
        c.setDbView (range);
        const auto items = itemsOf (c.buildCanvasMenu());
        EXPECT_EQ (tickedIn (items, 30, 32), 1) << range;
        EXPECT_EQ (tickedIn (items, 10, 13), 1);
        EXPECT_EQ (tickedIn (items, 40, 42), 1);
        EXPECT_TRUE (has (items, "Recipes") && has (items, "De-esser") && has (items, "Add band here"));
    }
    // The ID's offset within its range is the choice: 31 is the second of 6, 12 and 24 dB, 11 sets
    // the analyzer to 1, and 42 sets the channel to 2.
    c.handleCanvasMenuResult (31, {});
    EXPECT_EQ (c.getDbRange(), 12.0f);
    c.handleCanvasMenuResult (11, {});
    EXPECT_EQ (rig.p.get ("g_analyzer"), 1.0f);
    c.handleCanvasMenuResult (42, {});
    EXPECT_EQ (rig.p.processor.analyzerChan.load(), 2);
}

TEST (CanvasMenus, AddBandHereAtTheEdges)
{
    struct Case
    {
        float range;
        juce::Point<float> at;
        float hz, db;
    };
    // A frequency of -1 means it isn't checked. The top edge gives plus the view's range, the
    // bottom edge at 572 gives minus it, and 286 is halfway and so 0 dB. The left edge is 20 Hz.
    const Case cases[] = {{12.0f, {650.0f, 0.0f}, -1.0f, 12.0f},
                          {24.0f, {650.0f, 572.0f}, -1.0f, -24.0f},
                          {24.0f, {0.0f, 286.0f}, 20.0f, 0.0f}};
    for (const auto& c : cases)
    {
        EditingRig rig;
        rig.canvas().setDbView (c.range);
        rig.canvas().handleCanvasMenuResult (1, c.at);
        EXPECT_GT (rig.get (0, "on"), 0.5f);
        EXPECT_NEAR (rig.get (0, "gain"), c.db, 0.05f);
        if (c.hz > 0.0f)
        {
            EXPECT_EQ (rig.get (0, "freq"), c.hz);
        }
        EXPECT_EQ (Access::primaryBand (rig.canvas()), 0);
    }
}

TEST (CanvasMenus, RecipesAreOneNamedStepEach)
{
    EditingRig rig;
    auto& c = rig.canvas();
    c.handleCanvasMenuResult (60, {});
    EXPECT_EQ (rig.undoName(), "Add recipe: Rumble cut");
    EXPECT_EQ (rig.get (0, "type"), 0.0f);
    EXPECT_EQ (rig.get (0, "freq"), 30.0f);
    EXPECT_EQ (rig.get (0, "slope"), 1.0f);
    c.handleCanvasMenuResult (63, {});
    EXPECT_EQ (rig.undoName(), "Add recipe: De-esser");
    EXPECT_EQ (rig.get (1, "freq"), 7500.0f);
    EXPECT_NEAR (rig.get (1, "q"), 3.0f, 1e-4f);
    EXPECT_GT (rig.get (1, "dyn_on"), 0.5f);
    EXPECT_GT (rig.get (1, "dyn_auto"), 0.5f);
    EXPECT_EQ (rig.get (1, "dyn_rng"), -8.0f);
    // One undo takes back all of the De-esser's parameters and leaves the Rumble cut, although the
    // two were added with nothing settled between them.
    rig.p.processor.undoManager.undo();
    EXPECT_LT (rig.get (1, "on"), 0.5f);
    EXPECT_GT (rig.get (0, "on"), 0.5f);
}

TEST (CanvasMenus, StepsThatRecordNothingNameNothingElse)
{
    // Reset gain at 0 dB records nothing: the drag after it stays an unnamed step of its own.
    {
        EditingRig rig;
        rig.band (0, 2, 1000.0f, 0.0f);
        rig.canvas().handleBandMenuResult (312, 0);
        // With the history empty here, the step found after the drag can only be the drag's own.
        // An empty name shows that the reset did not leave its name waiting for the next edit.
        EXPECT_FALSE (rig.p.processor.undoManager.canUndo());
        rig.drag (rig.node (0), rig.node (0) + juce::Point<float> (40.0f, -40.0f));
        EXPECT_EQ (rig.undoName(), "");
        EXPECT_TRUE (rig.p.processor.undoManager.canUndo());
    }
    // A recipe with every band in use adds nothing, and the next edit keeps its own name.
    {
        EditingRig rig;
        // Takes all 24 bands, so neither the recipe nor the duplicate below can find a free one.
        for (int b = 0; b < 24; ++b)
            rig.p.set ("b" + juce::String (b + 1) + "_on", 1.0f);
        rig.settle();
        rig.canvas().handleCanvasMenuResult (61, {});
        rig.canvas().handleBandMenuResult (310, 0);
        EXPECT_FALSE (rig.p.processor.undoManager.canUndo());
        rig.canvas().selectImpl (0, false);
        rig.typeChar ('t');
        EXPECT_EQ (rig.undoName(), "Cycle filter type");
        // A single undo empties the history, so the two refused actions left no empty steps under
        // the type change.
        EXPECT_TRUE (rig.p.processor.undoManager.undo());
        EXPECT_FALSE (rig.p.processor.undoManager.canUndo());
    }
    // An edit just before a named step stays out of it.
    {
        EditingRig rig;
        rig.band (0, 2, 1000.0f, 4.0f);
        // Not settled on purpose: this edit is still fresh when the invert arrives. Undo must
        // bring the gain back from -4 to 4 dB and leave Q at 2.
        rig.p.set ("b1_q", 2.0f);
        rig.canvas().handleBandMenuResult (311, 0);
        EXPECT_EQ (rig.undoName(), "Invert gain");
        rig.p.processor.undoManager.undo();
        EXPECT_EQ (rig.get (0, "gain"), 4.0f);
        EXPECT_NEAR (rig.get (0, "q"), 2.0f, 1e-4f);
    }
}

TEST (CanvasMenus, BandMenuItemsByType)
{
    EditingRig rig;
    rig.band (0, 0, 100.0f, 0.0f);
    rig.band (1, 3, 1000.0f, 0.0f);
    rig.band (2, 2, 3000.0f, 3.0f);
    rig.p.processor.apvts.state.setProperty ("b3_memo", "air", nullptr);
    auto& c = rig.canvas();
    const auto lowCut = itemsOf (c.buildBandMenu (0));
    EXPECT_TRUE (has (lowCut, "Slope"));
    EXPECT_FALSE (has (lowCut, "Invert gain") || has (lowCut, "Reset gain") || has (lowCut, "Dynamic EQ"));
    EXPECT_FALSE (has (lowCut, "Erase memo"));
    // Type items run from 100 to 107 and slope items from 400 to 406, with the current value
    // ticked in each. A band without a slope choice has no Slope sub-menu at all.
    EXPECT_EQ (tickedIn (lowCut, 100, 107), 1);
    EXPECT_EQ (tickedIn (lowCut, 400, 406), 1);
    const auto notch = itemsOf (c.buildBandMenu (1));
    EXPECT_FALSE (has (notch, "Slope") || has (notch, "Invert gain"));
    const auto bell = itemsOf (c.buildBandMenu (2));
    EXPECT_TRUE (has (bell, "Invert gain") && has (bell, "Dynamic EQ") && has (bell, "Erase memo"));
    EXPECT_FALSE (has (bell, "Slope"));

    // The handler takes a 0-based band, so band 2 here is the one whose memo was stored as
    // b3_memo. Slope and channel IDs carry their value as an offset: 405 is slope 5 and 203 is
    // channel 3.
    c.handleBandMenuResult (405, 0);
    EXPECT_EQ (rig.get (0, "slope"), 5.0f);
    c.handleBandMenuResult (203, 2);
    EXPECT_EQ (rig.get (2, "chan"), 3.0f);
    c.handleBandMenuResult (300, 2);
    EXPECT_GT (rig.get (2, "dyn_on"), 0.5f);
    c.handleBandMenuResult (321, 2);
    EXPECT_EQ (rig.undoName(), "Erase memo");
    EXPECT_EQ (c.getMemo (2), "");
}

TEST (CanvasMenus, DuplicateCopiesTheBandAbove)
{
    EditingRig rig;
    rig.band (0, 0, 1000.0f, 5.0f, 0.8f, 3);
    rig.p.set ("b1_chan", 4.0f);
    rig.p.set ("b1_sat_drv", 0.4f);
    rig.p.set ("b1_dyn_thr", -31.0f);
    rig.band (1, 2, 39000.0f, 2.0f);
    // Bands 0 and 1 are taken, so the copy lands in band 2. Its frequency is 12 percent higher,
    // 1000 to 1120 Hz, which keeps the two nodes from lying on top of each other.
    rig.canvas().handleBandMenuResult (310, 0);
    EXPECT_EQ (rig.undoName(), "Duplicate band");
    EXPECT_EQ (rig.get (2, "freq"), 1120.0f);
    EXPECT_EQ (rig.get (2, "gain"), 5.0f);
    for (const char* f : {"type", "slope", "q", "chan", "sat_drv", "dyn_thr"})
        EXPECT_EQ (rig.get (2, f), rig.get (0, f)) << f;
    EXPECT_EQ (Access::primaryBand (rig.canvas()), 2);
    rig.canvas().handleBandMenuResult (310, 1);
    // 39000 * 1.12 would be 43680 Hz, so the copy stops at the 40 kHz upper limit.
    EXPECT_EQ (rig.get (3, "freq"), 40000.0f);
}

TEST (CanvasMenus, DeleteFromTheMenuIsItsOwnStepWithTheMemo)
{
    EditingRig rig;
    rig.band (0, 2, 1000.0f, 3.0f);
    rig.p.processor.apvts.state.setProperty ("b1_memo", "vox", nullptr);
    rig.click (rig.node (0));
    rig.p.set ("b1_q", 3.0f); // an unrelated edit just before
    rig.canvas().handleBandMenuResult (301, 0);
    EXPECT_EQ (rig.undoName(), "Delete band");
    EXPECT_LT (rig.get (0, "on"), 0.5f);
    EXPECT_EQ (Access::primaryBand (rig.canvas()), -1);
    // Undo restores the band and its memo, while Q stays at 3 because that edit is a separate,
    // earlier step.
    rig.p.processor.undoManager.undo();
    EXPECT_GT (rig.get (0, "on"), 0.5f);
    EXPECT_EQ (rig.canvas().getMemo (0), "vox");
    EXPECT_NEAR (rig.get (0, "q"), 3.0f, 1e-4f);
}

TEST (CanvasMenus, LateDismissedOrGoneResultsDoNothing)
{
    EditingRig rig;
    rig.band (0, 2, 1000.0f, 3.0f);
    auto& c = rig.canvas();
    // The band goes off before the results arrive, as can happen while a menu is still open.
    // Handlers therefore have to check the band again; result 0 is what a menu reports when
    // nothing was picked.
    rig.p.set ("b1_on", 0.0f);
    rig.settle();
    c.handleBandMenuResult (312, 0);
    c.handleBandMenuResult (310, 0);
    c.handleBandMenuResult (0, 0);
    c.handleCanvasMenuResult (0, {100.0f, 100.0f});
    EXPECT_FALSE (rig.p.processor.undoManager.canUndo());
    EXPECT_EQ (rig.get (0, "gain"), 3.0f);
    EXPECT_LT (rig.get (1, "on"), 0.5f);
    EXPECT_EQ (rig.gestures.begun, 0);
}

TEST (CanvasMenus, ARealMenuOpensOnTheCanvasAndIsDismissed)
{
    EditingRig rig;
    // Looked at at once: under a shared test display another window may take the focus and close it.
    rig.rightClick ({300.0f, 300.0f});
    juce::Component* menuWindow = nullptr;
    // Picks out the menu by ruling out the inspector and the value popup by type. The memo editor
    // is not ruled out, so it has to be hidden here.
    for (auto* child : rig.canvas().getChildren())
        if (child->isVisible() && dynamic_cast<BandInspector*> (child) == nullptr &&
            dynamic_cast<NodeValueEditor*> (child) == nullptr)
            menuWindow = child;
    ASSERT_NE (menuWindow, nullptr) << "the menu is a child of the canvas, so it scales with the editor";
    EXPECT_GE (menuWindow->getWidth(), 170);
    EXPECT_EQ (&menuWindow->getLookAndFeel(), &rig.canvas().getLookAndFeel()) << "drawn in chalk";
    // From here on menuWindow must not be used, since the window may be deleted while messages are
    // pumped.
    juce::PopupMenu::dismissAllActiveMenus();
    // The framework deletes a dismissed menu from the message loop, as soon as the loop gets to it.
    EXPECT_TRUE (pumpUntil ([&rig] { return rig.canvas().getNumChildComponents() == 3; }))
        << "the dismissed menu is gone: inspector, value popup and memo editor stay";
    EXPECT_FALSE (rig.p.processor.undoManager.canUndo());
    EXPECT_LT (rig.get (0, "on"), 0.5f);
}
