#include "EngineFixture.h"

#include <gtest/gtest.h>

using namespace vellumbrix;
using response::kPi;

namespace
{
constexpr double kRates[] = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 768000.0};

struct BandCase
{
    FilterType type;
    float freq, gain, q;
    int slope;
};

// The band's own design at `freq`, and the samples its slowest pole needs to settle.
double designDb (const BandCase& c, double rate, double freq, long& settle)
{
    Section s[EqBand::kMaxSections];
    int count = 0;
    EqBand::buildCascade (c.type, rate, c.freq, c.q, c.gain, c.slope, s, count);
    settle = response::settleSamples (s, count, 1e-4);
    return response::toDb (response::cascadeMagnitude (s, count, 2.0 * kPi * freq / rate));
}
} // namespace

// Every type through the engine at every processing rate measures its design within 0.05 dB,
// down to 20 Hz at 768 kHz (a 192 kHz host at 4x oversampling).
TEST (EngineResponse, EveryTypeMeasuresItsDesignAtEveryRate)
{
    const BandCase cases[] = {
        {FilterType::Bell, 20.0f, 12.0f, 18.0f, 0},    {FilterType::Bell, 20.0f, -30.0f, 1.0f, 0},
        {FilterType::LowShelf, 20.0f, 12.0f, 0.7f, 0}, {FilterType::HighShelf, 20.0f, -12.0f, 0.7f, 0},
        {FilterType::LowCut, 20.0f, 0.0f, 0.7071f, 5}, {FilterType::HighCut, 20.0f, 0.0f, 1.0f, 3},
        {FilterType::Notch, 20.0f, 0.0f, 2.0f, 0},     {FilterType::BandPass, 20.0f, 0.0f, 2.0f, 0},
        {FilterType::Tilt, 20.0f, 6.0f, 1.0f, 0},      {FilterType::Bell, 6000.0f, -24.0f, 3.0f, 0},
    };
    for (double rate : kRates)
        for (const auto& c : cases)
        {
            // At the band frequency and an octave above; the notch off its (infinitely deep) centre.
            const auto f = static_cast<double> (c.freq);
            const double probes[] = {c.type == FilterType::Notch ? 1.2 * f : f, 2.0 * f};
            for (double probe : probes)
            {
                EngineFixture fx (rate);
                fx.band (0, c.type, c.freq, c.gain, c.q, c.slope);
                long settle = 0;
                const double expected = designDb (c, rate, probe, settle);
                EXPECT_NEAR (fx.gainDb (probe, settle), expected, 0.05)
                    << "type " << static_cast<int> (c.type) << " at " << c.freq << " Hz, probe " << probe
                    << " Hz, " << rate << " Hz";
            }
        }
}

TEST (EngineResponse, HighQLowBellKeepsItsGainAtHighRates)
{
    // A +12 dB, Q 18 bell at 20 Hz: single-precision sections read about -3.35 dB here at 192 kHz.
    for (double rate : {192000.0, 768000.0})
    {
        EngineFixture fx (rate);
        fx.band (0, FilterType::Bell, 20.0f, 12.0f, 18.0f);
        long settle = 0;
        designDb ({FilterType::Bell, 20.0f, 12.0f, 18.0f, 0}, rate, 20.0, settle);
        EXPECT_NEAR (fx.gainDb (20.0, settle), 12.0, 0.05) << rate;
    }
}

TEST (EngineResponse, BandsInSeriesAddUp)
{
    EngineFixture fx (48000.0);
    fx.band (0, FilterType::Bell, 1000.0f, 6.0f, 1.0f);
    fx.band (5, FilterType::Bell, 1000.0f, 3.0f, 1.0f);
    fx.band (23, FilterType::LowShelf, 1000.0f, -4.0f, 0.7f);
    EXPECT_NEAR (fx.gainDb (1000.0, 20000), 6.0 + 3.0 - 2.0, 0.02);
}

TEST (EngineResponse, ListenBandPassReadsItsDesignAtEveryRate)
{
    // The audition of a 20 Hz band: two 0 dB band-passes in series, played 6 dB up.
    for (double rate : kRates)
    {
        const Section bp = EqBand::bandPassSection (rate, 20.0, 1.0);
        const Section pair[2] = {bp, bp};
        const long settle = response::settleSamples (pair, 2, 1e-4);
        for (double probe : {20.0, 40.0})
        {
            const double expected =
                response::toDb (2.0 * response::cascadeMagnitude (pair, 2, 2.0 * kPi * probe / rate));
            EngineFixture fresh (rate);
            fresh.band (3, FilterType::Bell, 20.0f, 0.0f, 1.0f);
            fresh.engine->listenBand.store (3);
            EXPECT_NEAR (fresh.gainDb (probe, settle), expected, 0.05) << rate << " Hz, probe " << probe;
        }
    }
}

TEST (EngineResponse, EveryCutSlopeMeasuresItsDesign)
{
    for (double rate : { 48000.0, 768000.0 })
        for (FilterType type : { FilterType::LowCut, FilterType::HighCut })
            for (int slope = 0; slope < kNumSlopes; ++slope)
            {
                const BandCase c { type, 1000.0f, 0.0f, 1.5f, slope };
                for (double probe : { 500.0, 1000.0, 2000.0 })
                {
                    EngineFixture fx (rate);
                    fx.band (0, c.type, c.freq, c.gain, c.q, c.slope);
                    long settle = 0;
                    const double expected = designDb (c, rate, probe, settle);
                    // Deep in the stop band the float samples' own rounding sets the floor.
                    const double tolerance = expected > -80.0 ? 0.05 : 0.5;
                    EXPECT_NEAR (fx.gainDb (probe, settle), expected, tolerance)
                        << "type " << static_cast<int> (type) << ", slope " << slope << ", probe " << probe << " Hz, "
                        << rate << " Hz";
                }
            }
}

TEST (EngineResponse, DetectorReadsTheSameLevelAtEveryRate)
{
    // The band level of a 20 Hz tone, averaged over a second of blocks, does not depend on the
    // processing rate (single-precision detectors drift by several dB at the top rates).
    const auto meanLevel = [] (double rate)
    {
        EngineFixture fx (rate);
        fx.band (0, FilterType::Bell, 20.0f, 0.0f, 1.0f);
        fx.engine->selectedBand.store (0);
        const int block = static_cast<int> (rate / 100.0); // 10 ms
        auto l = sine (20.0, rate, static_cast<long> (2.0 * rate), 0.5), r = l;
        double sum = 0.0;
        int count = 0;
        for (long start = 0; start + block <= static_cast<long> (l.size()); start += block)
        {
            fx.process (l.data() + start, r.data() + start, block, block);
            if (start >= static_cast<long> (rate))
            {
                sum += static_cast<double> (fx.engine->bandLevelDb[0].load());
                ++count;
            }
        }
        return sum / count;
    };
    const double reference = meanLevel (48000.0);
    for (double rate : { 22050.0, 192000.0, 768000.0 })
        EXPECT_NEAR (meanLevel (rate), reference, 0.1) << rate;
}
