/*
 * Carries out band edits from nudges, wheel turns, menus and typed values, then brings selection
 * and readout into line with them. Repeated small edits share one latched gesture that stays open
 * between calls and is closed when the target changes and before an undo. Nudges also remember a
 * running value per band and parameter, so steps finer than a parameter can store still add up.
 * Edits made of several writes keep them inside a scoped undo step, whose block ends before the
 * selection changes.
 */
#include "ui/canvas/EqDisplay.h"

#include "processor/ParameterWrites.h"
#include "processor/PluginProcessor.h"
#include "ui/look/Theme.h"

#include <cmath>

// The one edit path of the canvas. Pointer, keys, menus, the value popup and the inspector's owner all
// call these; each opens the host gestures it writes in and, when the edit is one user action, a named
// undo step that holds exactly its own changes.
namespace vellumbrix::ui
{
namespace
{
// Second index into nudgeTracks. Slope has no slot, because it moves in whole steps and has no
// fraction to carry.
enum NudgeSlot
{
    slotFreq = 0,
    slotGain,
    slotQ,
    slotRange
};

// Indexed by the type parameter's value, so the order must match it: 0 is Low Cut, 2 is Bell.
// Cycling types wraps at these eight entries.
const char* const typeNames[] = {"Low Cut",   "Low Shelf",  "Bell",     "Notch",
                                 "Band Pass", "High Shelf", "High Cut", "Tilt"};
// Indexed by the slope parameter, whose nudges are clamped to 0 to 6 to stay within this list.
const char* const slopeNames[] = {"12 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct",
                                  "72 dB/oct", "96 dB/oct", "Brickwall"};

// A part of a readout after the value it belongs to, as "95 Hz · 48 dB/oct".
juce::String afterValue (const juce::String& part)
{
    return juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + part;
}

juce::String qDetail (float q)
{
    // Converts Q to a bandwidth in octaves: Q 1 gives 2.885 * asinh(0.5), about 1.39 octaves.
    const double octaves = (2.0 / std::log (2.0)) * std::asinh (1.0 / (2.0 * (double) q));
    return "Q " + juce::String (q, 2) + afterValue (juce::String (octaves, 2) + " oct");
}

juce::String bandsSuffix (int n)
{
    return n > 1 ? afterValue (juce::String (n) + " bands") : juce::String();
}
} // namespace

//==============================================================================
void EqDisplay::latchWheelGesture (int band, const juce::String& id)
{
    // Another step on the same parameter only renews the idle count, so a run of wheel clicks
    // stays one gesture.
    if (band == latchedBand && id == latchedParamId)
    {
        latchIdleTicks = 12;
        return;
    }
    // There is room to remember one latched gesture, so the previous one has to end before the
    // next begins, or its end would never be sent.
    closeLatch();
    beginGesture (band, id);
    latchedBand = band;
    latchedParamId = id;
    latchIdleTicks = 12;
}

void EqDisplay::closeLatch()
{
    // With nothing latched the band is -1 and no gesture is ended, so callers need not check
    // first.
    if (latchedBand >= 0)
        endGesture (latchedBand, latchedParamId);
    latchedBand = -1;
    latchedParamId = {};
    latchIdleTicks = 0;
}

void EqDisplay::engageDyn (int band)
{
    setParamGestured (band, "dyn_on", 1.0f);
    // The threshold starts from the band's measured level when there is one: -18 dB is used as it
    // is, -70 is raised to -60, and a level of -90 or below leaves the default of -24.
    float threshold = -24.0f;
    if (band >= 0 && band < vellumbrix::kNumBands)
    {
        const float level = processor.eqEngine.bandLevelDb[(size_t) band].load (std::memory_order_relaxed);
        if (level > -90.0f)
            threshold = std::clamp (level, -60.0f, -3.0f);
    }
    setParamGestured (band, "dyn_thr", threshold);
}

float EqDisplay::nudgeBase (int band, int slot, float current) const
{
    // The running value counts only while the parameter still holds what the last nudge left
    // there. After a change from elsewhere, such as an undo, the next nudge starts from the
    // current value.
    const auto& track = nudgeTracks[band][slot];
    return track.valid && track.written == current ? track.running : current;
}

void EqDisplay::writeNudge (int band, const juce::String& id, int slot, float running, bool latched)
{
    if (latched)
    {
        latchWheelGesture (band, id);
        setParam (band, id, running);
    }
    else
    {
        setParamGestured (band, id, running);
    }
    // Keeps the requested value beside the one read back, since the parameter may round. If it
    // stored tenths, two steps of 0.04 from 1.0 would run 1.04 and 1.08, storing 1.0 and then 1.1;
    // starting from the stored value would never leave 1.0.
    if (auto* p = param (band, id))
        nudgeTracks[band][slot] = {running, p->convertFrom0to1 (p->getValue()), true};
}

void EqDisplay::nudgeSelection (int keyCode, bool fine, bool alt)
{
    // Must be a valid band, because it is used as an array index below without a check.
    const int o = primaryBand;
    const int n = multiSelection.countNumberOfSetBits();
    const bool horizontal = keyCode == juce::KeyPress::leftKey || keyCode == juce::KeyPress::rightKey;
    const int direction = keyCode == juce::KeyPress::rightKey || keyCode == juce::KeyPress::upKey ? 1 : -1;

    auto nudgeBand = [&] (int b, bool latched)
    {
        if (horizontal)
        {
            // 24 presses make an octave, or 96 when fine: one normal step up takes 1000 Hz to
            // about 1029 Hz.
            const float step = std::pow (2.0f, (float) direction / (fine ? 96.0f : 24.0f));
            const float f = std::clamp (nudgeBase (b, slotFreq, bandFreq (b)) * step, 20.0f, 40000.0f);
            writeNudge (b, "freq", slotFreq, f, latched);
        }
        else if (alt)
        {
            // The downward factor is 1 / 1.05, so one press up and one down return to the same Q.
            const float factor = direction > 0 ? 1.05f : 0.952381f;
            const float q = std::clamp (nudgeBase (b, slotQ, bandQ (b)) * factor, 0.1f, 18.0f);
            writeNudge (b, "q", slotQ, q, latched);
        }
        else if (isCut (b))
        {
            // A cut has no gain to move, so the vertical keys step its slope and stop at either
            // end of the list.
            const float slope = (float) std::clamp (bandSlope (b) + direction, 0, 6);
            if (latched)
            {
                latchWheelGesture (b, "slope");
                setParam (b, "slope", slope);
            }
            else
                setParamGestured (b, "slope", slope);
        }
        else
        {
            const float step = (fine ? 0.1f : 0.5f) * (float) direction;
            const float g = std::clamp (nudgeBase (b, slotGain, bandGain (b)) + step, -30.0f, 30.0f);
            writeNudge (b, "gain", slotGain, g, latched);
        }
    };

    // A single band can hold the latch over repeated presses. With several, each band would close
    // the one before it, so each write gets its own gesture instead.
    if (n < 2)
        nudgeBand (o, true);
    else
        for (int b = 0; b < vellumbrix::kNumBands; ++b)
            if (multiSelection[b] && bandOn (b))
                nudgeBand (b, false);

    readoutBand = o;
    if (!horizontal && alt)
    {
        readoutValue = {};
        readoutDetail = qDetail (bandQ (o));
    }
    else
    {
        readoutValue = Theme::fmtHz (bandFreq (o));
        readoutDetail = !horizontal && isCut (o) ? afterValue (slopeNames[bandSlope (o)])
                                                 : "  " + Theme::fmtDb (bandGain (o));
    }
    readoutDetail += bandsSuffix (n);
    readoutTicks = 45;
    repaint();
}

void EqDisplay::wheelNudge (int t, float step, bool alt, bool shift)
{
    // A band without a gain has no range to adjust here, so Alt falls through to the Q branch and
    // acts as the fine step there.
    if (alt && carriesGain (t))
    {
        if (!bandDynOn (t))
            engageDyn (t);
        const float current = raw (t, valDynRange);
        // One unit of step is 6 dB, so 0.25 adds 1.5 dB. A range that is not finite counts as 0.
        const float range = std::clamp (
            nudgeBase (t, slotRange, std::isfinite (current) ? current : 0.0f) + 6.0f * step, -24.0f, 24.0f);
        writeNudge (t, "dyn_rng", slotRange, range, true);
        showRangeReadout (t);
    }
    else
    {
        const float k = shift || alt ? 0.5f : 2.0f;
        // The change is proportional and limited to 15 percent per event: a step of 0.05 at the
        // normal rate multiplies Q by 1.1, while 0.5 is held to 1.15.
        const float q = std::clamp (
            nudgeBase (t, slotQ, bandQ (t)) * (1.0f + std::clamp (k * step, -0.15f, 0.15f)), 0.1f, 18.0f);
        writeNudge (t, "q", slotQ, q, true);
        readoutValue = {};
        readoutDetail = qDetail (q);
    }
    readoutBand = t;
    readoutTicks = 45;
    repaint();
}

void EqDisplay::setQReadout (int band, float q)
{
    readoutBand = band;
    readoutValue = {};
    readoutDetail = qDetail (q);
    readoutTicks = 45;
}

//==============================================================================
void EqDisplay::cycleTypeOfSelection (bool backwards)
{
    const int o = primaryBand;
    const int n = multiSelection.countNumberOfSetBits();
    {
        ScopedNamedUndoStep step (processor.apvts, processor.undoManager, "Cycle filter type");
        // Adding 8 keeps the sum from going negative, so stepping back from type 0 gives 7 % 8 =
        // 7, the last type.
        for (int b = 0; b < vellumbrix::kNumBands; ++b)
            if (multiSelection[b] && bandOn (b))
                setParamGestured (b, "type", (float) (((int) bandType (b) + (backwards ? -1 : 1) + 8) % 8));
    }
    readoutBand = o;
    readoutValue = Theme::fmtHz (bandFreq (o));
    readoutDetail = afterValue (typeNames[(int) bandType (o)]) + bandsSuffix (n);
    readoutTicks = 45;
    repaint();
}

void EqDisplay::toggleBypassOfSelection()
{
    // The primary band decides for the whole selection, so a mix of bypassed and active bands ends
    // up in one state instead of each band flipping.
    const float bypass = bandBypassed (primaryBand) ? 0.0f : 1.0f;
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
        if (multiSelection[b] && bandOn (b))
            setParamGestured (b, "byp", bypass);
    repaint();
}

void EqDisplay::deleteSelectedBands()
{
    captureCurveSnapshot();
    {
        const int n = multiSelection.countNumberOfSetBits();
        ScopedNamedUndoStep step (processor.apvts, processor.undoManager,
                                  n > 1 ? "Delete bands" : "Delete band");
        for (int b = 0; b < vellumbrix::kNumBands; ++b)
            if (multiSelection[b] && bandOn (b))
            {
                // Clearing the memo shares the step with the deactivation, so one undo brings back
                // both.
                clearMemoOnDeactivate (b);
                processor.deactivateBand (b);
            }
    }
    // The selection is dropped only now, because the loop above reads it to find the bands to
    // delete.
    selectImpl (-1, false);
    repaint();
}

void EqDisplay::deleteBand (int band)
{
    captureCurveSnapshot();
    {
        // Its own step, as the key makes it: the memo clear must not join an earlier, unrelated one.
        ScopedNamedUndoStep step (processor.apvts, processor.undoManager, "Delete band");
        clearMemoOnDeactivate (band);
        processor.deactivateBand (band);
    }
    // Deleting some other band leaves the current selection alone.
    if (band == primaryBand)
        selectImpl (-1, false);
}

int EqDisplay::addBandAt (float freqHz, float gainDb)
{
    int band = -1;
    {
        ScopedNamedUndoStep step (processor.apvts, processor.undoManager, {});
        band = processor.activateNextBand (freqHz, std::clamp (gainDb, -30.0f, 30.0f));
    }
    // A negative index means no band was activated; the selection then stays as it was and the
    // caller gets the negative value back.
    if (band >= 0)
    {
        selectImpl (band, false);
        nodeAppear[band] = -0.4f;
    }
    return band;
}

void EqDisplay::duplicateBand (int band)
{
    // Frequency and gain are missing because activation already sets them. Bypass is not copied
    // either.
    static const char* const fields[] = {"type",    "slope",   "q",       "chan",    "dyn_on",  "dyn_auto",
                                         "dyn_thr", "dyn_rng", "dyn_atk", "dyn_rel", "sat_drv", "sat_chr"};
    int copy = -1;
    {
        ScopedNamedUndoStep step (processor.apvts, processor.undoManager, "Duplicate band");
        // The copy sits 12 percent higher, 1000 Hz becoming 1120 Hz, so its node does not cover
        // the original, except where the upper limit stops it.
        copy = processor.activateNextBand (std::clamp (1.12f * bandFreq (band), 20.0f, 40000.0f),
                                           bandGain (band));
        if (copy < 0)
            return;
        // Parameters report normalised values while setParamGestured takes plain units, hence the
        // conversion.
        for (const char* field : fields)
            if (auto* source = param (band, field))
                setParamGestured (copy, field, source->convertFrom0to1 (source->getValue()));
    }
    selectImpl (copy, false);
    nodeAppear[copy] = -0.4f;
}

void EqDisplay::setBandGain (int band, float gainDb, const juce::String& stepName)
{
    ScopedNamedUndoStep step (processor.apvts, processor.undoManager, stepName);
    setParamGestured (band, "gain", std::clamp (gainDb, -30.0f, 30.0f));
}

void EqDisplay::toggleDynamics (int band)
{
    setParamGestured (band, "dyn_on", bandDynOn (band) ? 0.0f : 1.0f);
}

void EqDisplay::writeBandField (int band, const juce::String& id, float value)
{
    setParamGestured (band, id, value);
}

void EqDisplay::setFieldValueOfPopup (NodeValueEditor::Field field, float value)
{
    const int b = valueEditorBand;
    // The band may have been switched off while the popup was open, and a value that is not finite
    // must not reach a parameter.
    if (b < 0 || !bandOn (b) || !std::isfinite (value))
        return;
    // A cut carries no gain: a typed gain would only move a value nothing uses.
    if (field == NodeValueEditor::Field::Gain && isCut (b))
        return;
    {
        ScopedNamedUndoStep step (processor.apvts, processor.undoManager, {});
        setParamGestured (b,
                          field == NodeValueEditor::Field::Freq   ? "freq"
                          : field == NodeValueEditor::Field::Gain ? "gain"
                                                                  : "q",
                          value);
    }
    repaint();
}

void EqDisplay::applyCommandToPopupBand (const juce::String& text)
{
    const int b = valueEditorBand;
    if (b < 0 || !bandOn (b))
        return;
    const auto r = NodeValueEditor::parseCommand (text);
    {
        ScopedNamedUndoStep step (processor.apvts, processor.undoManager, {});
        if (r.hasFreq)
            setParamGestured (b, "freq", r.freq);
        // A gain typed for a cut is ignored, while the frequency and Q of the same command still
        // apply.
        if (r.hasGain && !isCut (b))
            setParamGestured (b, "gain", r.gain);
        if (r.hasQ)
            setParamGestured (b, "q", r.q);
    }
    repaint();
}

void EqDisplay::cutResonanceCandidate (int index)
{
    // An index only means something for the analysis it was taken from, so a request made against
    // an older generation is dropped.
    if (static_cast<unsigned> (processor.analyzerGeneration.load()) != analyzer.analyzerGenerationSeen ||
        index < 0 || index >= analyzer.candidateCount)
        return;
    const auto candidate = analyzer.resonanceCandidates[index];
    int band = -1;
    {
        ScopedNamedUndoStep step (processor.apvts, processor.undoManager, "Cut resonance");
        // Cuts 60 percent of the excess, between 2 and 12 dB: an excess of 10 gives -6 dB, 2 gives
        // -2 dB and 30 gives -12 dB.
        band = processor.activateNextBand (candidate.freqHz,
                                           -std::clamp (0.6f * candidate.excessDb, 2.0f, 12.0f));
        if (band >= 0)
        {
            // Type 2 is Bell; with Q 8 the cut stays narrow.
            setParamGestured (band, "type", 2.0f);
            setParamGestured (band, "q", 8.0f);
        }
    }
    if (band >= 0)
    {
        selectImpl (band, false);
        nodeAppear[band] = -0.4f;
        triggerMascotReaction (4);
    }
    // The candidate leaves the list even if no band could be activated. It goes last, after its
    // values have been copied out.
    analyzer.removeCandidate (index);
}

void EqDisplay::undoOrRedo (bool redo)
{
    // The tree records parameter changes from its timer; without this, a nudge made just now would not
    // be in the history yet and the undo would take back the step before it.
    closeLatch();
    // The latch has to be closed by now, so that no nudge gesture is still open while the history
    // moves.
    flushParameterChangesToUndo (processor.apvts);
    if (redo)
        processor.undoManager.redo();
    else
        processor.undoManager.undo();
}
} // namespace vellumbrix::ui
