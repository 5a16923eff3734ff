#pragma once

#include "engine/EqBand.h"

#include <algorithm>
#include <cmath>

namespace vellumbrix::ui
{
// Level in dB (at least −100) of a cascade of second-order sections at each frequency, evaluated as the
// canvas evaluates every minimum-phase band: at min(f, 0.47 × fs), from the squared section magnitudes
// |b0 + b1 z + b2 z²|² / |1 + a1 z + a2 z²|², which need only cos ω and cos 2ω. A section whose
// denominator vanishes counts as 0 dB.
template <typename Frequency>
void cascadeLevelsDb (const vellumbrix::Section* sections, int count, double fs, const Frequency* frequencies,
                      float* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 2.0 * 3.14159265358979323846 * std::min ((double) frequencies[i], 0.47 * fs) / fs;
        const double c1 = std::cos (w), c2 = std::cos (2.0 * w);
        double power = 1.0;
        for (int k = 0; k < count; ++k)
        {
            const auto& s = sections[k];
            const double den = 1.0 + s[4] * s[4] + s[5] * s[5] + 2.0 * (s[4] + s[4] * s[5]) * c1 + 2.0 * s[5] * c2;
            if (den <= 1e-18)
                continue;
            const double num = s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + 2.0 * (s[0] * s[1] + s[1] * s[2]) * c1
                               + 2.0 * s[0] * s[2] * c2;
            power *= std::max (num, 0.0) / den;
        }
        const double magnitude = std::sqrt (power);
        out[i] = magnitude > 0.0 ? std::max ((float) (20.0 * std::log10 (magnitude)), -100.0f) : -100.0f;
    }
}
} // namespace vellumbrix::ui
