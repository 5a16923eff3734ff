/*
 * Drives the context bar inside a real editor window and checks that it stays in step with the
 * parameters, the canvas mode, the delta monitor and the undo history. Changes come from clicks,
 * wheel moves, parameter writes or undo, and the bar picks many of them up on its timer, so tests
 * either call timerCallback() themselves or pump messages first. Undo tests must flush pending
 * parameter changes before they clear or split the history, or the setup would end up in the steps
 * being counted. Paint probes confirm that a change repaints only its own area.
 */
#include "PanelTestSupport.h"
#include "ui/canvas/ContextHints.h"

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;
using Ctx = ContextBarTestAccess;

namespace
{
// juce::String takes a plain char pointer as ASCII, so text with a middle dot has to go through
// CharPointer_UTF8.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Counts host change gestures and the parameters they carried.
void allBandsOff (PreparedProcessor& p)
{
    // Parameter ids count bands from 1, while band() in the tests below takes an index from 0.
    for (int b = 1; b <= 24; ++b)
        p.set ("b" + juce::String (b) + "_on", 0.0f);
    // The flush has to come before the clear. Changes still pending would otherwise reach the undo
    // manager later and look like a step made by the test.
    vellumbrix::flushParameterChangesToUndo (p.processor.apvts);
    p.processor.undoManager.clearUndoHistory();
}

// Counts a parameter change only while a gesture is open, so changes below begins reveals a write
// outside its gesture. open returns to 0 when begins and ends are balanced.
struct GestureRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        changes += open > 0 ? 1 : 0;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++open, ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { --open; }
    int open = 0, begins = 0, changes = 0;
};
} // namespace

// The strip notices bands turning on or off, whatever turned them: before, it kept the old text
// until a different hint arrived.
TEST (ContextBar, HintStripFollowsBandsTurningOnAndOff)
{
    PreparedProcessor p;
    allBandsOff (p);
    WindowedEditor w (p.processor, 1.6f);
    auto& bar = w.editor.getContextBar();
    bar.setHint ("Drag to move the band");
    PaintProbe probe (bar);
    probe.settle();
    const auto noBand = utf8 ("Double-click the graph to add a band \xc2\xb7 click a node to edit it");
    EXPECT_EQ (bar.shownHint(), noBand) << "no band on: the invitation, whatever was stored";

    // The test ticks the bar itself, after the click's own button repaints have settled; the canvas
    // above is still, or its repaints would reach the bar's top row at 1.6.
    bar.stopTimer();
    w.editor.getCanvas().stopTimer();
    // The probe is reset after the change has settled and just before the tick, so the paints
    // counted belong to the tick and not to the click.
    auto changeAndTick = [&] (const std::function<void()>& change)
    {
        change();
        pump (300);
        probe.reset();
        bar.timerCallback();
        pump (80);
    };

    auto bandOne = [&] (float on)
    {
        p.set ("b1_on", on); // automation
        bar.timerCallback();
    };
    // The checks after this helper expect the state set by the first action, here band 1 on. Keep
    // the change under test first and its reversal second.
    EXPECT_TRUE (probe.repaintsOnlyWithin (
        bar.hintStrip().expanded (1), [&] { bandOne (1.0f); }, [&] { bandOne (0.0f); }))
        << probe.area.toString();
    EXPECT_EQ (bar.shownHint(), "Drag to move the band");

    // Puts the automation write that turned band 1 on into a step of its own. Sharing one with ALL
    // CLEAR, a single undo would revert both and leave the band off.
    vellumbrix::flushParameterChangesToUndo (p.processor.apvts);
    p.processor.undoManager.beginNewTransaction();
    changeAndTick ([&] { w.click (Ctx::clear (bar)); }); // ALL CLEAR
    EXPECT_EQ (bar.shownHint(), noBand);
    EXPECT_GT (probe.paints, 0) << "the strip shows the invitation at once";

    auto& um = p.processor.undoManager;
    EXPECT_TRUE (probe.repaintsOnlyWithin (
        bar.hintStrip().expanded (1),
        [&]
        {
            um.undo();
            bar.timerCallback();
        },
        [&]
        {
            um.redo();
            bar.timerCallback();
        }))
        << "undo brings the band back " << probe.area.toString();
    // ALL CLEAR deselected on the canvas, which handed the bar its idle hint.
    const auto idle = vellumbrix::ui::composeHint ({});
    EXPECT_EQ (bar.shownHint(), idle);

    changeAndTick ([] {});
    EXPECT_EQ (probe.paints, 0) << "an idle tick repaints nothing";
    changeAndTick ([&] { bar.setHint (idle); });
    EXPECT_EQ (probe.paints, 0) << "an equal hint repaints nothing";
}

TEST (ContextBar, DeltaClickWheelAndRightClick)
{
    PreparedProcessor p;
    p.band (0, 0, 1000.0f, 2.0f);
    WindowedEditor w (p.processor, 1.0f);
    auto& bar = w.editor.getContextBar();
    auto& delta = Ctx::delta (bar);

    w.click (delta);
    // The click changes the processor at once, but the button's lit state is only updated from it
    // on the bar's tick.
    EXPECT_TRUE (p.processor.deltaActive.load());
    EXPECT_FALSE (delta.getToggleState()) << "lit on the next tick";
    bar.timerCallback();
    EXPECT_TRUE (delta.getToggleState());
    // Off macOS Ctrl+click is an ordinary click; the keyboard's toggle lights it too.
    w.click (delta, {-1.0f, -1.0f},
             juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    EXPECT_FALSE (p.processor.deltaActive.load());
    p.processor.deltaActive = true;
    bar.timerCallback();
    EXPECT_TRUE (delta.getToggleState());

    // Each wheel event moves the gain by 1 dB whatever its size: ten of 0.1 give 10 dB. The next
    // five stop at the upper limit of 12, a zero movement changes nothing, and thirty downward
    // events end at -12.
    for (int i = 0; i < 10; ++i)
        w.wheel (delta, 0.1f);
    EXPECT_FLOAT_EQ (p.processor.deltaGainDb.load(), 10.0f);
    for (int i = 0; i < 5; ++i)
        w.wheel (delta, 3.0f);
    EXPECT_FLOAT_EQ (p.processor.deltaGainDb.load(), 12.0f);
    EXPECT_EQ (bar.getHintText(), "DELTA monitor +12 dB");
    w.wheel (delta, 0.0f);
    EXPECT_FLOAT_EQ (p.processor.deltaGainDb.load(), 12.0f);
    for (int i = 0; i < 30; ++i)
        w.wheel (delta, -1.0f);
    EXPECT_EQ (bar.getHintText(), "DELTA monitor -12 dB");

    w.rightClick (delta);
    // A right-click sets the gain back to 0 dB and leaves the monitor switched on.
    EXPECT_FLOAT_EQ (p.processor.deltaGainDb.load(), 0.0f);
    EXPECT_EQ (bar.getHintText(), "DELTA monitor +0 dB");
    EXPECT_TRUE (p.processor.deltaActive.load()) << "a right-click does not flip the monitor";
}

TEST (ContextBar, ResolutionFollowsThePhaseModeAndLatencyReads)
{
    PreparedProcessor p;
    WindowedEditor w (p.processor, 1.0f);
    auto& bar = w.editor.getContextBar();
    EXPECT_FALSE (Ctx::resolution (bar).isEnabled());
    // The resolution is stored while its control is still disabled. Phase mode 1 enables the
    // control and 0 disables it again, without losing the choice.
    p.set ("g_linres", 3.0f);
    p.set ("g_phase", 1.0f);
    pump (50);
    bar.timerCallback();
    EXPECT_TRUE (Ctx::resolution (bar).isEnabled());
    p.set ("g_phase", 0.0f);
    pump (50);
    bar.timerCallback();
    EXPECT_FALSE (Ctx::resolution (bar).isEnabled());
    EXPECT_EQ (Ctx::resolution (bar).getSelectedItemIndex(), 3) << "its value stays";

    PaintProbe probe (bar);
    probe.settle();
    probe.reset();
    const int samples = p.processor.reportedFirLatency + p.processor.maxOversamplingLatency;
    EXPECT_EQ (bar.makeLatencyText(), ContextBar::formatLatency (samples, 48000.0));
    auto rate = [&] (double r)
    {
        p.processor.sampleRate = r; // 0: a host that has not said its rate
        bar.timerCallback();
    };
    // The rate of 0 is the first action, so it is in force for the text check below. That text
    // must show 0.0 ms and not the result of a division by zero.
    EXPECT_TRUE (probe.repaintsOnlyWithin (
        bar.getLatencyArea().expanded (5), [&] { rate (0.0); }, [&] { rate (48000.0); }))
        << probe.area.toString();
    EXPECT_EQ (bar.makeLatencyText(), "PDC " + juce::String (samples) + utf8 (" smp \xc2\xb7 0.0 ms"));
}

TEST (ContextBar, ControlsAndParametersMoveEachOther)
{
    PreparedProcessor p;
    WindowedEditor w (p.processor, 1.6f);
    auto& bar = w.editor.getContextBar();
    p.set ("g_bypass", 1.0f);
    p.set ("g_propq", 1.0f);
    p.set ("g_os", 2.0f);
    pump (100);
    EXPECT_TRUE (Ctx::bypass (bar).getToggleState());
    EXPECT_TRUE (Ctx::propQ (bar).getToggleState());
    EXPECT_EQ (Ctx::os (bar).getSelectedItemIndex(), 2);

    GestureRecorder gestures;
    // Added after the parameter writes above, so only the two clicks are counted. It must be
    // removed before it goes out of scope, because the processor outlives it.
    p.processor.addListener (&gestures);
    w.click (Ctx::propQ (bar));
    w.click (Ctx::bypass (bar));
    p.processor.removeListener (&gestures);
    EXPECT_EQ (p.get ("g_propq"), 0.0f);
    EXPECT_EQ (p.get ("g_bypass"), 0.0f);
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.changes, 2) << "each click inside its gesture";
    EXPECT_EQ (gestures.open, 0);
}

TEST (ContextBar, DrawAndFreeMirrorTheCanvas)
{
    using Mode = EqDisplay::InteractionMode;
    PreparedProcessor p;
    WindowedEditor w (p.processor, 1.0f);
    auto& bar = w.editor.getContextBar();
    auto& canvas = w.editor.getCanvas();
    w.click (bar.getDrawButton());
    EXPECT_EQ (canvas.getInteractionMode(), Mode::Draw);
    EXPECT_TRUE (bar.getDrawButton().getToggleState());
    // Choosing Free while Draw is active switches straight over, and a second click on the active
    // button returns to Normal. At most one of the two buttons is lit.
    w.click (bar.getFreeButton());
    EXPECT_EQ (canvas.getInteractionMode(), Mode::Free);
    EXPECT_FALSE (bar.getDrawButton().getToggleState());
    EXPECT_TRUE (bar.getFreeButton().getToggleState());
    w.click (bar.getFreeButton());
    EXPECT_EQ (canvas.getInteractionMode(), Mode::Normal);
    EXPECT_FALSE (bar.getFreeButton().getToggleState());
}

TEST (ContextBar, AllClearIsOneUndoStepAndABypassRightAfterIsItsOwn)
{
    PreparedProcessor p;
    // Indices 0, 4 and 9 are the parameters b1, b5 and b10 checked below.
    p.band (0, 0, 100.0f, 3.0f);
    p.band (4, 0, 1000.0f, -2.0f);
    p.band (9, 0, 5000.0f, 1.0f);
    WindowedEditor w (p.processor, 1.6f);
    auto& bar = w.editor.getContextBar();
    vellumbrix::flushParameterChangesToUndo (p.processor.apvts);
    p.processor.undoManager.clearUndoHistory();
    // Draw mode is switched on so the click can also show that ALL CLEAR returns the canvas to
    // Normal.
    w.editor.getCanvas().setDrawMode (true);

    w.click (Ctx::clear (bar));
    EXPECT_EQ (w.editor.getCanvas().getInteractionMode(), EqDisplay::InteractionMode::Normal);
    EXPECT_FALSE (bar.getDrawButton().getToggleState());
    for (const auto* id : {"b1_on", "b5_on", "b10_on"})
        EXPECT_EQ (p.get (id), 0.0f) << id;
    pump (100);
    w.click (Ctx::bypass (bar));
    pump (700); // the top bar closes the bypass burst
    const auto steps = p.processor.undoManager.getUndoDescriptions();
    // Undo descriptions run from newest to oldest, so index 1 is the clear and index 0 the bypass.
    // The assert stops the test before a missing entry is read.
    ASSERT_EQ (steps.size(), 2);
    EXPECT_EQ (steps[1], "Clear all bands");
    p.processor.undoManager.undo();
    EXPECT_EQ (p.get ("g_bypass"), 0.0f);
    EXPECT_EQ (p.get ("b1_on"), 0.0f) << "the bypass click was its own step";
    p.processor.undoManager.undo();
    for (const auto* id : {"b1_on", "b5_on", "b10_on"})
        EXPECT_EQ (p.get (id), 1.0f) << id;
}

TEST (ContextBar, AllClearWithNoBandOnDoesNothing)
{
    PreparedProcessor p;
    allBandsOff (p);
    WindowedEditor w (p.processor, 1.0f);
    w.click (Ctx::clear (w.editor.getContextBar()));
    // Waits as long as the test above does for its step to close, so a late undo step would be
    // seen too.
    pump (700);
    EXPECT_FALSE (p.processor.undoManager.canUndo());
}
