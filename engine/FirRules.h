#pragma once

#include "engine/BandParameters.h"

namespace vellumbrix
{

// In linear-phase mode a band is carried by the FIR kernels when it is on, not bypassed, routed to both
// channels, mid or side, and has neither dynamics nor saturation; outside that mode no band is. The
// processor, the kernel builder and the canvas all apply this one rule.
bool isFirEligible (const BandParameters& band, bool linearPhaseMode);

// Multiple of 48 kHz a sample rate runs at: rounded, limited to 1 ... 4; 1 for a rate that is not finite
// and positive.
int firRateMultiple (double sampleRate);

// Kernel length for a rate and a "Linear Phase Resolution" index (limited to 0 ... 3): the next power of two
// at or above the rate multiple times the base length of that resolution.
int tapsAtRate (double sampleRate, int resolution);

} // namespace vellumbrix
