/*
 * Gathers the canvas's interaction state into one HintState, passes it through composeHint and
 * hands the result to the onHintChanged callback. Mode, drag and hover values are copied as they
 * stand. The slope and warning fields are worked out here from the primary band, so they keep
 * their defaults while no valid band is primary.
 */
#include "ui/canvas/ContextHints.h"
#include "ui/canvas/EqDisplay.h"

#include "processor/PluginProcessor.h"

namespace vellumbrix::ui
{
void EqDisplay::updateHint()
{
    if (!onHintChanged)
        return;

    HintState s;
    s.mode = interactionMode == InteractionMode::Draw   ? HintState::Mode::draw
             : interactionMode == InteractionMode::Free ? HintState::Mode::free
                                                        : HintState::Mode::normal;
    s.listening = listening;
    s.draggingRange = draggingRange;
    s.draggingQ = draggingQ;
    s.draggingNode = draggingNode;
    s.noteSnap = noteSnap;
    s.hoverDynHandle = hoverDynHandle;
    s.hoverBand = hoverBand;
    s.hoverSkirt = hoverSkirt;
    s.hoverResonance = analyzer.hoverResonance;
    s.candidateCount = analyzer.candidateCount;
    // The index is checked against the current count before it is used; otherwise hoveredExcessDb
    // keeps its default.
    if (s.hoverResonance >= 0 && s.hoverResonance < s.candidateCount)
        s.hoveredExcessDb = analyzer.resonanceCandidates[s.hoverResonance].excessDb;

    s.primaryBand = primaryBand;
    if (primaryBand >= 0 && primaryBand < vellumbrix::kNumBands)
    {
        s.slopeKeysApply = isCut (primaryBand);
        // One enabled cut band in the multi-selection is enough, and the loop stops there.
        for (int b = 0; b <= multiSelection.getHighestBit() && !s.slopeKeysApply; ++b)
            s.slopeKeysApply = multiSelection[b] && bandOn (b) && isCut (b);

        // A missing slope never warns.
        const bool brickwall = bandValues[primaryBand][valSlope] != nullptr && bandSlope (primaryBand) == 6;
        s.brickwallWarning = brickwall && isCut (primaryBand) && !readsAbove (phaseModeParam, 0.5f);
        const double rate = processor.sampleRate.load (std::memory_order_relaxed);
        // While the rate is still 0, 24000 Hz stands in, the Nyquist frequency of 48 kHz.
        const double nyquist = rate > 0.0 ? 0.5 * rate : 24000.0;
        s.nyquistWarning = isBandFir (primaryBand) && isCut (primaryBand) && (double) bandFreq (primaryBand) >= nyquist;
    }
    onHintChanged (composeHint (s));
}
} // namespace vellumbrix::ui
