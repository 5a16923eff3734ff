/*
 * Drives the top bar's A/B switch and its correlation readout, mostly through simulated mouse
 * input to an editor window. Leaving a slot stores the live parameters in it and loads the other
 * slot's, so the tests give A and B different gains for band 1 and read back which one is live.
 * The bar's state-change callback, the processor's band reset flags and its undo history are the
 * side effects checked alongside. Knob motion and correlation updates happen in the bar's timer
 * callback, which the tests call by hand.
 */
#include "PanelTestSupport.h"

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;
using Bar = TopBarTestAccess;

namespace
{
// Reading a flag also lowers it, so the result counts the requests raised since the previous call.
// Call it once and drop the result to start from zero before the action being measured.
int bandResets (QuilmoraQAudioProcessor& p)
{
    int raised = 0;
    for (auto& flag : p.eqEngine.bandResetRequested)
        raised += flag.exchange (false) ? 1 : 0;
    return raised;
}

const juce::Point<float> halfA{14.0f, 12.0f}, halfB{42.0f, 12.0f};
} // namespace

class ABSwitchAtScale : public ::testing::TestWithParam<float>
{
};

// The parameter is the editor's scale, so each TEST_P here runs once at 1.0 and once at 1.6 with
// the same click points.
INSTANTIATE_TEST_SUITE_P (Scales, ABSwitchAtScale, ::testing::Values (1.0f, 1.6f));

TEST_P (ABSwitchAtScale, SwitchingStoresRestoresClearsHistoryAndResetsBands)
{
    PreparedProcessor p;
    p.band (0, 0, 1000.0f, 3.0f);
    p.processor.loadPreset (2);
    WindowedEditor w (p.processor, GetParam());
    auto& top = w.editor.getTopBar();
    auto& ab = Bar::ab (top);
    int snapshots = 0;
    auto snapshot = top.onBeforeStateChange;
    // Counts the call and then forwards it to the callback that was installed before, so the bar
    // still behaves as it does in the editor.
    top.onBeforeStateChange = [&]
    {
        ++snapshots;
        snapshot();
    };
    const auto label = Bar::presets (top).getButtonText();
    const float dbView = w.editor.getCanvas().getDbRange();
    p.set ("b1_gain", 3.0f);
    // Drops the requests raised by the setup, so the 24 counted below come from the switch alone.
    bandResets (p.processor);

    w.click (ab, halfA);
    EXPECT_EQ (snapshots, 0) << "the active half does nothing";
    EXPECT_EQ (p.processor.activeAbSlot, 0);

    w.click (ab, halfB); // B still holds the state the processor started with
    EXPECT_EQ (p.processor.activeAbSlot, 1);
    EXPECT_EQ (ab.activeSlot, 1);
    EXPECT_EQ (snapshots, 1);
    // Slot A was left at +3 dB; 0 dB shows that B's own content was loaded rather than A's carried
    // over.
    EXPECT_FLOAT_EQ (p.get ("b1_gain"), 0.0f);
    EXPECT_EQ (bandResets (p.processor), 24);

    p.set ("b1_gain", -6.0f);
    p.processor.apvts.state.setProperty ("dbView", 6.0, nullptr);
    // Puts the -6 dB edit into the undo history. With an empty history, the canUndo check after
    // the switch would pass without anything having been cleared.
    p.processor.undoManager.beginNewTransaction();
    vellumbrix::flushParameterChangesToUndo (p.processor.apvts);
    w.click (ab, halfA);
    EXPECT_EQ (snapshots, 2);
    EXPECT_FLOAT_EQ (p.get ("b1_gain"), 3.0f);
    EXPECT_FALSE (p.processor.undoManager.canUndo()) << "history cleared";
    EXPECT_EQ (bandResets (p.processor), 24);
    EXPECT_EQ (Bar::presets (top).getButtonText(), label) << "the label names the last preset loaded";
    EXPECT_EQ (w.editor.getCanvas().getDbRange(), dbView) << "the open editor keeps its own view";

    w.click (ab, halfB);
    EXPECT_FLOAT_EQ (p.get ("b1_gain"), -6.0f);
    EXPECT_EQ ((double)p.processor.apvts.state.getProperty ("dbView"), 6.0)
        << "view properties travel with slots";

    // The knob slides over on the following ticks.
    for (int i = 0; i < 20; ++i)
        top.timerCallback();
    // The comparison is exact: the knob has to land on 1, not just come close to it.
    EXPECT_EQ (ab.knobPosition, 1.0f);
}

TEST_P (ABSwitchAtScale, HoldingLongerThan300MsAuditionsOnlyWhileHeld)
{
    // The limit itself still counts as a click: 300 ms leaves B active, while 301 ms returns to A
    // on release.
    for (const juce::uint32 held : {300u, 301u})
    {
        PreparedProcessor p;
        WindowedEditor w (p.processor, GetParam());
        auto& ab = Bar::ab (w.editor.getTopBar());
        TestClock clock;
        w.press (ab, halfB);
        EXPECT_EQ (p.processor.activeAbSlot, 1) << "switches at press";
        clock.now += held;
        w.release();
        EXPECT_EQ (p.processor.activeAbSlot, held > 300u ? 0 : 1) << held;
    }
}

TEST (ABSwitch, HoldInRealTimeAndCtrlClickIsAnOrdinaryClick)
{
    PreparedProcessor p;
    WindowedEditor w (p.processor, 1.0f);
    auto& ab = Bar::ab (w.editor.getTopBar());
    w.press (ab, halfB);
    // No TestClock here, so 450 ms really pass and the hold is measured by the normal clock.
    pump (450);
    w.release();
    EXPECT_EQ (p.processor.activeAbSlot, 0);

    w.send ({2.0f, 300.0f}, {});
    pump (500);
    w.click (ab, halfB, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (p.processor.activeAbSlot, 1);
    EXPECT_EQ (w.openMenu(), nullptr);
}

TEST (ABSwitch, CopyMenuCopiesLiveIntoTheOtherSlotOrLoadsItIntoTheLiveState)
{
    PreparedProcessor p;
    WindowedEditor w (p.processor, 1.6f);
    auto& top = w.editor.getTopBar();
    auto& ab = Bar::ab (top);
    int snapshots = 0;
    // Replaces the bar's callback instead of wrapping it, unlike the switching test, so just the
    // count remains.
    top.onBeforeStateChange = [&] { ++snapshots; };
    p.set ("b1_on", 1.0f);
    p.set ("b1_gain", 4.0f);

    w.rightClick (ab);
    auto* menu = w.openMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (menuItemTexts (*menu).joinIntoString ("|"),
               juce::String (juce::CharPointer_UTF8 ("Copy A \xe2\x86\x92 B|Copy B \xe2\x86\x92 A")));
    EXPECT_EQ (p.processor.activeAbSlot, 0) << "a right-click does not switch";
    WindowedEditor::chooseItem (*menu, 1); // Copy A -> B
    EXPECT_EQ (snapshots, 1);
    // A is live, so copying A to B writes the current state, with its 4 dB gain, into slot 1 and
    // leaves the parameters alone.
    ASSERT_TRUE (p.processor.abSlots[1].isValid());
    EXPECT_FLOAT_EQ (p.get ("b1_gain"), 4.0f) << "the sound is unchanged";

    // Moves the live state away from B's 4 dB, so that loading B is visible, and the flush below
    // gives the history something to lose.
    p.set ("b1_gain", -2.0f);
    vellumbrix::flushParameterChangesToUndo (p.processor.apvts);
    bandResets (p.processor);
    Bar::copyMenuResult (ab, 2); // Copy B -> A while A is active: B's content goes live
    EXPECT_EQ (snapshots, 2);
    EXPECT_FLOAT_EQ (p.get ("b1_gain"), 4.0f);
    EXPECT_FALSE (p.processor.undoManager.canUndo());
    EXPECT_EQ (bandResets (p.processor), 24);

    // 0 is what a JUCE menu returns when dismissed; 3 and -1 match neither copy item. None of them
    // may reach the state-change callback.
    for (const int unknown : {0, 3, -1})
        Bar::copyMenuResult (ab, unknown);
    EXPECT_EQ (snapshots, 2);
}

TEST (TopBar, CorrelationRepaintsOnlyItsStripAndAnIdleTickNothing)
{
    PreparedProcessor p;
    WindowedEditor w (p.processor, 1.6f);
    auto& top = w.editor.getTopBar();
    PaintProbe probe (top);
    probe.settle();

    struct Case
    {
        float value;
        const char* text;
        bool warn;
    };
    // The warning follows the value, not its rounded text: -0.004 prints as -0.00 and still warns.
    // NaN is shown as zero without a warning.
    for (const auto& c : {Case{-0.35f, "-0.35", true}, Case{-0.004f, "-0.00", true},
                          Case{std::nanf (""), "+0.00", false}, Case{1.0f, "+1.00", false}})
    {
        auto show = [&] (float value)
        {
            p.processor.correlation = value;
            top.timerCallback();
        };
        // Showing 0.77 makes every case a real change of value. The probe has to finish on
        // c.value, because the text check below reads the correlation left in the processor.
        EXPECT_TRUE (probe.repaintsOnlyWithin (
            Bar::correlationStrip (top).expanded (1), [&] { show (c.value); }, [&] { show (0.77f); }))
            << c.text << " " << probe.area.toString();
        EXPECT_EQ (TopBar::correlationText (p.processor.correlation), c.text);

        // The readout's colour: warn for a negative value (painted off screen, the probe hidden).
        probe.setVisible (false);
        const auto image = top.createComponentSnapshot (Bar::correlationStrip (top), true, 1.0f);
        probe.setVisible (true);
        // Lets the repaint caused by showing the probe again arrive now, before the next
        // measurement starts.
        pump (100);
        bool warnSeen = false;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto px = image.getPixelAt (x, y);
                // One reddish pixel is enough. White text at 255, 255, 255 fails on green and
                // blue, so plain lettering does not count.
                warnSeen = warnSeen || (px.getRed() > 200 && px.getGreen() < 170 && px.getBlue() < 150);
            }
        EXPECT_EQ (warnSeen, c.warn) << c.text;
    }
    probe.reset();
    for (int i = 0; i < 5; ++i)
        top.timerCallback();
    // Repaints are delivered by the message loop, so without this wait the count would be zero
    // even if a tick had asked for one.
    pump (100);
    EXPECT_EQ (probe.paints, 0) << "an idle tick repaints nothing";
}

// The knob starts on A and slides to the active slot over the bar's first ticks, as after a switch.
TEST (ABSwitch, TheKnobSlidesFromAToTheActiveSlotWhenTheBarOpens)
{
    PreparedProcessor p;
    // Set before the bar is built: the constructor takes over the active slot but leaves the knob
    // at 0, so the first tick has a distance to cover.
    p.processor.activeAbSlot = 1;
    TopBar top (p.processor);
    auto& ab = Bar::ab (top);
    EXPECT_EQ (ab.activeSlot, 1);
    EXPECT_EQ (ab.knobPosition, 0.0f);
    top.timerCallback();
    EXPECT_FLOAT_EQ (ab.knobPosition, 0.35f);
    for (int i = 0; i < 20; ++i)
        top.timerCallback();
    EXPECT_EQ (ab.knobPosition, 1.0f);
}
