/*
 * Plays pointer, wheel and key input into the canvas of a fresh rig and checks what reaches the
 * parameters, the selection and the undo history. Targets are given in Hz and dB and turned into
 * pixels by the geometry functions, while node positions are asked for anew after an edit, because
 * nodes move with their values. Gesture counts run through the tests: a drag opens one gesture for
 * each parameter it takes hold of, and none may stay open after a release, Esc, the wheel's
 * timeout, a band switched off or the editor's end.
 */
#include "EditingTestSupport.h"

#include "ui/canvas/CanvasGeometry.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;

namespace
{
// JUCE maps this to Ctrl on Windows and Linux and to the Command key on macOS.
const auto cmd = juce::ModifierKeys (juce::ModifierKeys::commandModifier);
const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);

// Uses the canvas width of the moment, so a result must not be kept across a resize.
float xOf (EditingRig& rig, float hz)
{
    return (float) rig.canvas().getWidth() * geometry::xNorm ((double) hz);
}

// The point of band b's response curve `dx` px to the side of its node.
juce::Point<float> skirtPoint (EditingRig& rig, int b, float dx)
{
    // Goes from pixel to frequency, asks for the band's magnitude there and turns that back into a
    // height. It reads the band's stored values, so the band must be set first, and the point is
    // stale once its frequency, gain or Q changes.
    auto& c = rig.canvas();
    const float x = rig.node (b).x + dx;
    const double hz = geometry::freqAt ((double) (x / (float) c.getWidth()));
    const double m =
        c.bandMagnitudeAt (b, (vellumbrix::FilterType) (int) rig.get (b, "type"), 0, rig.get (b, "freq"),
                           rig.get (b, "gain"), rig.get (b, "q"), hz, c.engineRate());
    // The magnitude is a linear factor, hence the logarithm: a factor of 2 lands at about +6.02
    // dB.
    return {x, geometry::gainToY ((float) (20.0 * std::log10 (m)), c.getDbRange(), (float) c.getHeight())};
}
} // namespace

TEST (CanvasPointer, AClickSelectsAndWritesNothing)
{
    EditingRig rig;
    rig.band (0, 2, 1000.0f, 3.0f);
    rig.click (rig.node (0));
    EXPECT_EQ (Access::primaryBand (rig.canvas()), 0);
    EXPECT_EQ (rig.gestures.begun, 0);
    EXPECT_FALSE (rig.p.processor.undoManager.canUndo() && rig.undoName().isNotEmpty());
    rig.undoName();
    EXPECT_FALSE (rig.p.processor.undoManager.canUndo());
    // Compared exactly on purpose: even a write that only rounded the value would count as an
    // edit.
    EXPECT_EQ (rig.get (0, "freq"), 1000.0f);

    // 3 px of movement is still a click.
    rig.drag (rig.node (0), rig.node (0) + juce::Point<float> (3.0f, 0.0f));
    EXPECT_EQ (rig.gestures.begun, 0);
    EXPECT_EQ (rig.get (0, "freq"), 1000.0f);
}

TEST (CanvasPointer, CtrlClickTogglesTheSelectionAndRightClickOpensAMenu)
{
    EditingRig rig;
    // Placed clear of the card each selection shows.
    rig.band (0, 2, 200.0f, 12.0f);
    rig.band (1, 2, 3000.0f, -12.0f);
    rig.band (2, 2, 10000.0f, 12.0f);
    rig.click (rig.node (0));
    rig.click (rig.node (1), cmd);
    rig.click (rig.node (2), cmd);
    // dismissAllActiveMenus returns whether a menu was open, so it serves as the check and also
    // clears the screen for the next step.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "Ctrl-click opens no menu";
    EXPECT_EQ (Access::multiSelection (rig.canvas()).countNumberOfSetBits(), 3);
    EXPECT_EQ (Access::primaryBand (rig.canvas()), 2);

    // Ctrl-clicking the primary band of three leaves the highest remaining one primary.
    rig.click (rig.node (2), cmd);
    EXPECT_EQ (Access::multiSelection (rig.canvas()).countNumberOfSetBits(), 2);
    EXPECT_EQ (Access::primaryBand (rig.canvas()), 1);
    rig.click (rig.node (1), cmd);
    rig.click (rig.node (0), cmd);
    // With the last two members toggled off nothing is selected, and the primary band falls back
    // to -1.
    EXPECT_EQ (Access::primaryBand (rig.canvas()), -1);

    rig.rightClick (rig.node (1));
    EXPECT_EQ (Access::primaryBand (rig.canvas()), 1);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "right-click opens the band menu";
    rig.rightClick ({100.0f, 500.0f});
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus())
        << "right-click on the board opens the canvas menu";
    EXPECT_EQ (rig.gestures.begun, 0);
}

TEST (CanvasPointer, NodeDragModifiersAndNoteSnap)
{
    // Each case drags a bell from 1000 Hz and +3 dB to the "to" point; the "want" values are what
    // must be stored afterwards.
    struct Case
    {
        juce::ModifierKeys mods;
        bool snap;
        float toHz, toGain;
        float wantHz, wantGain;
    };
    // Shift holds the gain at +3 dB and Ctrl holds the frequency at 1000 Hz. With note snap on,
    // 445 Hz is pulled to the A at 440 Hz, but Shift also suspends the snap, so the last case
    // stays at 445 Hz.
    const Case cases[] = {
        {{}, false, 2000.0f, 6.0f, 2000.0f, 6.0f},  {shift, false, 2000.0f, 6.0f, 2000.0f, 3.0f},
        {cmd, false, 2000.0f, 6.0f, 1000.0f, 6.0f}, {{}, true, 445.0f, 3.0f, 440.0f, 3.0f},
        {shift, true, 445.0f, 3.0f, 445.0f, 3.0f},
    };
    for (const auto& c : cases)
    {
        EditingRig rig;
        rig.band (0, 2, 1000.0f, 3.0f);
        Access::noteSnap (rig.canvas()) = c.snap;
        const float h = (float) rig.canvas().getHeight();
        // The 24 has to match the dB view the canvas shows, or the pixel would stand for another
        // gain.
        const juce::Point<float> to (xOf (rig, c.toHz), geometry::gainToY (c.toGain, 24.0f, h));
        rig.drag (rig.node (0), to, c.mods, c.mods.isShiftDown() ? shift : juce::ModifierKeys());
        // The tolerance of 0.4 % is under 2 Hz at 440 Hz, so a snapped 440 and an unsnapped 445
        // cannot pass for each other.
        EXPECT_NEAR (rig.get (0, "freq"), c.wantHz, c.wantHz * 0.004f) << c.toHz << " snap " << c.snap;
        EXPECT_NEAR (rig.get (0, "gain"), c.wantGain, 0.11f);
        // Both gestures open even in the cases where a modifier holds one of the two values still.
        EXPECT_EQ (rig.gestures.begun, 2) << "freq and gain";
        EXPECT_EQ (rig.undoName(), "");
        EXPECT_TRUE (rig.p.processor.undoManager.canUndo());
    }
}

TEST (CanvasPointer, GroupDragMovesEveryMemberAndEscPutsThemBack)
{
    EditingRig rig;
    rig.band (0, 2, 200.0f, 0.0f);
    rig.band (1, 0, 500.0f, 0.0f); // a cut keeps its gain
    rig.band (2, 2, 4000.0f, -3.0f);
    rig.click (rig.node (0));
    rig.click (rig.node (1), cmd);
    rig.click (rig.node (2), cmd);
    const float h = (float) rig.canvas().getHeight();
    const auto from = rig.node (2);
    // The pressed band leads: frequencies follow by ratio and gains by difference. From 4000 to
    // 8000 Hz is a factor of 2, so 200 becomes 400 and 500 becomes 1000; from -3 to +3 dB adds 6
    // dB to the other bell.
    const juce::Point<float> to (xOf (rig, 8000.0f), geometry::gainToY (3.0f, 24.0f, h));
    rig.drag (from, to);
    EXPECT_NEAR (rig.get (2, "freq"), 8000.0f, 30.0f);
    EXPECT_NEAR (rig.get (0, "freq"), 400.0f, 3.0f);
    EXPECT_NEAR (rig.get (1, "freq"), 1000.0f, 5.0f);
    EXPECT_NEAR (rig.get (0, "gain"), 6.0f, 0.11f);
    EXPECT_NEAR (rig.get (1, "gain"), 0.0f, 0.01f);
    // Three members with frequency and gain each; the cut's gain gesture is counted although its
    // value stays put.
    EXPECT_EQ (rig.gestures.begun, 6);
    EXPECT_EQ (rig.gestures.openCount(), 0);

    // Esc mid-drag puts every member back; the held button then does nothing until released.
    const auto start = rig.node (2);
    rig.move (start);
    rig.press (start);
    rig.dragTo (start + juce::Point<float> (80.0f, -40.0f));
    EXPECT_EQ (rig.gestures.openCount(), 6);
    EXPECT_TRUE (rig.key (juce::KeyPress::escapeKey));
    EXPECT_EQ (rig.gestures.openCount(), 0);
    rig.dragTo (start + juce::Point<float> (120.0f, -60.0f));
    rig.release (start + juce::Point<float> (120.0f, -60.0f));
    // Esc returns to the values at the start of this second drag, which are the results of the
    // first one, not the bands' original settings.
    EXPECT_NEAR (rig.get (2, "freq"), 8000.0f, 30.0f);
    EXPECT_NEAR (rig.get (0, "freq"), 400.0f, 3.0f);
    EXPECT_NEAR (rig.get (0, "gain"), 6.0f, 0.11f);
    // Cancelling the drag leaves the selection as it was.
    EXPECT_EQ (Access::multiSelection (rig.canvas()).countNumberOfSetBits(), 3);
}

TEST (CanvasPointer, ASidewaysGroupDragKeepsEveryGain)
{
    // The lead's node is drawn at another gain than it stores: a cut sits on 0 dB, a gain beyond the view
    // sits on its edge. Dragged straight to the side, no member's gain moves.
    struct Case
    {
        const char* name;
        int leadType;
        float leadHz, leadGain, view;
    };
    const Case cases[] = {
        {"low cut storing +9 dB", 0, 60.0f, 9.0f, 24.0f},
        {"+18 dB bell in the 12 dB view", 2, 1000.0f, 18.0f, 12.0f},
    };
    for (const auto& c : cases)
    {
        EditingRig rig;
        // The view is set before any node position is read, since it decides where the +18 dB node
        // is drawn.
        rig.canvas().setDbView (c.view);
        rig.band (0, c.leadType, c.leadHz, c.leadGain);
        rig.band (1, 2, 3000.0f, 0.0f);
        rig.click (rig.node (1));
        rig.click (rig.node (0), cmd);
        // The drag starts at the drawn height, which stands for 0 dB or +12 dB here. Taking the
        // gain from the pointer's height would overwrite the stored +9 or +18 dB, so only the
        // pointer's movement may count.
        const auto from = rig.node (0);
        rig.drag (from, from + juce::Point<float> (40.0f, 0.0f));
        // Shows that the drag took hold; without it the gain checks would also pass if nothing had
        // moved.
        EXPECT_GT (rig.get (0, "freq"), c.leadHz * 1.1f) << c.name << ": the group moved";
        EXPECT_GT (rig.get (1, "freq"), 3300.0f) << c.name;
        EXPECT_NEAR (rig.get (0, "gain"), c.leadGain, 0.01f) << c.name;
        EXPECT_NEAR (rig.get (1, "gain"), 0.0f, 0.01f) << c.name;
    }
}

TEST (CanvasPointer, LassoSelectsTheEnclosedNodesLowestFrequencyPrimary)
{
    EditingRig rig;
    rig.band (0, 2, 2000.0f, 3.0f);
    rig.band (1, 2, 500.0f, -3.0f);
    rig.band (2, 2, 1000.0f, 0.0f);
    rig.band (3, 2, 10000.0f, 0.0f);
    // The box spans 300 to 3000 Hz, so it takes in the bands at 2000, 500 and 1000 Hz and leaves
    // out the one at 10 kHz.
    rig.drag ({xOf (rig, 300.0f), 150.0f}, {xOf (rig, 3000.0f), 420.0f});
    auto& c = rig.canvas();
    EXPECT_EQ (Access::multiSelection (c).countNumberOfSetBits(), 3);
    EXPECT_FALSE (Access::multiSelection (c)[3]);
    // Band 1 has the lowest frequency, 500 Hz, and so wins over band 0, which has the lowest
    // index.
    EXPECT_EQ (Access::primaryBand (c), 1);
    // A lasso around nothing deselects.
    rig.drag ({20.0f, 20.0f}, {60.0f, 60.0f});
    EXPECT_EQ (Access::primaryBand (c), -1);
    EXPECT_EQ (rig.gestures.begun, 0);
}

TEST (CanvasPointer, QDragFromTheSkirt)
{
    EditingRig rig;
    rig.band (0, 2, 1000.0f, 3.0f, 1.0f);
    const auto from = skirtPoint (rig, 0, 60.0f);
    rig.move (from);
    EXPECT_EQ (Access::hoverSkirt (rig.canvas()), 0);
    rig.move (from);
    rig.press (from);
    for (int i = 1; i <= 6; ++i)
        rig.dragTo (from + juce::Point<float> (10.0f * (float) i, 0.0f));
    // Q follows the distance moved since the press: 60 px outwards halves it from 1.0 to 0.5, and
    // the drag back to the node, 60 px inwards from the press point, doubles it to 2.0.
    EXPECT_NEAR (rig.get (0, "q"), 0.5f, 0.006f);
    // The octaves are the bell's bandwidth, 2 / ln 2 * asinh (1 / (2Q)), which gives 2.54 for a Q
    // of 0.5.
    EXPECT_EQ (Access::readoutDetail (rig.canvas()),
               juce::String (juce::CharPointer_UTF8 ("Q 0.50 \xc2\xb7 2.54 oct")));
    rig.dragTo ({rig.node (0).x, from.y});
    EXPECT_NEAR (rig.get (0, "q"), 2.0f, 0.02f);
    rig.release ({rig.node (0).x, from.y});
    // The whole press is one gesture, although the drag turned round on the way.
    EXPECT_EQ (rig.gestures.begun, 1);
}

TEST (CanvasPointer, RangeDragCancelAndSmallReleaseRestoreTheThreshold)
{
    for (const bool escape : {true, false})
    {
        EditingRig rig;
        rig.band (0, 2, 1000.0f, 0.0f);
        // A threshold unlike the -24 dB that the drag seeds, so the checks at the end can tell a
        // restored value from a seeded one.
        rig.p.set ("b1_dyn_thr", -33.0f);
        rig.settle();
        const auto chevron = rig.node (0) - juce::Point<float> (0.0f, 15.0f);
        EXPECT_EQ (Access::findDynHandle (rig.canvas(), chevron), 0);
        rig.move (chevron);
        rig.press (chevron);
        rig.dragTo (chevron - juce::Point<float> (0.0f, 40.0f));
        EXPECT_GT (rig.get (0, "dyn_on"), 0.5f);
        EXPECT_EQ (rig.get (0, "dyn_thr"), -24.0f) << "seeded with no signal";
        EXPECT_GT (rig.get (0, "dyn_rng"), 3.0f);
        if (escape)
        {
            EXPECT_TRUE (rig.key (juce::KeyPress::escapeKey));
            rig.release (chevron - juce::Point<float> (0.0f, 40.0f));
            // This is the range from before the press; after Esc, the release must not write the
            // dragged one.
            EXPECT_EQ (rig.get (0, "dyn_rng"), -6.0f);
        }
        else
        {
            // Back level with the node: a range under 0.5 dB switches dynamics off again.
            rig.dragTo (rig.node (0));
            rig.release (rig.node (0));
        }
        EXPECT_LT (rig.get (0, "dyn_on"), 0.5f) << escape;
        EXPECT_EQ (rig.get (0, "dyn_thr"), -33.0f) << escape;
    }
}

TEST (CanvasPointer, HoverFindsTheResonanceMarkBeforeTheSkirt)
{
    EditingRig rig;
    rig.band (0, 2, 1000.0f, 6.0f, 1.0f);
    tick (rig.canvas(), 2);
    const auto at = skirtPoint (rig, 0, 60.0f);
    auto& analyzer = rig.canvas().getAnalyzer();
    Access::resonanceHunter (rig.canvas()) = true;
    const double hz = geometry::freqAt ((double) (at.x / (float) rig.canvas().getWidth()));
    // Looks for the level whose mark lies at the height of the skirt point. The height shrinks as
    // the level grows, so the loop climbs in 0.01 dB steps until the mark is no longer below the
    // point, and stops at 6 dB at the latest.
    float level = -90.0f;
    while (level < 6.0f &&
           geometry::levelToY (geometry::tiltDb (level, hz), (float) rig.canvas().getHeight()) > at.y)
        level += 0.01f;
    analyzer.resonanceCandidates[0] = {200, (float) hz, level, 10.0f, 1.0f};
    analyzer.candidateCount = 1;
    // Both searches must hit at this one point, or the test would say nothing about which of them
    // goes first.
    ASSERT_EQ (Access::findResonanceCandidate (rig.canvas(), at), 0);
    ASSERT_EQ (Access::findBandSkirt (rig.canvas(), at), 0);

    rig.move (at);
    EXPECT_EQ (analyzer.hoverResonance, 0);
    EXPECT_EQ (Access::hoverSkirt (rig.canvas()), -1);
    rig.click (at);
    EXPECT_EQ (rig.undoName(), "Cut resonance");
    // The cut goes into band 1, the next one free, and leaves the bell's own values alone.
    EXPECT_GT (rig.get (1, "on"), 0.5f);
    EXPECT_NEAR (rig.get (1, "gain"), -6.0f, 0.01f);
    EXPECT_EQ (rig.get (0, "q"), 1.0f) << "the click cut, it did not shape Q";
}

TEST (CanvasPointer, WheelTargetsWhatIsUnderThePointer)
{
    EditingRig rig;
    rig.band (0, 2, 200.0f, 0.0f, 1.0f);
    rig.band (1, 2, 4000.0f, 6.0f, 1.0f);
    rig.click (rig.node (0));
    // Over band 1's skirt, away from its node: the wheel edits band 1, not the primary band.
    rig.wheel (skirtPoint (rig, 1, 60.0f), 0.1f);
    EXPECT_EQ (rig.get (0, "q"), 1.0f);
    // A wheel step of 0.1 scales Q by 1.15, and -0.1 further down by 0.85. The tolerance is just
    // over one step of the 0.01 grid.
    EXPECT_NEAR (rig.get (1, "q"), 1.15f, 0.011f);
    // Over band 1's dynamics chevron with Alt: its range.
    rig.wheel (rig.node (1) - juce::Point<float> (0.0f, 15.0f), 0.5f, alt);
    // The wheel over the chevron switches dynamics on as well as setting the range, and it leaves
    // the primary band's dynamics off.
    EXPECT_GT (rig.get (1, "dyn_on"), 0.5f);
    EXPECT_EQ (rig.get (1, "dyn_rng"), -3.0f);
    EXPECT_EQ (rig.get (0, "dyn_on"), 0.0f);
    // Over empty board: the primary band.
    rig.wheel ({10.0f, 10.0f}, -0.1f);
    EXPECT_NEAR (rig.get (0, "q"), 0.85f, 0.011f);
}

TEST (CanvasPointer, SmallWheelStepsAddUpAndOneLatchedGestureCloses)
{
    EditingRig rig;
    rig.band (0, 2, 1000.0f, 3.0f, 1.0f);
    rig.click (rig.node (0));
    // A trackpad step of 0.001 moves Q by 0.05 % — far below the parameter's 0.01 grid.
    for (int i = 0; i < 100; ++i)
        rig.wheel (rig.node (0), 0.002f, shift, true);
    // A hundred steps multiply up to about 1.051, which the grid stores as 1.05. If each step
    // started from the stored, rounded value, Q would never leave 1.00.
    EXPECT_NEAR (rig.get (0, "q"), 1.0f * std::pow (1.0005f, 100.0f), 0.006f);
    EXPECT_EQ (rig.gestures.begun, 1);
    EXPECT_EQ (rig.gestures.openCount(), 1);
    // The wheel has no release event, so its gesture is closed by a count of canvas ticks: still
    // open after 11 without a step, closed on the 12th.
    tick (rig.canvas(), 11);
    EXPECT_EQ (rig.gestures.openCount(), 1);
    tick (rig.canvas(), 1);
    EXPECT_EQ (rig.gestures.openCount(), 0);
    EXPECT_EQ (rig.gestures.ended, 1);

    // A press closes it at once.
    rig.wheel (rig.node (0), 0.1f);
    EXPECT_EQ (rig.gestures.openCount(), 1);
    rig.click ({10.0f, 10.0f});
    EXPECT_EQ (rig.gestures.openCount(), 0);
}

TEST (CanvasPointer, DoubleClickAddsABandOrOpensThePopup)
{
    EditingRig rig;
    const float h = (float) rig.canvas().getHeight();
    rig.doubleClick ({xOf (rig, 2000.0f), geometry::gainToY (6.0f, 24.0f, h)});
    EXPECT_GT (rig.get (0, "on"), 0.5f);
    EXPECT_NEAR (rig.get (0, "freq"), 2000.0f, 3.0f);
    EXPECT_NEAR (rig.get (0, "gain"), 6.0f, 0.11f);
    EXPECT_EQ (Access::primaryBand (rig.canvas()), 0);
    EXPECT_LT (Access::nodeAppear (rig.canvas())[0], 0.0f);

    // The same double-click on an existing node adds nothing and opens the popup for that band,
    // with its frequency as text.
    rig.doubleClick (rig.node (0));
    EXPECT_TRUE (Access::valueEditor (rig.canvas()).isVisible());
    EXPECT_EQ (Access::valueEditorBand (rig.canvas()), 0);
    EXPECT_EQ (Access::valueEditor (rig.canvas()).inner.getText(), "2.00k");
    EXPECT_GT (rig.gestures.begun, 0);
}

TEST (CanvasPointer, AuditionListensAndABandSwitchedOffEndsTheDrag)
{
    EditingRig rig;
    rig.band (0, 2, 1000.0f, 3.0f);
    auto& engine = rig.p.processor.eqEngine;
    rig.move (rig.node (0));
    rig.press (rig.node (0), alt);
    EXPECT_EQ (engine.listenBand.load(), 0);
    rig.dragTo (rig.node (0) + juce::Point<float> (50.0f, 0.0f), alt);
    // An Alt-drag holds a single gesture, where a plain node drag opens two.
    EXPECT_EQ (rig.gestures.openCount(), 1);
    // The parameter changes behind the pointer's back, and the canvas notices on its next tick.
    // That tick must close the gesture and stop the listening, since the button is still down.
    rig.p.set ("b1_on", 0.0f);
    tick (rig.canvas());
    EXPECT_EQ (rig.gestures.openCount(), 0);
    EXPECT_EQ (engine.listenBand.load(), -1);
    rig.release (rig.node (0), alt);
    // The late release must not end the gesture a second time.
    EXPECT_EQ (rig.gestures.ended, 1);
}

TEST (CanvasPointer, ClosingTheEditorEndsEveryOpenGesture)
{
    for (const bool dragging : {true, false})
    {
        EditingRig rig;
        rig.band (0, 2, 200.0f, 12.0f);
        rig.band (1, 2, 3000.0f, -12.0f);
        rig.click (rig.node (0));
        rig.click (rig.node (1), cmd);
        if (dragging)
        {
            rig.move (rig.node (1));
            rig.press (rig.node (1));
            rig.dragTo (rig.node (1) + juce::Point<float> (30.0f, 30.0f));
            // Two selected bands with frequency and gain each.
            EXPECT_EQ (rig.gestures.openCount(), 4);
        }
        else
        {
            rig.key (juce::KeyPress::upKey);
            rig.wheel ({5.0f, 5.0f}, 0.2f);
            EXPECT_EQ (rig.gestures.openCount(), 1) << "a group nudge closes its own; the wheel latches";
        }
        // Destroys the editor in mid-gesture while the processor and the gesture counter live on,
        // so the closing has to happen on the editor's way out.
        rig.editor.reset();
        EXPECT_EQ (rig.gestures.openCount(), 0);
        // The engine outlives the editor too, so the selection it was told about has to be taken
        // back.
        EXPECT_EQ (rig.p.processor.eqEngine.selectedBand.load(), -1);
    }
}
