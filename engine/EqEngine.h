#pragma once

#include "engine/EqBand.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace vellumbrix
{

// The minimum-phase equaliser: 24 bands in series with dynamics, saturation and audition.
class EqEngine
{
public:
    // Raw parameter values, bound once by the processor in band field order.
    std::atomic<float>* bandParams[kNumBands][kFieldsPerBand] {};
    std::atomic<float>* proportionalQParam = nullptr;

    // Audio thread -> editor.
    std::array<std::atomic<float>, kNumBands> dynGainDb {};
    std::array<std::atomic<float>, kNumBands> bandLevelDb {};

    // Editor -> audio thread, read once per block.
    std::atomic<int> selectedBand { -1 };
    std::atomic<int> listenBand { -1 };

    // Raised by any thread, taken by the audio thread at the start of the next block.
    std::array<std::atomic<bool>, kNumBands> bandResetRequested {};
};

} // namespace vellumbrix
