#pragma once

#include <juce_core/juce_core.h>

namespace vellumbrix::ui
{
// The one line of help under the board: what the pointer and the keys can do right now. A pure function
// of the canvas's state, so every state has exactly one text.
struct HintState
{
    enum class Mode
    {
        normal,
        draw,
        free
    };

    Mode mode = Mode::normal;
    bool listening = false, draggingRange = false, draggingQ = false, draggingNode = false;
    bool noteSnap = false;
    int hoverDynHandle = -1, hoverBand = -1, hoverSkirt = -1;
    int hoverResonance = -1, candidateCount = 0;
    float hoveredExcessDb = 0.0f; // of the hovered resonance candidate
    int primaryBand = -1;
    bool slopeKeysApply = false;   // the primary band or a selected band that is on is a cut
    bool brickwallWarning = false; // a brickwall cut in minimum-phase mode
    bool nyquistWarning = false;   // a linear-phase cut at or above half the sample rate
};

juce::String composeHint (const HintState& state);

// The gain a click on a resonance mark cuts with: −clamp(0.6 × excess, 2, 12) dB.
float resonanceCutGainDb (float excessDb);
} // namespace vellumbrix::ui
