#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <random>

using namespace vellumbrix;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480; // 10 ms: ten periods of 1 kHz, so every block ends at the same phase

float dynGain (EngineFixture& fx, int band = 0)
{
    return fx.engine->dynGainDb[static_cast<size_t> (band)].load();
}

// Runs `seconds` of a sum of sines (frequency, amplitude) through the engine.
void play (EngineFixture& fx, std::initializer_list<std::pair<double, double>> tones, double seconds,
           int blockSize = kBlock)
{
    const long n = static_cast<long> (seconds * kRate);
    std::vector<float> l (static_cast<size_t> (n), 0.0f);
    for (const auto& [freq, amplitude] : tones)
    {
        const auto s = sine (freq, kRate, n, amplitude);
        for (size_t i = 0; i < l.size(); ++i)
            l[i] += s[i];
    }
    auto r = l;
    fx.process (l.data(), r.data(), n, blockSize);
}

EngineFixture& manualDynamics (EngineFixture& fx, float range, float attackMs, float releaseMs)
{
    fx.band (0, FilterType::Bell, 1000.0f, 0.0f, 1.0f);
    fx.set (0, fieldDynOn, 1.0f);
    fx.set (0, fieldDynAuto, 0.0f);
    fx.set (0, fieldDynRange, range);
    fx.set (0, fieldDynAttack, attackMs);
    fx.set (0, fieldDynRelease, releaseMs);
    return fx;
}
} // namespace

TEST (EngineDynamics, StaticCurveWithSoftKnee)
{
    // (range, band level minus threshold, settled gain). Inside the knee a cut never boosts and a
    // boost never cuts (the plain knee formula gives +0.11 and -0.11 dB for the last two).
    struct Case
    {
        float range;
        double over;
        double expected;
    };
    const Case cases[] = {
        {-6.0f, 10.0, -6.0}, {-6.0f, 2.0, -2.0 * (5.0 / 6.0) * (5.0 / 6.0)},
        {-12.0f, 4.0, -4.0}, {4.0f, -2.0, 2.0 * (5.0 / 6.0) * (5.0 / 6.0)},
        {4.0f, -10.0, 4.0},  {-6.0f, -1.0, 0.0},
        {4.0f, 1.0, 0.0},
    };
    for (const auto& c : cases)
    {
        EngineFixture fx (kRate);
        manualDynamics (fx, c.range, 50.0f, 500.0f);
        fx.set (0, fieldDynThreshold, c.range <= 0.0f ? 50.0f : -150.0f); // no gain yet
        play (fx, {{1000.0, 0.3}}, 1.0);
        const float level = fx.engine->bandLevelDb[0].load();
        fx.set (0, fieldDynThreshold, level - static_cast<float> (c.over));
        play (fx, {{1000.0, 0.3}}, 4.0);
        EXPECT_NEAR (dynGain (fx), c.expected, 0.02) << "range " << c.range << ", over " << c.over;
        if (c.expected == 0.0)
        {
            EXPECT_EQ (dynGain (fx), 0.0f);
        }
    }
}

TEST (EngineDynamics, DynamicGainShapesTheBand)
{
    EngineFixture fx (kRate);
    manualDynamics (fx, -6.0f, 5.0f, 100.0f);
    fx.set (0, fieldDynThreshold, -60.0f);
    play (fx, {{1000.0, 0.3}}, 1.0);
    ASSERT_NEAR (dynGain (fx), -6.0, 0.01);
    EXPECT_NEAR (fx.gainDb (1000.0, 4800), -6.0, 0.05);
}

TEST (EngineDynamics, AttackAndReleaseTimesScaleTheBallistics)
{
    // Time for the gain to go half way after the tone starts, and half way back after it stops.
    const auto halfTimes = [] (float attackMs, float releaseMs)
    {
        EngineFixture fx (kRate);
        manualDynamics (fx, -6.0f, attackMs, releaseMs);
        fx.set (0, fieldDynThreshold, -60.0f);
        int attackBlocks = 0, releaseBlocks = 0;
        while (dynGain (fx) > -3.0f && attackBlocks < 10000)
        {
            play (fx, {{1000.0, 0.3}}, 0.001, 48);
            ++attackBlocks;
        }
        play (fx, {{1000.0, 0.3}}, 2.0);
        while (dynGain (fx) < -3.0f && releaseBlocks < 10000)
        {
            play (fx, {}, 0.001, 48);
            ++releaseBlocks;
        }
        return std::pair<double, double>{attackBlocks, releaseBlocks};
    };
    const auto fast = halfTimes (10.0f, 100.0f);
    const auto slow = halfTimes (40.0f, 400.0f);
    EXPECT_GE (fast.first, 1.0);
    EXPECT_LT (fast.first, fast.second);
    EXPECT_NEAR (slow.first / fast.first, 4.0, 1.5);
    EXPECT_NEAR (slow.second / fast.second, 4.0, 1.5);
}

TEST (EngineDynamics, AutomaticReferenceIsLearnedTrackedAndForgotten)
{
    // The band sits about 14 dB under the programme: that level is learned (and tracked down from the
    // first block's reading) and not cut. When the band rises 8 dB above it, it is cut to the range.
    // Once the programme has been under -70 dB for more than 3 s (it takes about 1 s of silence to
    // decay there) the reference is learned afresh; after a shorter silence it is remembered.
    for (double silence : {1.5, 4.5})
    {
        EngineFixture fx (kRate);
        fx.band (0, FilterType::Bell, 1000.0f, 0.0f, 1.0f);
        fx.set (0, fieldDynOn, 1.0f);
        fx.set (0, fieldDynRange, -3.0f);

        play (fx, {{100.0, 0.5}, {1000.0, 0.1}}, 6.0);
        EXPECT_NEAR (dynGain (fx), 0.0, 0.01);
        play (fx, {{100.0, 0.5}, {1000.0, 0.5}}, 1.0);
        EXPECT_NEAR (dynGain (fx), -3.0, 0.05);

        // Below -70 dB of programme the gain releases to 0.
        play (fx, {}, silence);
        EXPECT_NEAR (dynGain (fx), 0.0, 0.2) << silence;

        play (fx, {{100.0, 0.5}, {1000.0, 0.5}}, 0.5);
        if (silence > 4.0)
            EXPECT_GT (dynGain (fx), -1.0) << "the loud band is the new reference";
        else
            EXPECT_LT (dynGain (fx), -2.5) << "the quiet reference is remembered";
    }
}

TEST (EngineDynamics, SelectedBandMetersWithoutDynamics)
{
    EngineFixture fx (kRate);
    fx.band (0, FilterType::Bell, 1000.0f, 0.0f, 1.0f);
    fx.band (1, FilterType::Bell, 3000.0f, 0.0f, 1.0f);
    // A stretch with nothing to meter first: the selection alone must start the meter.
    play (fx, {{1000.0, 0.5}}, 0.3);
    EXPECT_EQ (fx.engine->bandLevelDb[0].load(), -120.0f);
    fx.engine->selectedBand.store (0);
    play (fx, {{1000.0, 0.5}}, 0.5);
    const float level = fx.engine->bandLevelDb[0].load();
    EXPECT_NEAR (level, -6.0, 1.5);
    EXPECT_EQ (dynGain (fx), 0.0f);
    EXPECT_EQ (fx.engine->bandLevelDb[1].load(), -120.0f); // its detector never ran

    // Deselected, the band keeps its last reading.
    fx.engine->selectedBand.store (-1);
    play (fx, {}, 0.5);
    EXPECT_EQ (fx.engine->bandLevelDb[0].load(), level);
}

TEST (EngineDynamics, ProgrammeLevelIsTheSameWhereverItIsFollowed)
{
    // The programme level is followed up front in a block where a band reads it, and otherwise
    // alongside the filters (or before them when the chain is not a bare pipeline). Engine `early`
    // has its selected band read it from the start; in engine `late` nothing reads it until a band's
    // automatic dynamics switch on. From then on both must match bit for bit, and so must every
    // sample before.
    struct Case
    {
        const char* name;
        bool stereo;
        bool saturate; // takes the chain off the pipeline
        int blockSize; // 700 spans pipeline chunks
    };
    const Case cases[] = {
        {"pipeline", true, false, 64},
        {"pipeline, long blocks", true, false, 700},
        {"pipeline, single frames", true, false, 1},
        {"saturating chain", true, true, 64},
        {"mono", false, false, 64},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const long n = 24000, switchOn = 12000;
        std::vector<float> left (static_cast<size_t> (n)), right (static_cast<size_t> (n));
        std::minstd_rand random (11);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (long i = 0; i < n; ++i)
        {
            // Bursts and gaps, so that the envelope rises, falls and falls slowly.
            const float burst = (i / 1500) % 3 == 0 ? 0.02f : 0.5f;
            left[static_cast<size_t> (i)] = burst * noise (random);
            right[static_cast<size_t> (i)] = 0.3f * burst * noise (random);
        }

        EngineFixture early (kRate), late (kRate);
        for (auto* fx : {&early, &late})
        {
            for (int b = 0; b < 8; ++b)
                fx->band (b, FilterType::Bell, 60.0f * static_cast<float> (1 << b), b % 2 == 0 ? 6.0f : -6.0f,
                          1.0f);
            if (c.saturate)
                fx->set (2, fieldSatDrive, 0.5f);
        }
        early.engine->selectedBand.store (3);

        auto earlyLeft = left, earlyRight = right, lateLeft = left, lateRight = right;
        float* const earlyR = c.stereo ? earlyRight.data() : nullptr;
        float* const lateR = c.stereo ? lateRight.data() : nullptr;
        const int block = c.blockSize;
        early.process (earlyLeft.data(), earlyR, switchOn, block);
        late.process (lateLeft.data(), lateR, switchOn, block);
        for (auto* fx : {&early, &late})
            fx->set (5, fieldDynOn, 1.0f);
        early.process (earlyLeft.data() + switchOn, earlyR != nullptr ? earlyR + switchOn : nullptr,
                       n - switchOn, block);
        late.process (lateLeft.data() + switchOn, lateR != nullptr ? lateR + switchOn : nullptr, n - switchOn,
                      block);

        EXPECT_NE (dynGain (late, 5), 0.0f);
        EXPECT_EQ (dynGain (late, 5), dynGain (early, 5));
        EXPECT_TRUE (earlyLeft == lateLeft);
        EXPECT_TRUE (earlyRight == lateRight);
    }
}

// Selecting a band only meters it. A band switched on after a quiet stretch starts afresh at once,
// not when it is selected later.
TEST (EngineDynamics, SelectingABandNeverChangesTheSound)
{
    std::vector<float> outputs[2];
    for (int selects = 0; selects < 2; ++selects)
    {
        EngineFixture fx (kRate);
        fx.band (0, FilterType::Bell, 1000.0f, 4.0f, 1.0f);
        auto l = sine (700.0, kRate, 48000, 0.3);
        auto r = sine (2900.0, kRate, 48000, 0.3);
        fx.process (l.data(), r.data(), 14400, kBlock);
        fx.band (1, FilterType::Bell, 3000.0f, 6.0f, 1.0f);
        fx.process (l.data() + 14400, r.data() + 14400, 9600, kBlock);
        if (selects == 1)
            fx.engine->selectedBand.store (1);
        fx.process (l.data() + 24000, r.data() + 24000, 24000, kBlock);
        outputs[selects] = r;
    }
    EXPECT_EQ (outputs[0], outputs[1]);
}
