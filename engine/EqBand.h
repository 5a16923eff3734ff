#pragma once

#include "engine/BandParameters.h"

#include <array>

namespace vellumbrix
{

// One second-order section {b0, b1, b2, a0 = 1, a1, a2}. Held in double precision: single-precision
// sections drift far from their design at high processing rates and low frequencies.
using Section = std::array<double, 6>;

// State of one minimum-phase band between audio blocks, and the band filter design shared by the
// engine, the linear-phase kernel designer and the curve display.
class EqBand
{
public:
    static constexpr int kMaxSections = 8;
    static constexpr int kStagesForSlope[kNumSlopes] = { 1, 2, 3, 4, 6, 8, 8 };

    // Fills `sections` from index 0 with the band's cascade and sets `count` (1 to 8).
    static void buildCascade (FilterType type, double sampleRate, float freqHz, float q, float gainDb, int slope,
                              Section (&sections)[kMaxSections], int& count);
    static Section matchedBell (double sampleRate, float freqHz, float q, float gainDb);
    static Section matchedShelf (double sampleRate, float freqHz, float q, float gainDb, bool high);

    // Bilinear band pass, 0 dB at its centre; the detector, saturation and listen filters use it.
    static Section bandPassSection (double sampleRate, double freqHz, double q);
};

} // namespace vellumbrix
