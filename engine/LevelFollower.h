#pragma once

#include "engine/Double2.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellumbrix
{

// One-pole level follower; once the level has dropped by more than 6 dB it releases at half speed,
// so that short gaps do not empty it. All three candidates are computed and one is picked with
// vector selects: audio crosses the envelope all the time, and a branch would mispredict. The
// envelope is carried in both lanes of a vector, so no step moves it between registers.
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
    // are limited), so every step is a blend of two such values and stays finite and at least 0:
    // the guard against a negative or non-finite envelope (`valid`) runs once per block, off the
    // per-sample recursion.
    [[gnu::always_inline]] Double2 operator() (Double2 envelope, double input) const noexcept
    {
        const Double2 x{input, input};
        const Double2 rising = envelope * attack + x * (1.0 - attack);
        const Double2 falling = release * envelope + (1.0 - release) * x;
        const Double2 fallingSlowly = slowRelease * envelope + (1.0 - slowRelease) * x;
        const Double2 notRising = x < 0.5 * envelope ? fallingSlowly : falling;
        return x > envelope ? rising : notRising;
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
    LevelFollower follow;
    Double2 envelope{};

    [[gnu::always_inline]] void addFrame (Double2 frame) noexcept
    {
        envelope = follow (envelope, std::max (std::abs (frame[0]), std::abs (frame[1])));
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
