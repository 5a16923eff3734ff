/*
 * Drives the editor's top bar with clicks and presses in a real window, and checks the processor's
 * parameters, undo history and current preset afterwards. Some tests move a TestClock and call
 * timerCallback by hand to hit a time limit exactly, while others pump the message loop and let
 * the real timers run. Menu choices are made either in the open menu or by passing a result id
 * straight to the bar's handler. The bar updates its buttons on a tick or a refresh, so tests that
 * change the processor directly call one of these before clicking.
 */
#include "PanelTestSupport.h"
#include "ui/editor/PresetMenuIds.h"

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;
using Bar = TopBarTestAccess;

namespace
{
// One unnamed undo step that sets the output trim.
void unnamedStep (PreparedProcessor& p, float outputDb)
{
    p.set ("g_output", outputDb);
    // Flushing puts the change into the open transaction at once instead of waiting for the tree's
    // timer. Starting a new transaction afterwards closes the step, so a later edit cannot join
    // it.
    vellumbrix::flushParameterChangesToUndo (p.processor.apvts);
    p.processor.undoManager.beginNewTransaction();
}

// The callback holds this object's address, so the Counter must stay where it is for as long as
// the callback can be called.
struct Counter
{
    int calls = 0;
    std::function<void()> callback()
    {
        return [this] { ++calls; };
    }
};
} // namespace

class TopBarAtScale : public ::testing::TestWithParam<float>
{
};

// Each TEST_P runs at both scales, so clicks and menus have to land correctly in an enlarged
// editor as well.
INSTANTIATE_TEST_SUITE_P (Scales, TopBarAtScale, ::testing::Values (1.0f, 1.6f));

TEST_P (TopBarAtScale, UndoAndRedoActOnTheNewestEditAtOnce)
{
    PreparedProcessor p;
    WindowedEditor w (p.processor, GetParam());
    auto& top = w.editor.getTopBar();
    unnamedStep (p, 2.0f);
    // Not yet recorded by the tree's own timer: the click still undoes it.
    p.set ("g_output", 5.0f);
    top.timerCallback();
    // The first click takes back the unrecorded 5 and returns to 2; the second takes back the
    // earlier step and returns to the initial 0.
    w.click (Bar::undo (top));
    EXPECT_FLOAT_EQ (p.get ("g_output"), 2.0f);
    w.click (Bar::undo (top));
    EXPECT_FLOAT_EQ (p.get ("g_output"), 0.0f);
    // Button enablement follows the history only after a tick.
    top.timerCallback();
    EXPECT_FALSE (Bar::undo (top).isEnabled());
    EXPECT_TRUE (Bar::redo (top).isEnabled());
    // Redo replays the step undone last, which is the change from 0 to 2, so 5 does not come back
    // yet.
    w.click (Bar::redo (top));
    EXPECT_FLOAT_EQ (p.get ("g_output"), 2.0f);
}

TEST_P (TopBarAtScale, LongPressOnUndoOpensTheHistoryAndItsReleaseDoesNotUndo)
{
    PreparedProcessor p;
    WindowedEditor w (p.processor, GetParam());
    auto& top = w.editor.getTopBar();
    for (int i = 1; i <= 6; ++i)
        unnamedStep (p, (float)i);
    {
        // The change made inside this block appears in the history as "Draw EQ", on top of the six
        // unnamed steps.
        vellumbrix::ScopedNamedUndoStep named (p.processor.apvts, p.processor.undoManager, "Draw EQ");
        p.set ("g_output", 9.0f);
    }
    top.timerCallback();

    TestClock clock;
    w.press (Bar::undo (top));
    // The hold counts as long from 400 ms: at 399 a tick opens nothing, and one more millisecond
    // does.
    clock.now += 399;
    Bar::undo (top).timerCallback();
    EXPECT_EQ (w.openMenu(), nullptr);
    clock.now += 1;
    Bar::undo (top).timerCallback();
    w.release();
    EXPECT_FLOAT_EQ (p.get ("g_output"), 9.0f) << "the release ends the hold without undoing";
    auto* menu = w.openMenu();
    ASSERT_NE (menu, nullptr);
    // The newest step is shown by its name. Row n undoes n steps, so the six unnamed steps and the
    // named one give seven rows.
    EXPECT_EQ (menuItemTexts (*menu).joinIntoString ("|"),
               "Draw EQ|Undo 2 steps|Undo 3 steps|Undo 4 steps|Undo 5 steps|Undo 6 steps|Undo 7 steps");
    // The menu sits inside the scaled container, so it is drawn at the editor's scale.
    EXPECT_EQ (menu->getParentComponent(), &w.editor.getContent());
    // On-screen width is the menu's own width times the scale; 2 pixels are allowed for rounding.
    EXPECT_NEAR (menu->getScreenBounds().getWidth(), menu->getWidth() * GetParam(), 2.0f);

    // Three steps back from 9: "Draw EQ" returns to 6, then 5, then 4.
    WindowedEditor::chooseItem (*menu, 3); // "Undo 3 steps"
    EXPECT_FLOAT_EQ (p.get ("g_output"), 4.0f);

    // A quick click undoes one step.
    w.click (Bar::undo (top));
    EXPECT_FLOAT_EQ (p.get ("g_output"), 3.0f);
}

TEST (TopBar, HistoryShowsTenOfFifteenAndIgnoresDismissalAndLateResults)
{
    PreparedProcessor p;
    WindowedEditor w (p.processor, 1.0f);
    auto& top = w.editor.getTopBar();
    for (int i = 1; i <= 15; ++i)
        unnamedStep (p, (float)i * 0.5f);
    top.timerCallback();       // undo is enabled from the next tick
    w.click (Bar::undo (top)); // 7.5 -> 7.0
    // Calls the long-press handler directly, with no hold to time. Fourteen steps remain after the
    // click, yet the menu stops at ten.
    Bar::undo (top).onLongPress();
    auto* menu = w.openMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (menuItemTexts (*menu).size(), 10);
    juce::PopupMenu::dismissAllActiveMenus();
    // The menu's result arrives through the message loop, so it must be given time to do harm
    // before the value is checked.
    pump (50);
    EXPECT_FLOAT_EQ (p.get ("g_output"), 7.0f) << "a dismissed menu does nothing";
    // JUCE reports 0 for a menu closed without a choice; here it reaches the handler with no menu
    // open.
    Bar::historyResult (top, 0);
    EXPECT_FLOAT_EQ (p.get ("g_output"), 7.0f);
}

TEST (TopBar, AResultAfterTheBarIsGoneDoesNothing)
{
    UserPresetSandbox sandbox;
    PreparedProcessor p;
    sandbox.save (p.processor, "Mine");
    auto editor = std::make_unique<WindowedEditor> (p.processor, 1.0f);
    editor->click (Bar::presets (editor->editor.getTopBar()));
    auto* menu = editor->openMenu();
    ASSERT_NE (menu, nullptr);
    // The raw pointer dangles once the window is deleted, while a SafePointer turns null and can
    // still be asked.
    juce::Component::SafePointer<juce::Component> window (menu);
    // Moves the highlight onto an item, so the editor is destroyed while the menu has a selection.
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    editor.reset();
    // Lets callbacks still queued from the menu run after the bar has been destroyed; they must
    // load nothing and leave no undo step.
    pump (50);
    EXPECT_EQ (window.getComponent(), nullptr);
    EXPECT_EQ (p.processor.currentPresetIndex, -1);
    EXPECT_FALSE (p.processor.undoManager.canUndo());
}

TEST (TopBar, UnnamedEditsBecomeOneStepPerBurst)
{
    // A second change after `gap` ms, the bar ticking just before it: how many steps result.
    auto stepsFor = [] (juce::uint32 start, juce::uint32 gap)
    {
        PreparedProcessor p;
        WindowedEditor w (p.processor, 1.0f);
        auto& top = w.editor.getTopBar();
        p.processor.undoManager.clearUndoHistory();
        TestClock clock;
        auto changeAt = [&] (juce::uint32 at, float value)
        {
            clock.now = at;
            p.set ("g_output", value);
            // Stamps the change with the test's time, so the quiet period is measured on the same
            // clock that the tick reads.
            p.processor.lastParameterChangeMs = at;
            top.timerCallback();
        };
        changeAt (start, 1.0f);
        // This tick comes before the second change. With a gap of 500 ms or more it closes the
        // first step and the change opens another; at 499 the step is still open and takes the
        // change in.
        clock.now = start + gap;
        top.timerCallback();
        changeAt (start + gap, 2.0f);
        // 500 ms after the second change, so the last step is closed before the steps are counted.
        clock.now = start + gap + 500u;
        top.timerCallback();
        const int steps = p.processor.undoManager.getUndoDescriptions().size();
        p.processor.undoManager.undo();
        // One undo tells the cases apart: a joint step goes back to 0, a separate second step only
        // to 1.
        EXPECT_FLOAT_EQ (p.get ("g_output"), steps == 1 ? 0.0f : 1.0f);
        return steps;
    };
    // The second start lies 256 ms before the 32-bit counter wraps. With a gap of 300 the later
    // time is 44, and only unsigned subtraction still yields 300.
    for (const juce::uint32 start : {1000u, 0xFFFFFF00u})
    {
        EXPECT_EQ (stepsFor (start, 300u), 1) << start;
        EXPECT_EQ (stepsFor (start, 499u), 1) << start;
        EXPECT_EQ (stepsFor (start, 500u), 2) << start;
        EXPECT_EQ (stepsFor (start, 600u), 2) << start;
    }
}

TEST (TopBar, UnnamedEditsCloseInRealTime)
{
    PreparedProcessor p;
    WindowedEditor w (p.processor, 1.0f);
    p.processor.undoManager.clearUndoHistory();
    p.set ("g_output", 1.0f);
    // 300 ms is under the 500 ms limit, so values 1 and 2 share a step. The 800 ms pause that
    // follows closes it, and 3 gets a step of its own.
    pump (300);
    p.set ("g_output", 2.0f);
    pump (800);
    p.set ("g_output", 3.0f);
    pump (800);
    EXPECT_EQ (p.processor.undoManager.getUndoDescriptions().size(), 2);
}

TEST_P (TopBarAtScale, PresetsLongPressOpensTheTimetableNotTheMenu)
{
    PreparedProcessor p;
    WindowedEditor w (p.processor, GetParam());
    auto& top = w.editor.getTopBar();
    Counter timetable;
    top.onTimetable = timetable.callback();
    {
        // The clock is limited to this block, so the second hold below is measured in real time.
        TestClock clock;
        w.press (Bar::presets (top));
        clock.now += 399;
        Bar::presets (top).timerCallback();
        EXPECT_EQ (timetable.calls, 0);
        clock.now += 1;
        Bar::presets (top).timerCallback();
        w.release();
        pump (20);
        EXPECT_EQ (timetable.calls, 1);
        EXPECT_EQ (w.openMenu(), nullptr);
    }
    // Held in real time, the button's own timer fires.
    w.send ({2.0f, 300.0f}, {});
    pump (600);
    w.press (Bar::presets (top));
    // Longer than the 400 ms limit, with some margin for a late timer.
    pump (520);
    w.release();
    pump (20);
    EXPECT_EQ (timetable.calls, 2);
    EXPECT_EQ (w.openMenu(), nullptr);

    w.click (Bar::presets (top));
    EXPECT_NE (w.openMenu(), nullptr) << "a quick click opens the menu";
}

TEST (TopBar, UndoLongPressInRealTime)
{
    PreparedProcessor p;
    WindowedEditor w (p.processor, 1.0f);
    unnamedStep (p, 4.0f);
    w.editor.getTopBar().timerCallback();
    w.press (Bar::undo (w.editor.getTopBar()));
    // No tick is forced here: the button's own timer must notice the hold, and the release must
    // leave the value at 4.
    pump (520);
    w.release();
    pump (20);
    EXPECT_NE (w.openMenu(), nullptr);
    EXPECT_FLOAT_EQ (p.get ("g_output"), 4.0f);
}

TEST (TopBar, PresetSteppingLabelsAndEnablement)
{
    PreparedProcessor p;
    WindowedEditor w (p.processor, 1.0f);
    auto& top = w.editor.getTopBar();
    const int count = (int)p.processor.presets.size();
    Counter snapshots;
    top.onBeforeStateChange = snapshots.callback();

    EXPECT_EQ (Bar::presets (top).getButtonText(), "Default");
    EXPECT_TRUE (Bar::prev (top).isEnabled()) << "at -1 previous stays enabled";
    w.click (Bar::next (top));
    // With no preset chosen the index is -1 and the button reads "Default", but stepping counts
    // from preset 0, so next leads to 1.
    EXPECT_EQ (p.processor.currentPresetIndex, 1);
    EXPECT_EQ (Bar::presets (top).getButtonText(), p.processor.presets[1].name);
    EXPECT_EQ (p.processor.undoManager.getUndoDescriptions()[0], "Preset: " + p.processor.presets[1].name);
    w.click (Bar::prev (top));
    EXPECT_EQ (p.processor.currentPresetIndex, 0);
    // Index 0 is the lower end and disables previous, unlike -1, where it stays enabled.
    EXPECT_FALSE (Bar::prev (top).isEnabled());
    w.click (Bar::next (top));
    EXPECT_EQ (p.processor.currentPresetIndex, 1);
    // One snapshot call for each of the three clicks so far.
    EXPECT_EQ (snapshots.calls, 3);

    p.processor.currentPresetIndex = -1;
    top.refresh();
    // From -1 previous goes to 0, not to -2.
    w.click (Bar::prev (top));
    EXPECT_EQ (p.processor.currentPresetIndex, 0);

    p.processor.loadPreset (count - 1);
    top.refresh();
    EXPECT_FALSE (Bar::next (top).isEnabled());
    EXPECT_TRUE (Bar::prev (top).isEnabled());
}

TEST (TopBar, PresetMenuWithoutAndWithUserPresets)
{
    UserPresetSandbox sandbox;
    PreparedProcessor p;
    WindowedEditor w (p.processor, 1.0f);
    auto& top = w.editor.getTopBar();
    Counter timetable;
    juce::StringArray saves;
    top.onTimetable = timetable.callback();
    top.onSavePreset = [&saves] (const juce::String& name) { saves.add (name); };
    const int factory = (int)p.processor.presets.size();

    w.click (Bar::presets (top));
    auto* menu = w.openMenu();
    ASSERT_NE (menu, nullptr);
    auto texts = menuItemTexts (*menu);
    // One row for each factory preset, plus the timetable row at the top and the save row at the
    // bottom.
    EXPECT_EQ (texts.size(), factory + 2);
    EXPECT_EQ (texts[0], "Timetable view...");
    EXPECT_EQ (texts[texts.size() - 1], "Save preset...");
    WindowedEditor::chooseItem (*menu, 1);
    EXPECT_EQ (timetable.calls, 1);

    p.set ("b1_on", 1.0f);
    p.set ("b1_gain", 5.0f);
    for (const auto* name : {"Alpha", "Beta", "Gamma"})
        sandbox.save (p.processor, name);
    // The three files hold a gain of 5; setting it to 0 makes the load of "Beta" visible.
    p.set ("b1_gain", 0.0f);

    w.click (Bar::presets (top));
    menu = w.openMenu();
    ASSERT_NE (menu, nullptr);
    texts = menuItemTexts (*menu);
    // Three user presets add three rows, and one further row follows the save row.
    EXPECT_EQ (texts.size(), factory + 2 + 3 + 1);
    // Texts count from 0: the timetable is 0, the factory presets end at index factory, "Alpha" is
    // factory + 1 and "Beta" factory + 2. chooseItem counts from 1, hence factory + 3 below.
    EXPECT_EQ (texts[factory + 2], "Beta");
    WindowedEditor::chooseItem (*menu, factory + 3); // "Beta"
    EXPECT_FLOAT_EQ (p.get ("b1_gain"), 5.0f);
    EXPECT_EQ (p.processor.currentUserPresetName, "Beta");
    EXPECT_EQ (Bar::presets (top).getButtonText(), "Beta");
    EXPECT_EQ (p.processor.undoManager.getUndoDescriptions()[0], "Preset: Beta");

    w.click (Bar::presets (top));
    menu = w.openMenu();
    ASSERT_NE (menu, nullptr);
    WindowedEditor::chooseItem (*menu, factory + 5); // "Save preset..."
    // The save callback receives the name of the current user preset.
    EXPECT_EQ (saves.joinIntoString ("|"), "Beta");

    // Delete needs no confirmation; unknown ids and dismissals do nothing.
    const PresetMenuIds ids (factory, 3);
    Bar::presetMenuResult (top, ids.deleteId (0));
    EXPECT_FALSE (sandbox.presets.getChildFile ("Alpha.eqpreset").exists());
    EXPECT_TRUE (sandbox.presets.getChildFile ("Gamma.eqpreset").exists());
    for (const int unknown : {0, -1, 999, 1500, 2050, 99999})
        Bar::presetMenuResult (top, unknown);
    EXPECT_EQ (timetable.calls, 1);
    EXPECT_EQ (saves.size(), 1);
    EXPECT_EQ (p.processor.currentUserPresetName, "Beta");
}

// Past 1000 user presets the ranges once met: loading preset 1000 saved, 1100 opened the timetable,
// and loading preset 2000 + i deleted preset i.
TEST (TopBar, ThousandsOfUserPresetsKeepTheirOwnIds)
{
    UserPresetSandbox sandbox;
    PreparedProcessor p;
    p.set ("b1_on", 1.0f);
    // 2001 files make index 2000 valid. Four padded digits keep name order equal to index order,
    // and the gain runs from -10 to 9 and repeats every 20 files.
    for (int i = 0; i < 2001; ++i)
    {
        p.set ("b1_gain", (float)(i % 20) - 10.0f);
        sandbox.save (p.processor, juce::String::formatted ("u%04d", i));
    }
    WindowedEditor w (p.processor, 1.0f);
    auto& top = w.editor.getTopBar();
    Counter timetable;
    int saves = 0;
    top.onTimetable = timetable.callback();
    top.onSavePreset = [&saves] (const juce::String&) { ++saves; };

    w.click (Bar::presets (top)); // scans the folder and shows the real menu
    ASSERT_EQ (Bar::userNames (top).size(), 2001);
    juce::PopupMenu::dismissAllActiveMenus();
    pump (30);

    // Built from the same factory and user counts as the menu just shown, because the ids are
    // worked out from them.
    const PresetMenuIds ids ((int)p.processor.presets.size(), 2001);
    for (const int i : {1000, 1100, 2000})
    {
        Bar::presetMenuResult (top, ids.loadId (i));
        EXPECT_EQ (p.processor.currentUserPresetName, juce::String::formatted ("u%04d", i));
        EXPECT_FLOAT_EQ (p.get ("b1_gain"), (float)(i % 20) - 10.0f);
    }
    // No load id may fall on the save or timetable action.
    EXPECT_EQ (saves, 0);
    EXPECT_EQ (timetable.calls, 0);
    EXPECT_TRUE (sandbox.presets.getChildFile ("u0000.eqpreset").exists()) << "loading never deletes";
    Bar::presetMenuResult (top, ids.deleteId (1500));
    EXPECT_FALSE (sandbox.presets.getChildFile ("u1500.eqpreset").exists());
    // 2001 files less the one deleted: a single id removes a single file.
    EXPECT_EQ (sandbox.presets.getNumberOfChildFiles (juce::File::findFiles), 2000);
}
