#pragma once

#include "engine/EqBand.h"

#include <algorithm>
#include <cmath>

namespace vellumbrix::ui
{
// Level in dB (at least −100) of a cascade of second-order sections at each frequency, evaluated as the
// canvas evaluates every minimum-phase band: at min(f, 0.47 × fs), from the squared section magnitudes
// |b0 + b1 z + b2 z²|² / |1 + a1 z + a2 z²|². They are written in s = sin²(ω/2): a narrow band far below
// the rate (20 Hz at 384 kHz) has a denominator near 1e-16, which the plain cos ω form loses among terms
// near 8, while in s every term that cancels is scaled by s. A section whose denominator vanishes counts
// as 0 dB.
template <typename Frequency>
void cascadeLevelsDb (const vellumbrix::Section* sections, int count, double fs, const Frequency* frequencies,
                      float* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        const double half = 3.14159265358979323846 * std::min ((double) frequencies[i], 0.47 * fs) / fs;
        const double s = std::sin (half) * std::sin (half);
        double power = 1.0;
        for (int k = 0; k < count; ++k)
        {
            const auto& c = sections[k];
            // The two polynomials at z = 1 (DC).
            const double denAtDc = 1.0 + c[4] + c[5], numAtDc = c[0] + c[1] + c[2];
            const double den =
                denAtDc * denAtDc - 4.0 * s * (c[4] * (1.0 + c[5]) + 4.0 * c[5]) + 16.0 * c[5] * s * s;
            if (den <= 1e-30)
                continue;
            const double num = numAtDc * numAtDc - 4.0 * s * (c[1] * (c[0] + c[2]) + 4.0 * c[0] * c[2]) +
                               16.0 * c[0] * c[2] * s * s;
            power *= std::max (num, 0.0) / den;
        }
        const double magnitude = std::sqrt (power);
        out[i] = magnitude > 0.0 ? std::max ((float) (20.0 * std::log10 (magnitude)), -100.0f) : -100.0f;
    }
}
} // namespace vellumbrix::ui
