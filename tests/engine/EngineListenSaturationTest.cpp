/*
 * Checks two parts of the engine through EngineFixture: the audition of a single band, chosen by
 * listenBand, and the saturation inside a band. The audition tests that look at a fade first run
 * the engine on a warm-up block, then change one setting and compare the next block sample by
 * sample against kFade. The harmonic tests go through saturate(), which renders a sine in a fresh
 * engine and fits its harmonics. The last test leaves the engine out and compares the fast tanh
 * with std::tanh.
 */
#include "EngineFixture.h"

#include "engine/FastTanh.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vellumbrix;
using response::kPi;

namespace
{
constexpr double kRate = 48000.0;
// 0.005 x 48000 = 240 samples, the length in which the fades below must be complete.
const int kFade = static_cast<int> (0.005 * kRate);

std::vector<float> constant (long n, float value)
{
    return std::vector<float> (static_cast<size_t> (n), value);
}
} // namespace

TEST (EngineListen, AuditionFadesInWithEqualPowerOver5ms)
{
    // DC far from a 20 kHz audition band: the dry part follows sqrt(1 - mix), mix rising over 5 ms.
    EngineFixture fx (kRate);
    fx.band (2, FilterType::Bell, 20000.0f, 6.0f, 1.0f);
    auto warm = constant (4800, 0.5f), warmR = warm;
    // 100 ms of the same DC first, so the fade measured below starts from a running engine and not
    // from its first block.
    fx.process (warm, warmR);

    fx.engine->listenBand.store (2);
    auto l = constant (960, 0.5f), r = l;
    fx.process (l.data(), r.data(), 960, 960);
    for (int i : {kFade / 4, kFade / 2, 3 * kFade / 4})
    {
        // The first sample already carries one step of the ramp, hence i + 1. At i = 120 the mix
        // is 121 / 240 = 0.504, so the dry part is 0.5 x sqrt (0.496) = 0.352.
        const double mix = static_cast<double> (i + 1) / kFade;
        EXPECT_NEAR (l[static_cast<size_t> (i)], 0.5 * std::sqrt (1.0 - mix), 0.01) << i;
    }
    // Once the dry part is gone only the band-pass output is left, and DC lies far below its band.
    // The 100 extra samples are a margin after the fade.
    for (size_t i = static_cast<size_t> (kFade) + 100; i < l.size(); ++i)
        ASSERT_NEAR (l[i], 0.0f, 0.01f) << i;
}

TEST (EngineListen, AuditionPlaysTheBandSixDecibelsUp)
{
    EngineFixture fx (kRate);
    fx.band (0, FilterType::Bell, 2000.0f, 0.0f, 4.0f);
    fx.engine->listenBand.store (0);
    const Section bp = EqBand::bandPassSection (kRate, 2000.0, 4.0);
    // The audition is two equal band-passes in series, doubled in amplitude (+6.02 dB). The 2 kHz
    // probe checks the level, the 2.5 kHz probe the slope of the pair, which a single section
    // would not match.
    const Section pair[2] = {bp, bp};
    for (double probe : {2000.0, 2500.0})
        EXPECT_NEAR (fx.gainDb (probe, 20000),
                     response::toDb (2.0 * response::cascadeMagnitude (pair, 2, 2.0 * kPi * probe / kRate)),
                     0.01);
}

TEST (EngineListen, BypassingTheListenedBandFadesOutIn5ms)
{
    EngineFixture fx (kRate);
    fx.band (0, FilterType::Bell, 1000.0f, 0.0f, 1.0f);
    fx.engine->listenBand.store (0);
    auto warm = sine (300.0, kRate, 4800), warmR = warm;
    fx.process (warm, warmR);

    fx.set (0, fieldBypass, 1.0f);
    auto l = sine (300.0, kRate, 960), r = l;
    const auto in = l;
    fx.process (l.data(), r.data(), 960, 960);
    // Ten samples into the fade the audition must still be heard; without this check an instant
    // switch to dry would pass as well.
    EXPECT_NE (l[10], in[10]);
    // Exact equality: from sample 240 on, the bypassed band may not leave even a rounding error in
    // the dry signal.
    for (size_t i = static_cast<size_t> (kFade); i < l.size(); ++i)
        ASSERT_EQ (l[i], in[i]) << i;
}

TEST (EngineListen, SideAuditionOfAMonoBlockIsSilent)
{
    EngineFixture fx (kRate);
    fx.band (0, FilterType::Bell, 1000.0f, 0.0f, 1.0f, 0, ChannelMode::Side);
    fx.engine->listenBand.store (0);
    auto l = sine (1000.0, kRate, 4800);
    // The null right channel makes this a mono block, which has no side signal to play.
    fx.process (l.data(), nullptr, 4800);
    for (size_t i = static_cast<size_t> (kFade); i < l.size(); ++i)
        ASSERT_EQ (l[i], 0.0f);
}

namespace
{
// Harmonic amplitudes relative to the fundamental, of a 0 dB bell with saturation on a 1 kHz sine.
struct Harmonics
{
    double residual = 0.0; // rms of output minus input, relative to the input's amplitude
    double second = 0.0, third = 0.0;
};

// Each call builds its own engine, so no filter state or drive glide carries over from one
// measurement to the next.
Harmonics saturate (float drive, float character, double amplitude = 0.5)
{
    EngineFixture fx (kRate);
    fx.band (0, FilterType::Bell, 1000.0f, 0.0f, 1.0f);
    fx.set (0, fieldSatDrive, drive);
    fx.set (0, fieldSatCharacter, character);
    const long n = 48000;
    auto l = sine (1000.0, kRate, n, amplitude), r = l;
    const auto in = l;
    fx.process (l, r);
    Harmonics h;
    // Only the second half is measured, after the start has settled. Its 24000 samples hold 500
    // whole cycles of 1 kHz, so the fits at 1, 2 and 3 kHz do not leak into each other.
    const long start = n / 2, count = n / 2;
    double sum = 0.0;
    for (long i = start; i < n; ++i)
        sum += std::pow (static_cast<double> (l[static_cast<size_t> (i)] - in[static_cast<size_t> (i)]), 2.0);
    // This is an rms over a peak amplitude: a difference as large as the input sine itself would
    // read 0.707, not 1.
    h.residual = std::sqrt (sum / static_cast<double> (count)) / amplitude;
    const double w = 2.0 * kPi * 1000.0 / kRate;
    const double fundamental = response::fitAmplitude (l.data(), start, count, w);
    h.second = response::fitAmplitude (l.data(), start, count, 2.0 * w) / fundamental;
    h.third = response::fitAmplitude (l.data(), start, count, 3.0 * w) / fundamental;
    return h;
}
} // namespace

TEST (EngineSaturation, LevelFollowsTheDrive)
{
    EXPECT_LT (saturate (0.0f, 0.5f).residual, 1e-6);
    const double light = saturate (0.1f, 0.5f).third, heavy = saturate (1.0f, 0.5f).third;
    EXPECT_GT (light, 1e-4);
    EXPECT_GT (heavy, 2.0 * light);
}

TEST (EngineSaturation, CharacterAddsEvenHarmonics)
{
    // Character 0 is a symmetric tanh (odd harmonics only); character 1 softens the negative half.
    const auto symmetric = saturate (1.0f, 0.0f), asymmetric = saturate (1.0f, 1.0f);
    EXPECT_GT (symmetric.third, 1e-3);
    EXPECT_LT (symmetric.second, 1e-5);
    EXPECT_GT (asymmetric.second, 1e-3);
}

TEST (EngineSaturation, PathIsClearedAndSilentOnceDriveReturnsToZero)
{
    // Against a band that never saturated: once the drive has glided back to 0 the outputs are equal.
    EngineFixture driven (kRate), plain (kRate);
    // Both engines get the same bell and differ in the drive alone, so a difference in the output
    // can come from nothing but saturation.
    for (auto* fx : {&driven, &plain})
        fx->band (0, FilterType::Bell, 1000.0f, 4.0f, 1.0f);
    driven.set (0, fieldSatDrive, 1.0f);

    auto l = sine (1000.0, kRate, 9600), r = l, pl = l, pr = l;
    driven.process (l, r);
    plain.process (pl, pr);
    EXPECT_TRUE (driven.engine->getBand (0).isSaturating());
    // The paths must differ here, or the equality at the end would prove nothing.
    EXPECT_NE (l, pl);

    driven.set (0, fieldSatDrive, 0.0f);
    l = sine (1000.0, kRate, 48000), r = l, pl = l, pr = l;
    driven.process (l, r);
    plain.process (pl, pr);
    EXPECT_FALSE (driven.engine->getBand (0).isSaturating());
    // The last 100 ms of a second are compared bit for bit, so the drive has to arrive at exactly
    // 0; merely coming close to it would not be enough.
    EXPECT_EQ (std::vector<float> (l.end() - 4800, l.end()), std::vector<float> (pl.end() - 4800, pl.end()));
}

TEST (EngineSaturation, FastTanhIsAccurateToFloatRounding)
{
    // Floats on a fine grid over [-30, 30], with the odd symmetry across the lanes, then tiny values
    // down to where float stops being normal.
    double worst = 0.0;
    for (double v = -30.0; v <= 30.0; v += 1.37e-4)
    {
        const auto f = static_cast<float> (v);
        // The relative error below would divide by tanh (0) = 0.
        if (f == 0.0f)
            continue;
        TanhPair<Single8> t;
        fastTanhPair (Single8{f, -f, f, -f, f, -f, f, -f}, t);
        // The reference takes the rounded float, not v, so the rounding of the argument does not
        // count as an error of the function.
        const auto x = static_cast<double> (f);
        worst = std::max (worst, std::abs (static_cast<double> (t.full[0]) / std::tanh (x) - 1.0));
        worst = std::max (worst, std::abs (static_cast<double> (t.half[0]) / std::tanh (x / 2.0) - 1.0));
        ASSERT_EQ (t.full[1], -t.full[0]);
        ASSERT_EQ (t.half[7], -t.half[0]);
    }
    // Steps by a constant factor, which covers all magnitudes from just above the smallest normal
    // float (about 1.18e-38) up to 1.
    for (float v = 2e-38f; v < 1.0f; v *= 1.7f)
        worst = std::max (worst,
                          std::abs (static_cast<double> (fastTanh (v)) / std::tanh (static_cast<double> (v)) - 1.0));
    EXPECT_LT (worst, 1e-6);
    EXPECT_EQ (fastTanh (1000.0f), 1.0f);
    EXPECT_EQ (fastTanh (-1000.0f), -1.0f);
    EXPECT_EQ (fastTanh (0.0f), 0.0f);
    // An infinite input must give the limit and not a NaN.
    EXPECT_EQ (fastTanh (std::numeric_limits<float>::infinity()), 1.0f);
}
