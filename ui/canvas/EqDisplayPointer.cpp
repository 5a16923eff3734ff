/*
 * Routes mouse events on the canvas into selection changes, parameter drags, auditioning, lassoing
 * and menus. Outside Normal mode, press, drag and release feed the trace or doodle code and return
 * early, while wheel and double-click do nothing. In Normal mode a press is hit-tested in a fixed
 * order and arms one kind of action through member flags and dragBand. Drag events dispatch on
 * those flags, and release closes the matching gestures before clearing them. A pending flag still
 * set at release means there is no gesture to end.
 */
#include "ui/canvas/CanvasGeometry.h"
#include "ui/canvas/EqDisplay.h"

#include "processor/PluginProcessor.h"

#include <cmath>

// The mouse side of the canvas: hover, press, drag, release, double-click and wheel. Modifiers are read
// as the framework reports them: a popup click is the right button (Ctrl-click only on macOS) and Cmd
// is the command key (Ctrl off macOS), so Ctrl-click toggles the multi-selection here.
namespace vellumbrix::ui
{
void EqDisplay::modifierKeysChanged (const juce::ModifierKeys&)
{
    updateHint();
}

void EqDisplay::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    pointerPos = p;
    pointerInside = true;
    if (interactionMode != InteractionMode::Normal)
    {
        setMouseCursor (juce::MouseCursor::NoCursor);
        repaint();
        return;
    }

    const int band = findBand (p), dyn = findDynHandle (p);
    int res = -1, skirt = -1;
    // The resonance mark is looked up before the skirt, in the press's order, so the cursor and the hint
    // promise what a click does.
    if (band < 0 && dyn < 0)
    {
        res = findResonanceCandidate (p);
        if (res < 0)
            skirt = findBandSkirt (p);
    }
    // Hint and repaint follow only a change of target, so moving within one node redraws nothing.
    // While a node or handle is hit, res and skirt stay -1, which also clears their old marks.
    if (band != hoverBand || dyn != hoverDynHandle || skirt != hoverSkirt || res != analyzer.hoverResonance)
    {
        hoverBand = band;
        hoverDynHandle = dyn;
        hoverSkirt = skirt;
        analyzer.hoverResonance = res;
        updateHint();
        repaint();
    }

    // Revives the card only when it is hidden or heading out. One already fading in is left where
    // it stands instead of being placed again on each move.
    if (hoverBand >= 0 && hoverBand == primaryBand && !draggingNode && !draggingRange &&
        inspector.fadeTarget <= 0.5f)
    {
        placeInspectorAtPrimary();
        inspector.show();
    }
    setMouseCursor (hoverCursor());
}

void EqDisplay::mouseExit (const juce::MouseEvent&)
{
    if (interactionMode == InteractionMode::Normal)
    {
        hoverBand = hoverDynHandle = hoverSkirt = -1;
        analyzer.hoverResonance = -1;
        pointerInside = false;
        hoverIdleTicks = 0;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        updateHint();
    }
    else
    {
        pointerInside = false;
    }
    repaint();
}

void EqDisplay::mouseDown (const juce::MouseEvent& e)
{
    // JUCE expects a component to be on screen when it takes keyboard focus, hence the check.
    if (isShowing())
        grabKeyboardFocus();
    pressCancelled = false;
    const auto p = e.position;

    if (interactionMode != InteractionMode::Normal)
    {
        pointerPos = p;
        pointerInside = true;
        if (interactionMode == InteractionMode::Draw)
        {
            if (!e.mods.isPopupMenu())
                startTrace (p);
        }
        else
        {
            // Tests the physical right button, not isPopupMenu, so a Ctrl-click on macOS still
            // draws here. Alt with the left button erases too.
            const bool erase = e.mods.isRightButtonDown() || (e.mods.isLeftButtonDown() && e.mods.isAltDown());
            doodles.press (p, erase, (float) getWidth(), (float) getHeight());
        }
        repaint();
        return;
    }

    closeLatch();

    // Must come before the hit tests below, or a popup click on a node would start a drag.
    // Selecting with additive false also reduces a multi-selection to the clicked band.
    if (e.mods.isPopupMenu())
    {
        const int band = findBand (p);
        if (band < 0)
            showCanvasMenu (p, e.getScreenPosition());
        else
        {
            selectImpl (band, false);
            inspector.idleTicks = 0;
            showBandMenu (band, e.getScreenPosition());
        }
        return;
    }

    // Tested before nodes, so a handle wins where the two overlap.
    if (const int h = findDynHandle (p); h >= 0)
    {
        if (h != primaryBand)
            selectImpl (h, false);
        dragBand = h;
        draggingRange = true;
        bool dynOn = false;
        juce::Point<float> lower;
        auto handle = dynHandlePoint (h, dynOn, lower);
        // With dynamics off there are two points to grab, and the one nearer the pointer is taken.
        if (!dynOn && p.getDistanceFrom (lower) < p.getDistanceFrom (handle))
            handle = lower;
        // Vector from the pointer to the grabbed point: a press at x 100 on a handle at x 103
        // stores +3.
        rangeGrabOffset = handle - p;
        rangeGesturePending = true;
        const float range = raw (h, valDynRange);
        // A missing parameter or a non-finite value counts as a range of 0, so no NaN enters the
        // drag's start state.
        dragStartRange = bandValues[h][valDynRange] != nullptr && std::isfinite (range) ? range : 0.0f;
        // Kept with the threshold below so that release can tell whether this drag found dynamics
        // off and must restore the old threshold.
        dragStartDynOn = dynOn;
        if (auto* thr = param (h, "dyn_thr"))
            dragStartThreshold = thr->convertFrom0to1 (thr->getValue());
        dimInspector();
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        updateHint();
        return;
    }

    const int b = findBand (p);
    if (b >= 0 && e.mods.isAltDown())
    {
        selectImpl (b, false);
        listening = true;
        listenedBand = dragBand = b;
        dragStartFreq = bandFreq (b);
        dragStartGain = bandGain (b);
        grabOffset = nodePoint (b) - p;
        gesturePending = true;
        // Release stores -1 here to end the audition. Relaxed order makes only this value atomic,
        // so the reader must not infer that other data written here is already visible.
        processor.eqEngine.listenBand.store (b, std::memory_order_relaxed);
        triggerMascotReaction (1);
        dimInspector();
        updateHint();
        return;
    }

    if (b >= 0)
    {
        // Read before selectImpl, which may clear the set.
        const bool inSet = multiSelection[b];
        if (e.mods.isCommandDown())
        {
            toggleMember (b);
            return;
        }
        // Pressing a member of a set of two or more keeps the set, so the group drags together.
        // With bands 2 and 5 selected, pressing 5 keeps both, while pressing 3 leaves only 3.
        selectImpl (b, inSet && multiSelection.countNumberOfSetBits() > 1);
        dragBand = b;
        draggingNode = true;
        dragStartFreq = bandFreq (b);
        // Where the node is drawn: a cut sits on 0 dB, a gain beyond the view on its edge.
        dragStartGain = std::clamp (staticGainDb (b), -dbRange, dbRange);
        grabOffset = nodePoint (b) - p;
        gesturePending = true;
        // The three lists run in parallel: one index means the same band in each, so they must be
        // filled and cleared together. Bands that are off are left out, and the gains are stored
        // unclamped, unlike dragStartGain.
        groupBands.clear();
        groupStartFreqs.clear();
        groupStartGains.clear();
        for (int m = 0; m < vellumbrix::kNumBands; ++m)
            if ((multiSelection[m] || m == b) && bandOn (m))
            {
                groupBands.push_back (m);
                groupStartFreqs.push_back (bandFreq (m));
                groupStartGains.push_back (bandGain (m));
            }
        dimInspector();
        updateHint();
        return;
    }

    if (const int r = findResonanceCandidate (p); r >= 0)
    {
        cutResonanceCandidate (r);
        updateHint();
        repaint();
        return;
    }

    if (const int s = findBandSkirt (p); s >= 0)
    {
        selectImpl (s, false);
        dragBand = s;
        draggingQ = true;
        dragStartQ = bandQ (s);
        // Unsigned, so both sides of the bell behave alike: with the node at x 200, presses at 150
        // and 250 both give 50.
        dragStartDistance = std::abs (p.x - nodePoint (s).x);
        gesturePending = true;
        dimInspector();
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        updateHint();
        return;
    }

    // Empty canvas only arms the lasso. Whether this becomes a lasso or a deselecting click is
    // settled by how far the pointer moves.
    lassoArmed = true;
    lassoStart = p;
}

void EqDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (interactionMode != InteractionMode::Normal)
    {
        pointerPos = e.position;
        pointerInside = true;
        if (interactionMode == InteractionMode::Draw)
        {
            if (tracing)
                extendTrace (e.position);
        }
        else
        {
            doodles.drag (e.position, (float) getWidth(), (float) getHeight());
        }
        repaint();
        return;
    }
    if (pressCancelled)
        return;
    inspector.idleTicks = 0;
    // A Cmd-click has already done its work on press, so moving before release must not drag
    // anything.
    if (selectionToggled)
        return;

    if (lassoArmed)
    {
        // A movement of 3 pixels is still a click and 4 starts the lasso. Once active it stays so,
        // even if the pointer returns to its start.
        if (!lassoActive && e.getDistanceFromDragStart() > 3)
            lassoActive = true;
        if (lassoActive)
        {
            // JUCE accepts any two opposite corners here, so dragging up or left also gives a
            // rectangle of positive size.
            lassoRect = juce::Rectangle<float> (lassoStart, e.position);
            repaint();
        }
        return;
    }

    if (listening && dragBand >= 0)
        dragAudition (e);
    else if (draggingRange)
        dragRange (e);
    else if (draggingQ)
        dragQ (e);
    else if (draggingNode && dragBand >= 0)
        dragNode (e);
    else
        return;
    repaint();
}

void EqDisplay::mouseUp (const juce::MouseEvent&)
{
    if (interactionMode != InteractionMode::Normal)
    {
        if (interactionMode == InteractionMode::Draw)
        {
            if (tracing)
                finishTrace();
        }
        else
        {
            doodles.release ((float) getWidth(), (float) getHeight());
        }
        repaint();
        return;
    }
    selectionToggled = false;

    if (pressCancelled)
    {
        // Esc has already put everything back and ended what the press opened.
        pressCancelled = false;
        return;
    }

    if (lassoActive)
    {
        finishLasso();
        lassoActive = lassoArmed = false;
        updateHint();
        repaint();
        return;
    }
    if (lassoArmed)
    {
        // A click on empty canvas clears the selection. No drag flag is set in this case, so the
        // code below only resets state.
        lassoArmed = false;
        selectImpl (-1, false);
        updateHint();
        repaint();
    }

    const bool anyDrag = listening || draggingRange || draggingQ || draggingNode;
    if (listening)
    {
        if (!gesturePending && dragBand >= 0)
            endGesture (dragBand, "freq");
        processor.eqEngine.listenBand.store (-1, std::memory_order_relaxed);
    }
    if (draggingRange && dragBand >= 0)
    {
        if (!rangeGesturePending)
        {
            endGesture (dragBand, "dyn_rng");
            const float range = raw (dragBand, valDynRange);
            // A range that ends within half a unit of zero switches dynamics off: -0.4 does, 0.5
            // does not.
            if (std::abs (std::isfinite (range) ? range : 0.0f) < 0.5f)
            {
                setParamGestured (dragBand, "dyn_on", 0.0f);
                // The threshold was seeded for this drag only: put back what the user had.
                if (!dragStartDynOn)
                    setParamGestured (dragBand, "dyn_thr", dragStartThreshold);
            }
        }
    }
    if (draggingQ && !gesturePending && dragBand >= 0)
        endGesture (dragBand, "q");
    if (draggingNode && dragBand >= 0)
    {
        // Each group member has a frequency and a gain gesture to close, not just the band under
        // the pointer.
        if (!gesturePending)
            for (int m : groupBands)
            {
                endGesture (m, "freq");
                endGesture (m, "gain");
            }
        if (bandOn (dragBand) && !isCut (dragBand))
        {
            dropBand = dragBand;
            dropGain = bandGain (dragBand);
            dropPoint = nodePoint (dragBand);
            dropTicks = 12;
            // The running count makes repeated drops of one band differ: band 2 gives 332 at count
            // 0 and 463 at count 1.
            dropSeed = dragBand * 97 + dropCount * 131 + 138;
            ++dropCount;
            if (std::abs (dropGain) >= 9.0f)
                triggerMascotReaction (2);
        }
    }

    if (anyDrag)
    {
        undimInspector();
        if (primaryBand >= 0 && inspector.isVisible())
            placeInspectorAtPrimary();
        // Shortens a running readout but never extends or starts one: 60 becomes 24, 10 stays 10.
        if (readoutTicks > 0)
            readoutTicks = std::min (readoutTicks, 24);
    }
    // Cleared last because the blocks above choose their work by these flags and need dragBand.
    listening = draggingQ = draggingNode = draggingRange = false;
    gesturePending = rangeGesturePending = false;
    dragBand = -1;
    setMouseCursor (hoverCursor());
    updateHint();
    repaint();
}

void EqDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (interactionMode != InteractionMode::Normal)
        return;
    closeLatch();
    // The second press armed a lasso; its release must not deselect what the double-click adds.
    lassoArmed = lassoActive = false;
    const auto p = e.position;
    const int b = findBand (p);
    if (b < 0)
    {
        // At least 1 each way, so an empty canvas cannot cause a division by zero.
        const float w = (float) std::max (getWidth(), 1), h = (float) std::max (getHeight(), 1);
        const float freq = p.x < 0.0f ? 20.0f : (float) geometry::freqAt ((double) std::min (p.x / w, 1.0f));
        // Height maps linearly from +dbRange at the top to -dbRange at the bottom: with a range of
        // 12 and height 400, y 100 gives 12 - 24 * 100 / 400 = 6 dB. The clamp also covers
        // positions outside the canvas.
        addBandAt (freq, std::clamp (dbRange - 2.0f * dbRange * p.y / h, -30.0f, 30.0f));
    }
    else
    {
        selectImpl (b, false);
        openValuePopupAt (b);
    }
    repaint();
}

void EqDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (interactionMode != InteractionMode::Normal)
        return;
    // What the hint promises under the pointer: a node, a handle or a skirt, else the selection.
    const int t = hoverBand >= 0        ? hoverBand
                  : hoverDynHandle >= 0 ? hoverDynHandle
                  : hoverSkirt >= 0     ? hoverSkirt
                                        : primaryBand;
    if (t < 0)
        return;
    inspector.idleTicks = 0;
    // Smooth-scrolling devices count half: a delta of 0.2 becomes a step of 0.1.
    const float step = wheel.deltaY * (wheel.isSmooth ? 0.5f : 1.0f);
    wheelNudge (t, step, e.mods.isAltDown(), e.mods.isShiftDown());
}
} // namespace vellumbrix::ui
