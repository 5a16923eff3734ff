#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

using namespace vellumbrix;

// Every allocation of this test program goes through here, so a scope can count them.
namespace
{
std::atomic<bool> countingAllocations{false};
std::atomic<long> allocationCount{0};
} // namespace

void* operator new (std::size_t size)
{
    if (countingAllocations.load (std::memory_order_relaxed))
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept
{
    std::free (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void operator delete[] (void* p) noexcept
{
    std::free (p);
}

void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

namespace
{
constexpr double kRate = 96000.0;

// Every feature at once: 24 steep bands with dynamics and saturation, routing of every kind, listening.
void loadEverything (EngineFixture& fx)
{
    for (int b = 0; b < kNumBands; ++b)
    {
        fx.band (b, static_cast<FilterType> (b % kNumFilterTypes), 40.0f * static_cast<float> (b + 1), 3.0f,
                 2.0f, b % kNumSlopes, static_cast<ChannelMode> (b % kNumChannelModes));
        fx.set (b, fieldDynOn, 1.0f);
        fx.set (b, fieldDynAuto, b % 2 == 0 ? 1.0f : 0.0f);
        fx.set (b, fieldSatDrive, 0.5f);
    }
    fx.setProportionalQ (true);
    fx.engine->listenBand.store (7);
    fx.engine->selectedBand.store (3);
}
} // namespace

TEST (EngineSafety, ProcessAllocatesNothing)
{
    EngineFixture fx (kRate);
    loadEverything (fx);
    auto l = sine (440.0, kRate, 8192), r = sine (660.0, kRate, 8192);
    bool fir[kNumBands]{};
    fir[5] = true;

    // The counter itself works.
    countingAllocations = true;
    auto probe = std::make_unique<int> (1);
    countingAllocations = false;
    ASSERT_EQ (allocationCount.exchange (0), 1);

    countingAllocations = true;
    fx.process (l.data(), r.data(), 4096, 512, fir);
    fx.set (0, fieldType, static_cast<float> (FilterType::Notch)); // a restart
    fx.engine->bandResetRequested[4].store (true);
    fx.engine->listenBand.store (-1);
    fx.process (l.data() + 4096, nullptr, 4096, 333, nullptr);
    countingAllocations = false;
    EXPECT_EQ (allocationCount.load(), 0);
}

TEST (EngineSafety, NonFiniteInputNeverReachesTheFilters)
{
    // A NaN or infinity in the input acts as silence for the filters; the next samples and blocks are
    // exactly those of an input with a zero in its place.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()})
    {
        EngineFixture hit (kRate), clean (kRate);
        for (auto* fx : {&hit, &clean})
        {
            fx->band (0, FilterType::Bell, 20.0f, 12.0f, 18.0f); // rings for seconds
            fx->band (1, FilterType::LowCut, 30.0f, 0.0f, 0.7f, 5);
            fx->set (1, fieldDynOn, 1.0f);
            fx->set (0, fieldSatDrive, 0.7f);
        }
        auto l = sine (50.0, kRate, 4096), r = l, cl = l, cr = l;
        l[1000] = bad;
        r[2000] = bad;
        cl[1000] = 0.0f;
        cr[2000] = 0.0f;
        hit.process (l, r);
        clean.process (cl, cr);
        EXPECT_EQ (l, cl);
        EXPECT_EQ (r, cr);
        for (float v : l)
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (EngineSafety, LoudButFiniteBandsAreNotReset)
{
    // A +30 dB bell drives the band above the output guard's limit of 10; the guard silences those
    // samples, but the band's state runs on untouched, as a plain cascade of its design shows.
    EngineFixture fx (kRate);
    fx.band (0, FilterType::Bell, 1000.0f, 30.0f, 1.0f);
    auto l = sine (1000.0, kRate, 8192, 0.8), r = l;
    const auto in = l;
    fx.process (l, r);

    Section s[EqBand::kMaxSections];
    int count = 0;
    EqBand::buildCascade (FilterType::Bell, kRate, 1000.0f, 1.0f, 30.0f, 0, s, count);
    StereoSection reference;
    reference.setCoefficients (s[0]);
    int guarded = 0;
    for (size_t i = 0; i < in.size(); ++i)
    {
        const auto y = static_cast<float> (reference.processSample (0, static_cast<double> (in[i])));
        if (std::abs (y) > 10.0f)
        {
            ++guarded;
            ASSERT_EQ (l[i], 0.0f);
        }
        else
        {
            ASSERT_EQ (l[i], y) << i;
        }
    }
    EXPECT_GT (guarded, 1000);
}

TEST (EngineSafety, BadRatesAndEmptyBlocksAreSafe)
{
    EngineFixture fx (kRate);
    loadEverything (fx);
    auto l = sine (440.0, kRate, 512), r = l;
    float* channels[2] = {l.data(), r.data()};
    for (double rate :
         {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        juce::dsp::AudioBlock<float> block (channels, 2, 512);
        fx.engine->process (block, rate, nullptr);
    }
    juce::dsp::AudioBlock<float> empty (channels, 2, 0);
    fx.engine->process (empty, kRate, nullptr);
    for (float v : l)
        ASSERT_TRUE (std::isfinite (v));

    // Non-finite parameter values keep the band where it was.
    fx.set (0, fieldFreq, std::numeric_limits<float>::quiet_NaN());
    fx.set (0, fieldGain, std::numeric_limits<float>::infinity());
    fx.set (0, fieldQ, std::numeric_limits<float>::quiet_NaN());
    fx.set (0, fieldSatDrive, std::numeric_limits<float>::quiet_NaN());
    fx.process (l, r);
    for (float v : l)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (EngineSafety, BandPoisonedByAnOverflowIsResetAndRecovers)
{
    // A finite burst near the float limit, boosted 30 dB, leaves the first band as infinity; the
    // next band's state turns non-finite, so that band alone is reset and its broken samples are
    // silenced. Once the burst has rung out the output equals that of an engine that never saw it.
    EngineFixture hit (kRate), clean (kRate);
    for (auto* fx : { &hit, &clean })
    {
        fx->band (0, FilterType::Bell, 1000.0f, 30.0f, 1.0f);
        fx->band (1, FilterType::LowShelf, 200.0f, 3.0f, 0.7f);
    }
    const long n = 48000;
    auto l = sine (300.0, kRate, n, 0.01), r = l, cl = l, cr = l;
    const auto burst = sine (1000.0, kRate, 500, 3e37);
    std::copy (burst.begin(), burst.end(), l.begin());
    hit.process (l.data(), r.data(), n, 256);
    clean.process (cl.data(), cr.data(), n, 256);
    for (float v : l)
        ASSERT_TRUE (std::isfinite (v));
    for (size_t i = 36000; i < l.size(); ++i)
        ASSERT_NEAR (l[i], cl[i], 1e-6f) << i;
}
