/*
 * Turns pointer movement during a press into writes of a band's frequency, gain, Q or dynamic
 * range, and can put back the values held when the press began. Each drag method first checks a
 * pending flag; clearing it means a host gesture is open, and cancelling reads the same flag to
 * decide whether there is anything to restore and close. New values are worked out from start
 * values captured at the press, not from the previous event, so those must be set before the first
 * drag event arrives.
 */
#include "ui/canvas/CanvasGeometry.h"
#include "ui/canvas/EqDisplay.h"

#include "processor/PluginProcessor.h"
#include "ui/look/Theme.h"

#include <cmath>

// What one drag event writes, and how Esc takes a running press back. Gestures open only once the
// pointer has moved 4 px, so a click writes nothing and leaves no undo step.
namespace vellumbrix::ui
{
namespace
{
bool movedEnough (const juce::MouseEvent& e)
{
    return e.getDistanceFromDragStart() >= 4;
}
} // namespace

void EqDisplay::dragNode (const juce::MouseEvent& e)
{
    if (gesturePending)
    {
        if (!movedEnough (e))
            return;
        // Both gestures open for each member, cuts included, even though a cut's gain is never
        // written below. cancelPress closes the same pair for each member, so the two loops have
        // to stay matched.
        for (int m : groupBands)
        {
            beginGesture (m, "freq");
            beginGesture (m, "gain");
        }
        gesturePending = false;
    }

    const float w = (float) std::max (getWidth(), 1), h = (float) std::max (getHeight(), 1);
    const auto at = e.position + grabOffset;
    // Left of the canvas the frequency is pinned to 20 Hz, and past the right edge the position is
    // held at 1.0 before it is mapped.
    float fNew = at.x < 0.0f ? 20.0f : (float) geometry::freqAt ((double) std::min (at.x / w, 1.0f));
    // The top edge is +dbRange, the middle 0 and the bottom -dbRange. With a range of 12 and a
    // height of 400, y = 100 gives 12 - 24 * 100 / 400 = 6 dB.
    float gNew = dbRange - 2.0f * dbRange * at.y / h;
    const bool shift = e.mods.isShiftDown(), cmd = e.mods.isCommandDown();
    if (shift)
        gNew = dragStartGain;
    if (cmd)
        fNew = dragStartFreq;
    if (e.mods.isAltDown())
    {
        // Alt moves at a quarter of the pointer's travel: from 1000 Hz, a pointer at 2000 Hz gives
        // 1250 Hz. It comes after the Shift and Cmd locks, so a locked axis has no difference to
        // scale and stays put.
        fNew = dragStartFreq + 0.25f * (fNew - dragStartFreq);
        gNew = dragStartGain + 0.25f * (gNew - dragStartGain);
    }
    if (noteSnap && !shift && !cmd && fNew > 0.0f)
    {
        // Rounds to the nearest semitone, with note 69 at 440 Hz: 450 Hz works out as about 69.39,
        // so it becomes 69 and goes back to 440 Hz.
        const double n = std::round (12.0 * std::log2 ((double) fNew / 440.0) + 69.0);
        fNew = (float) (440.0 * std::pow (2.0, (n - 69.0) / 12.0));
        snapFlashTicks = 6;
    }
    fNew = std::clamp (fNew, 20.0f, 40000.0f);
    gNew = std::clamp (gNew, -30.0f, 30.0f);

    // Every member, the dragged one too, moves by how far the pointer has moved from where the dragged
    // node was drawn: a cut's stored gain or a gain beyond the view is never what the pointer grabbed, so
    // a drag straight to the side changes no gain. A cut's own gain is left as it is.
    const float ratio = fNew / std::max (dragStartFreq, 1.0f), dg = gNew - dragStartGain;
    float shownGain = gNew;
    for (size_t i = 0; i < groupBands.size(); ++i)
    {
        const int m = groupBands[i];
        const bool lead = m == dragBand;
        if (!lead && !bandOn (m))
            continue;
        // Frequencies move by ratio, which keeps the spacing in octaves: dragging 1000 to 1500 Hz
        // takes a member from 200 to 300 Hz. As each write starts from the press's own start
        // values, a member stopped at a limit regains its spacing when the drag comes back.
        setParam (m, "freq", lead ? fNew : std::clamp (groupStartFreqs[i] * ratio, 20.0f, 40000.0f));
        if (isCut (m))
            continue;
        const float gain = std::clamp (groupStartGains[i] + dg, -30.0f, 30.0f);
        setParam (m, "gain", gain);
        if (lead)
            shownGain = gain;
    }

    readoutBand = dragBand;
    readoutValue = Theme::fmtHz (fNew);
    readoutDetail = "  " + Theme::fmtDb (shownGain);
    if (groupBands.size() > 1)
        readoutDetail += juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) +
                         juce::String ((int) groupBands.size()) + " bands";
    readoutTicks = 45;
    setMouseCursor (shift ? juce::MouseCursor::LeftRightResizeCursor
                    : cmd ? juce::MouseCursor::UpDownResizeCursor
                          : juce::MouseCursor::UpDownLeftRightResizeCursor);
}

void EqDisplay::dragRange (const juce::MouseEvent& e)
{
    if (rangeGesturePending)
    {
        if (!movedEnough (e))
            return;
        beginGesture (dragBand, "dyn_rng");
        rangeGesturePending = false;
    }
    // Reached only after the pointer has moved far enough, so a plain click does not switch
    // dynamics on.
    if (!bandDynOn (dragBand))
        engageDyn (dragBand);
    const float h = (float) std::max (getHeight(), 1);
    const float y = e.position.y + rangeGrabOffset.y;
    // The range is the pointer's height in dB minus the band's static gain: a pointer at 6 dB over
    // a static gain of 2 dB gives a range of 4 dB.
    const float range =
        std::clamp (dbRange - 2.0f * dbRange * y / h - staticGainDb (dragBand), -24.0f, 24.0f);
    setParam (dragBand, "dyn_rng", range);
    showRangeReadout (dragBand);
}

void EqDisplay::dragQ (const juce::MouseEvent& e)
{
    if (gesturePending)
    {
        if (!movedEnough (e))
            return;
        beginGesture (dragBand, "q");
        gesturePending = false;
    }
    const float distance = std::abs (e.position.x - nodePoint (dragBand).x);
    // Moving away from the node on either side widens the band, halving Q every 60 px. A press at
    // 20 px with Q 2 reaches Q 1 at 80 px.
    const float q =
        std::clamp (dragStartQ * std::pow (2.0f, (dragStartDistance - distance) / 60.0f), 0.1f, 18.0f);
    setParam (dragBand, "q", q);
    setQReadout (dragBand, q);
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

void EqDisplay::dragAudition (const juce::MouseEvent& e)
{
    if (gesturePending)
    {
        if (!movedEnough (e))
            return;
        beginGesture (dragBand, "freq");
        gesturePending = false;
    }
    const float w = (float) std::max (getWidth(), 1);
    const float x = e.position.x + grabOffset.x;
    float freq = x < 0.0f ? 20.0f : (float) geometry::freqAt ((double) std::min (x / w, 1.0f));
    bool snapped = false;
    // Shift gives free movement; otherwise the frequency may jump to a spectrum peak, and the
    // clamp after it bounds either result.
    if (!e.mods.isShiftDown())
        freq = snapToSpectrumPeak (freq, 0, snapped);
    freq = std::clamp (freq, 20.0f, 40000.0f);
    setParam (dragBand, "freq", freq);
    readoutBand = dragBand;
    readoutValue = Theme::fmtHz (freq);
    readoutDetail = "  " + Theme::noteName (freq);
    readoutTicks = 45;
    if (snapped)
        snapFlashTicks = 6;
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

bool EqDisplay::cancelPress()
{
    if (listening && dragBand >= 0)
    {
        if (!gesturePending)
        {
            // The start value is written before the gesture ends, so the restore belongs to the
            // same gesture as the drag. The other branches keep this order too.
            setParam (dragBand, "freq", dragStartFreq);
            endGesture (dragBand, "freq");
        }
        // Outside the pending test, because listening is already on before the pointer has moved.
        processor.eqEngine.listenBand.store (-1, std::memory_order_relaxed);
        listening = gesturePending = false;
    }
    else if (draggingNode)
    {
        if (!gesturePending)
        {
            for (size_t i = 0; i < groupBands.size(); ++i)
            {
                const int m = groupBands[i];
                // A band switched off during the drag gets no values back, but its gestures still
                // have to be closed.
                if (bandOn (m))
                {
                    setParam (m, "freq", groupStartFreqs[i]);
                    if (!isCut (m))
                        setParam (m, "gain", groupStartGains[i]);
                }
                endGesture (m, "freq");
                endGesture (m, "gain");
            }
        }
        draggingNode = gesturePending = false;
    }
    else if (draggingRange)
    {
        if (!rangeGesturePending && dragBand >= 0)
        {
            setParam (dragBand, "dyn_rng", dragStartRange);
            endGesture (dragBand, "dyn_rng");
            // Dynamics are switched off again only if they were off when the press began.
            if (!dragStartDynOn)
            {
                setParamGestured (dragBand, "dyn_on", 0.0f);
                // The drag seeded the threshold when it engaged dynamics; cancelling puts it back too.
                setParamGestured (dragBand, "dyn_thr", dragStartThreshold);
            }
        }
        draggingRange = rangeGesturePending = false;
    }
    else if (draggingQ)
    {
        if (!gesturePending && dragBand >= 0)
        {
            setParam (dragBand, "q", dragStartQ);
            endGesture (dragBand, "q");
        }
        draggingQ = gesturePending = false;
    }
    else
    {
        // No press was running, so nothing is touched and the caller learns that there was nothing
        // to cancel.
        return false;
    }

    dragBand = -1;
    undimInspector();
    pressCancelled = true;
    repaint();
    return true;
}
} // namespace vellumbrix::ui
