#pragma once

#include "engine/Double2.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellumbrix
{
// A follower's envelope in dB, with silence at -100 dB.
inline double levelDb (double envelope) noexcept
{
    return std::max (-100.0, 20.0 * std::log10 (envelope + 1e-6));
}

// One-pole level follower; once the level has dropped by more than 6 dB it releases at half speed,
// so that short gaps do not empty it. The factor is picked with vector selects (audio crosses the
// envelope all the time, and a branch would mispredict) and the step is one multiply and two adds,
// x + factor * (envelope - x): it runs alongside the filters, whose adds it shares. The envelope is
// carried in both lanes of a vector, so no step moves it between registers.
struct LevelFollower
{
    double attack = 0.0, release = 0.0, slowRelease = 0.0;

    LevelFollower() = default;
    LevelFollower (double attackSamples, double releaseSamples) noexcept
        : attack (std::exp (-1.0 / std::max (1.0, attackSamples))),
          release (std::exp (-1.0 / std::max (1.0, releaseSamples))), slowRelease (std::sqrt (release))
    {
    }

    // Inputs are finite and at least 0 (non-finite samples never get this far and detector readings
    // are limited), and every step lies between the envelope and the input, so the envelope stays
    // finite and at least 0: the guard against a negative or non-finite one (`valid`) runs once per
    // block, off the per-sample recursion.
    [[gnu::always_inline]] Double2 operator() (Double2 envelope, double input) const noexcept
    {
        return (*this) (envelope, Double2{input, input});
    }

    // The same step with the input already in both lanes.
    [[gnu::always_inline]] Double2 operator() (Double2 envelope, Double2 x) const noexcept
    {
        const Double2 falling = x + x < envelope ? Double2{slowRelease, slowRelease} : Double2{release, release};
        const Double2 factor = x > envelope ? Double2{attack, attack} : falling;
        return x + factor * (envelope - x);
    }

    static double valid (double envelope) noexcept
    {
        return envelope >= 0.0 && envelope <= std::numeric_limits<double>::max() ? envelope : 0.0;
    }
};

// The wide-band programme level: the louder channel's magnitude, followed frame by frame. Either
// over a block of channels at once or one stereo frame at a time alongside other work; both give
// the same envelope.
struct ProgrammeLevel
{
    static constexpr Int2 kMagnitudeBits{0x7fffffffffffffffLL, 0x7fffffffffffffffLL};

    LevelFollower follow;
    Double2 envelope{};

    // The louder magnitude lands in both lanes without leaving the vector registers.
    [[gnu::always_inline]] void addFrame (Double2 frame) noexcept
    {
        const Double2 magnitude = reinterpret_cast<Double2> (reinterpret_cast<Int2> (frame) & kMagnitudeBits);
        const Double2 swapped = __builtin_shufflevector (magnitude, magnitude, 1, 0);
        envelope = follow (envelope, magnitude > swapped ? magnitude : swapped);
    }

    // `right` may be null (mono).
    [[gnu::always_inline]] void addBlock (const float* left, const float* right, int n) noexcept
    {
        Double2 env = envelope;
        if (right != nullptr)
            for (int i = 0; i < n; ++i)
                env = follow (env, std::max (std::abs (static_cast<double> (left[i])),
                                             std::abs (static_cast<double> (right[i]))));
        else
            for (int i = 0; i < n; ++i)
                env = follow (env, std::abs (static_cast<double> (left[i])));
        envelope = env;
    }
};

} // namespace vellumbrix
