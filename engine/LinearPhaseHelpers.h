/*
 * Replaces unusable sample rates with a default, measures kernels and converts slot states for the
 * atomics.
 */
#pragma once

// Small rules the linear-phase engine's source files share.

#include "engine/LinearPhaseEngine.h"

#include <cmath>

namespace vellumbrix::linearphase
{

constexpr int slotValue (LinearPhaseEngine::SlotState s)
{
    return static_cast<int> (s);
}

inline double sanitisedRate (double sampleRate)
{
    return std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
}

// A buffer without channels counts as empty, whatever sample count it reports.
inline int kernelLength (const juce::AudioBuffer<float>& kernel)
{
    return kernel.getNumChannels() > 0 ? kernel.getNumSamples() : 0;
}

} // namespace vellumbrix::linearphase
