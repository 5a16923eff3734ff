#include "LinearPhaseSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <random>
#include <thread>
#include <tuple>

using namespace vellumbrix;
using namespace linphase;

namespace
{
using Slot = LinearPhaseEngine::SlotState;

constexpr std::uint64_t stampOf (std::uint64_t generation, std::uint64_t version)
{
    return (generation << 32) + version;
}

// Lanes at 48 kHz (crossfade of 1200 samples), driven with a constant input in blocks of 512 that start on
// the lanes' partition boundary, so each block's output comes from exactly one render.
class LinearPhaseLanes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.prepare (48000.0);
        settle();
    }

    std::uint64_t publish (float gain, std::uint64_t stamp, std::initializer_list<int> bands = {})
    {
        bool flags[kNumBands]{};

        for (int b : bands)
            flags[b] = true;

        const int slot = engine.claimSlot();
        EXPECT_GE (slot, 0);
        const auto kernel = gainKernel (1024, gain);
        return engine.publishSlot (slot, kernel, kernel, flags, 1024, stamp);
    }

    std::vector<float> dc (int samples, float level = 1.0f)
    {
        return render (engine, std::vector<float> (static_cast<size_t> (samples), level),
                       std::vector<float> (static_cast<size_t> (samples), level), 512)[0];
    }

    void settle() { dc (engine.getLatencySamples() + 512); }

    std::vector<int> heardBands() const
    {
        std::vector<int> bands;

        for (int b = 0; b < kNumBands; ++b)
            if (engine.heardEligible (b))
                bands.push_back (b);

        return bands;
    }

    int slotWithStamp (std::uint64_t stamp) const
    {
        for (int s = 0; s < LinearPhaseEngine::kNumTargets; ++s)
            if (engine.getSlotStamp (s) == stamp)
                return s;

        return -1;
    }

    LinearPhaseEngine engine;
};

void expectRamp (const std::vector<float>& y, double from, double to, int samples)
{
    for (size_t j = 0; j < y.size(); ++j)
    {
        const double g = std::min (1.0, static_cast<double> (j) / samples);
        ASSERT_NEAR (y[j], from + (to - from) * g, 1.0e-4) << "sample " << j;
    }
}
} // namespace

TEST_F (LinearPhaseLanes, CrossfadeLastsXfadeSamples)
{
    ASSERT_EQ (engine.getXfadeSamples(), 1200);
    const auto stamp = publish (0.5f, 1);

    // The kernel is taken at the end of the block, and heard from the next one.
    expectRamp (dc (512), 1.0, 1.0, 1200);
    const int slot = engine.getCurrentTarget();
    ASSERT_GE (slot, 0);
    EXPECT_EQ (engine.getSlotState (slot), Slot::Acquired);
    EXPECT_NEAR (engine.getXfadeProgress(), 0.427, 1.0e-3);

    const auto first = dc (512);
    EXPECT_NEAR (engine.getXfadeProgress(), 0.853, 1.0e-3);
    const auto second = dc (512);
    EXPECT_EQ (engine.getCurrentTarget(), -1);
    EXPECT_EQ (engine.getSlotState (slot), Slot::Free);
    EXPECT_EQ (engine.getActiveStamp(), stamp);
    const auto third = dc (512);

    std::vector<float> fade (first);
    fade.insert (fade.end(), second.begin(), second.end());
    fade.insert (fade.end(), third.begin(), third.end());
    expectRamp (fade, 1.0, 0.5, 1200);
}

TEST_F (LinearPhaseLanes, NewestReadyKernelWinsAndOlderOnesAreFreed)
{
    for (bool newerFirst : {false, true})
    {
        const std::uint64_t older = newerFirst ? 40 : 10, newer = newerFirst ? 50 : 20;
        const float newerGain = newerFirst ? 0.25f : 0.75f;

        publish (newerFirst ? newerGain : 2.0f, newerFirst ? newer : older);
        publish (newerFirst ? 2.0f : newerGain, newerFirst ? older : newer);
        dc (512);

        ASSERT_GE (engine.getCurrentTarget(), 0);
        EXPECT_EQ (engine.getSlotStamp (engine.getCurrentTarget()), newer);

        for (int s = 0; s < LinearPhaseEngine::kNumTargets; ++s)
        {
            if (s != engine.getCurrentTarget())
            {
                EXPECT_EQ (engine.getSlotState (s), Slot::Free) << "slot " << s;
            }
        }

        dc (3 * 512);
        EXPECT_NEAR (dc (512).back(), newerGain, 1.0e-5);
    }
}

// With one slot fading in and two waiting, the worker takes back the oldest waiting one.
TEST_F (LinearPhaseLanes, WorkerTakesBackTheOldestReadySlotWhenNoneIsFree)
{
    publish (1.0f, 1);
    dc (512);
    const int fading = engine.getCurrentTarget();
    const auto older = publish (1.0f, 3);
    const auto newer = publish (1.0f, 4);
    const int olderSlot = slotWithStamp (older);

    const int claimed = engine.claimSlot();
    EXPECT_EQ (claimed, olderSlot);
    EXPECT_EQ (engine.getSlotState (claimed), Slot::Writing);
    EXPECT_EQ (engine.getSlotState (fading), Slot::Acquired);
    EXPECT_EQ (engine.getSlotState (slotWithStamp (newer)), Slot::Ready);

    // A claim given back unpublished is free again.
    engine.abandonSlot (claimed);
    EXPECT_EQ (engine.getSlotState (claimed), Slot::Free);
}

TEST_F (LinearPhaseLanes, NewKernelDuringACrossfadeFreezesTheMix)
{
    publish (0.0f, 1);
    dc (512);
    const int firstSlot = engine.getCurrentTarget();
    const float frozen = 1.0f - 512.0f / 1200.0f;

    publish (2.0f, 2);
    const auto before = dc (512); // still the first fade; the second kernel is taken at its end
    EXPECT_EQ (engine.getSlotState (firstSlot), Slot::Free);
    EXPECT_NEAR (engine.getXfadeProgress(), 0.427, 1.0e-3);

    const auto after = dc (3 * 512);
    expectRamp (after, static_cast<double> (frozen), 2.0, 1200);
    // No step at the hand-over beyond the fade's own slope.
    EXPECT_LT (std::abs (after.front() - before.back()), 2.0f / 1200.0f);
}

TEST_F (LinearPhaseLanes, DiscardDropsObsoleteStampsAndFreezesTheFade)
{
    publish (0.0f, stampOf (1, 5));
    dc (512);
    const auto oldReady = publish (3.0f, stampOf (1, 6));
    const auto current = publish (4.0f, stampOf (2, 1));

    // Without the flag the stamp alone changes nothing.
    engine.latestStamp.store (stampOf (2, 0));
    dc (1);
    EXPECT_NE (slotWithStamp (oldReady), -1);
    EXPECT_EQ (engine.getSlotState (slotWithStamp (oldReady)), Slot::Ready);

    engine.requestDiscard (stampOf (2, 0));
    dc (511);
    EXPECT_EQ (engine.getSlotState (slotWithStamp (oldReady)), Slot::Free);
    ASSERT_GE (engine.getCurrentTarget(), 0);
    EXPECT_EQ (engine.getSlotStamp (engine.getCurrentTarget()), current);

    // The fade to the discarded kernel stopped where it stood; the current generation fades in from there.
    expectRamp (dc (3 * 512), 1.0 - 512.0 / 1200.0, 4.0, 1200);
}

TEST_F (LinearPhaseLanes, AdoptInstallsTheNewestKernelAtOnceWhateverItsStamp)
{
    EXPECT_FALSE (engine.adoptLatestTarget());

    auto big = gainKernel (1024, 1.0f);
    engine.installKernel (big, big, nullptr, 1024, stampOf (9, 9));
    publish (0.25f, 7, {3});
    publish (0.75f, 5, {4});

    ASSERT_TRUE (engine.adoptLatestTarget());
    EXPECT_EQ (engine.getCurrentTarget(), -1);
    EXPECT_EQ (engine.getActiveStamp(), 7u);
    EXPECT_TRUE (engine.activeEligible (3));
    EXPECT_FALSE (engine.activeEligible (4));

    for (int s = 0; s < LinearPhaseEngine::kNumTargets; ++s)
        EXPECT_EQ (engine.getSlotState (s), Slot::Free);

    dc (512);
    expectRamp (dc (512), 0.25, 0.25, 1);
}

// The minimum-phase path renders a band exactly when none of the kernels heard in the block carries it.
TEST_F (LinearPhaseLanes, HeardEligibilityCoversBothKernelsOfACrossfade)
{
    auto unit = gainKernel (1024, 1.0f);
    const bool only0[kNumBands] = {true};
    engine.installKernel (unit, unit, only0, 1024);
    settle();
    EXPECT_EQ (heardBands(), std::vector<int> ({0}));

    publish (1.0f, 1, {1});
    // The kernel is taken at the end of the first block and heard from the second; the block after
    // completion still plays the end of the fade.
    const std::vector<std::vector<int>> expected = {{0}, {0, 1}, {0, 1}, {0, 1}, {1}};

    for (const auto& bands : expected)
    {
        dc (512);
        EXPECT_EQ (heardBands(), bands);
    }

    // A fade interrupted by a newer kernel: the frozen mix carries both bands until the newest takes over.
    publish (1.0f, 2, {2});
    dc (512);
    publish (1.0f, 3, {5});
    dc (512);
    EXPECT_TRUE (engine.activeEligible (1) && engine.activeEligible (2));
    EXPECT_EQ (heardBands(), std::vector<int> ({1, 2}));
    dc (3 * 512);
    EXPECT_EQ (heardBands(), std::vector<int> ({1, 2, 5}));
    dc (512);
    EXPECT_EQ (heardBands(), std::vector<int> ({5}));

    // A block split where the lanes render gives each part its own kernels.
    publish (1.0f, 4, {7});
    dc (100);
    dc (engine.samplesUntilBoundary());
    EXPECT_EQ (heardBands(), std::vector<int> ({5}));
    dc (50);
    EXPECT_EQ (heardBands(), std::vector<int> ({5, 7}));

    // A block that ends before the boundary hears only the kernel in force.
    engine.reset();
    EXPECT_EQ (heardBands(), std::vector<int>());
    dc (100);
    EXPECT_EQ (heardBands(), std::vector<int>());
}

// Zero-latency mode keeps the history current: the first linear block sounds exactly as if the lanes had
// run all along, whether fewer blocks than the kernel spans were fed (one, a few, one short of the 17
// partitions at 48 kHz) or many more, and again after a second stretch in zero-latency mode; with the
// held input transformed only by the first linear block, or partly ahead of it (two blocks every third
// feed).
class LinearPhaseLaneSwitch : public ::testing::TestWithParam<std::tuple<int, int>>
{
};

TEST_P (LinearPhaseLaneSwitch, FeedHistoryThenRenderContinuesSeamlessly)
{
    BandSet set;
    set.add (0, band (FilterType::Bell, 300.0f, 9.0f, 2.0f));
    set.add (1, band (FilterType::HighShelf, 5000.0f, -6.0f, 0.7f, 0, ChannelMode::Side));
    const double fs = 48000.0;
    // The longest kernel, so that every partition of the history is heard.
    const int taps = LinearPhaseEngine::maxTapsAtRate (fs);
    auto kernels = design (set, fs, taps);

    LinearPhaseEngine running, switching;

    for (auto* e : {&running, &switching})
    {
        e->prepare (fs);
        e->installKernel (kernels.mid, kernels.side, set.eligible.data(), taps);
    }

    std::mt19937 random (7);
    const int blockSize = 300, blocks = 60, switchAt = std::get<0> (GetParam());
    const int catchUpPerFeed = std::get<1> (GetParam());
    std::vector<float> left (blockSize * blocks), right (left.size());
    fillStereoNoise (random, left, right);

    const auto reference = render (running, left, right, blockSize);

    for (int b = 0; b < switchAt; ++b)
    {
        float* chans[2] = {left.data() + b * blockSize, right.data() + b * blockSize};
        juce::AudioBuffer<float> copy (chans, 2, blockSize);
        switching.feedHistory (copy, blockSize, 2);
        if (catchUpPerFeed > 0 && b % 3 == 0)
            switching.catchUpHistory (catchUpPerFeed);
    }

    // A few linear blocks, a second zero-latency stretch of 19 blocks, then linear to the end.
    const int backAt = switchAt + 4, againAt = backAt + 19;
    ASSERT_LE (againAt, blocks);
    const auto slice = [] (const std::vector<float>& v, int from, int to)
    { return std::vector<float> (v.begin() + from * blockSize, v.begin() + to * blockSize); };
    const auto firstLinear =
        render (switching, slice (left, switchAt, backAt), slice (right, switchAt, backAt), blockSize);

    for (int b = backAt; b < againAt; ++b)
    {
        float* chans[2] = {left.data() + b * blockSize, right.data() + b * blockSize};
        juce::AudioBuffer<float> copy (chans, 2, blockSize);
        switching.feedHistory (copy, blockSize, 2);
        if (catchUpPerFeed > 0 && b % 3 == 0)
            switching.catchUpHistory (catchUpPerFeed);
    }

    const auto secondLinear =
        render (switching, slice (left, againAt, blocks), slice (right, againAt, blocks), blockSize);

    const auto expectSame = [&] (const std::array<std::vector<float>, 2>& out, int fromBlock)
    {
        for (size_t i = 0; i < out[0].size(); ++i)
        {
            const size_t at = i + static_cast<size_t> (fromBlock * blockSize);
            ASSERT_NEAR (out[0][i], reference[0][at], 1.0e-6f) << "sample " << at;
            ASSERT_NEAR (out[1][i], reference[1][at], 1.0e-6f) << "sample " << at;
        }
    };
    expectSame (firstLinear, switchAt);
    expectSame (secondLinear, againAt);
}

INSTANTIATE_TEST_SUITE_P (BlocksFedAndCaughtUpBeforeTheSwitch, LinearPhaseLaneSwitch,
                          ::testing::Combine (::testing::Values (1, 3, 28, 37), ::testing::Values (0, 2)));

// Whatever the block sizes, the lanes compute the plain convolution of mid and side with their kernels.
TEST (LinearPhaseLaneHistory, OutputIsTheConvolutionForAnyBlockSizes)
{
    BandSet set;
    set.add (0, band (FilterType::Bell, 200.0f, 8.0f, 1.5f));
    set.add (1, band (FilterType::HighCut, 6000.0f, 0.0f, 0.7f, 2, ChannelMode::Side));
    const double fs = 48000.0;
    const int taps = 2048;
    auto kernels = design (set, fs, taps);
    LinearPhaseEngine engine;
    engine.prepare (fs);
    engine.installKernel (kernels.mid, kernels.side, set.eligible.data(), taps);

    std::mt19937 random (11);
    std::uniform_int_distribution<int> blockSize (1, 700);
    const int length = 24000;
    std::vector<float> left (length), right (length);
    fillStereoNoise (random, left, right);

    auto outL = left, outR = right;

    for (int pos = 0; pos < length;)
    {
        const int n = std::min (blockSize (random), length - pos);
        float* chans[2] = {outL.data() + pos, outR.data() + pos};
        juce::AudioBuffer<float> block (chans, 2, n);
        engine.renderBlock (block, 2);
        pos += n;
    }

    const int delay = 512 + (engine.getMaxTaps() - taps) / 2;
    const float* hm = kernels.mid.getReadPointer (0);
    const float* hs = kernels.side.getReadPointer (0);
    double worst = 0.0;

    for (int t = delay + taps; t < length; t += 7)
    {
        double m = 0.0, s = 0.0;

        for (int k = 0; k < taps; ++k)
        {
            const auto at = static_cast<size_t> (t - delay - k);
            m += static_cast<double> (hm[k]) * 0.5 * static_cast<double> (left[at] + right[at]);
            s += static_cast<double> (hs[k]) * 0.5 * static_cast<double> (left[at] - right[at]);
        }

        worst = std::max (worst, std::abs (static_cast<double> (outL[static_cast<size_t> (t)]) - (m + s)));
        worst = std::max (worst, std::abs (static_cast<double> (outR[static_cast<size_t> (t)]) - (m - s)));
    }

    EXPECT_LT (worst, 1.0e-5);
}

// The lanes read a kernel once when mid and side share it: the output is still each lane's convolution,
// through a crossfade to a kernel whose lanes differ and back, at any block size.
TEST (LinearPhaseLaneChannels, SharedAndSeparateKernelsConvolveAlike)
{
    const double fs = 48000.0;
    const int taps = 4096;
    BandSet shared, separate;
    shared.add (0, band (FilterType::Bell, 300.0f, 6.0f, 1.0f))
        .add (1, band (FilterType::HighShelf, 5000.0f, -4.0f, 0.7f));
    separate.add (0, band (FilterType::Bell, 300.0f, 6.0f, 1.0f))
        .add (1, band (FilterType::LowCut, 150.0f, 0.0f, 0.7f, 2, ChannelMode::Side));

    struct Step
    {
        const BandSet* set;
        int startsAt; // the input sample from which the kernel is published
    };

    const Step steps[] = {{&shared, 0}, {&separate, 9000}, {&shared, 20000}};
    std::vector<KernelPair> kernels;

    for (const auto& step : steps)
        kernels.push_back (design (*step.set, fs, taps));

    for (int blockSize : {32, 100, 512})
    {
        SCOPED_TRACE (testing::Message() << "block " << blockSize);
        LinearPhaseEngine engine;
        engine.prepare (fs);
        engine.installKernel (kernels[0].mid, kernels[0].side, shared.eligible.data(), taps);

        std::mt19937 random (5);
        const int length = 32000;
        std::vector<float> left (length), right (length);
        fillStereoNoise (random, left, right);

        auto outL = left, outR = right;
        size_t next = 1;

        for (int pos = 0; pos < length; pos += blockSize)
        {
            if (next < std::size (steps) && pos >= steps[next].startsAt)
            {
                const int slot = engine.claimSlot();
                ASSERT_GE (slot, 0);
                engine.publishSlot (slot, kernels[next].mid, kernels[next].side,
                                    steps[next].set->eligible.data(), taps, 0);
                ++next;
            }

            const int n = std::min (blockSize, length - pos);
            float* chans[2] = {outL.data() + pos, outR.data() + pos};
            juce::AudioBuffer<float> block (chans, 2, n);
            engine.renderBlock (block, 2);
        }

        // Away from the crossfades, each output sample is the convolution through one kernel pair: a kernel
        // is heard from the partition boundary after its publication, fully once its fade is over.
        const int delay = engine.getLatencySamples() - taps / 2;
        const int fade = blockSize + LinearPhaseEngine::kPartitionSize + engine.getXfadeSamples();
        double worst = 0.0;

        for (size_t s = 0; s < std::size (steps); ++s)
        {
            const int begin = s == 0 ? delay + taps : steps[s].startsAt + fade;
            const int end = s + 1 < std::size (steps) ? steps[s + 1].startsAt : length;
            const float* hm = kernels[s].mid.getReadPointer (0);
            const float* hs = kernels[s].side.getReadPointer (0);

            for (int t = begin; t < end; t += 13)
            {
                double m = 0.0, sd = 0.0;

                for (int k = 0; k < taps; ++k)
                {
                    const auto at = static_cast<size_t> (t - delay - k);
                    m += static_cast<double> (hm[k]) * 0.5 * static_cast<double> (left[at] + right[at]);
                    sd += static_cast<double> (hs[k]) * 0.5 * static_cast<double> (left[at] - right[at]);
                }

                worst = std::max (worst,
                                  std::abs (static_cast<double> (outL[static_cast<size_t> (t)]) - (m + sd)));
                worst = std::max (worst,
                                  std::abs (static_cast<double> (outR[static_cast<size_t> (t)]) - (m - sd)));
            }
        }

        EXPECT_LT (worst, 1.0e-5);
    }
}

TEST (LinearPhaseLaneChannels, MonoConvolvesOnlyTheMidLane)
{
    BandSet set;
    set.add (0, band (FilterType::Bell, 1000.0f, 12.0f, 1.0f, 0, ChannelMode::Side));
    LinearPhaseEngine engine;
    engine.prepare (48000.0);
    auto kernels = design (set, 48000.0, 1024);
    engine.installKernel (kernels.mid, kernels.side, set.eligible.data(), 1024);

    const int latency = engine.getLatencySamples();
    auto x = impulse (latency + 600, 0, 0.7f);
    std::vector<float> untouched (x.size(), 0.25f);
    const auto out = render (engine, x, untouched, 256, 1);

    for (size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_NEAR (out[0][i], static_cast<int> (i) == latency ? 0.7f : 0.0f, 1.0e-6f) << i;
        ASSERT_EQ (out[1][i], 0.25f);
    }
}

TEST (LinearPhaseLaneChannels, NonFiniteInputLeavesFiniteOutputAndRecovers)
{
    LinearPhaseEngine engine;
    engine.prepare (48000.0);
    const int length = 40 * 512;
    std::vector<float> x (length, 0.5f);
    x[1000] = std::numeric_limits<float>::quiet_NaN();
    x[1001] = std::numeric_limits<float>::infinity();
    x[1002] = 1.0e30f;
    const auto out = render (engine, x, x, 512);

    for (float v : out[0])
        ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 10.0f);

    // Once the bad samples have left the history, the output is the input again.
    EXPECT_NEAR (out[0].back(), 0.5f, 1.0e-6f);
}

// A worker publishing as fast as it can against an audio thread taking kernels: every acquired kernel is
// newer than the one before, none is lost or freed while fresh, and the last one published is the one heard.
TEST (LinearPhaseHandOff, WorkerAndAudioThreadStress)
{
    LinearPhaseEngine engine;
    engine.prepare (48000.0);
    const auto kernel = gainKernel (1024, 1.0f);
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> lastPublished{0};
    std::atomic<int> published{0};

    std::thread worker (
        [&]
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (700);
            std::uint64_t stamp = stampOf (1, 0);

            while (std::chrono::steady_clock::now() < until)
            {
                const int slot = engine.claimSlot();

                if (slot < 0)
                    continue;

                ++stamp;
                bool flags[kNumBands]{};
                flags[stamp % kNumBands] = true;
                engine.publishSlot (slot, kernel, kernel, flags, 1024, stamp);
                lastPublished.store (stamp);
                ++published;

                if ((stamp & 7) == 0)
                    std::this_thread::yield();
            }

            done = true;
        });

    std::vector<float> l (64, 0.5f), r (64, 0.25f);
    float* chans[2] = {l.data(), r.data()};
    juce::AudioBuffer<float> block (chans, 2, 64);
    std::uint64_t lastSeen = 0;
    bool ordered = true, finite = true;
    int acquired = 0;

    auto step = [&]
    {
        std::fill (l.begin(), l.end(), 0.5f);
        std::fill (r.begin(), r.end(), 0.25f);
        engine.renderBlock (block, 2);
        const int target = engine.getCurrentTarget();
        const auto seen = target >= 0 ? engine.getSlotStamp (target) : engine.getActiveStamp();

        if (seen != lastSeen)
            ++acquired;

        ordered = ordered && seen >= lastSeen;
        lastSeen = seen;
        finite = finite && std::isfinite (l[0]) && std::isfinite (r[63]);
    };

    while (!done)
        step();

    worker.join();

    for (int i = 0; i < 200 && (engine.getCurrentTarget() >= 0 || engine.getActiveStamp() != lastPublished);
         ++i)
        step();

    std::cout << "[hand-off stress] " << published.load() << " kernels published, " << acquired << " taken\n";
    EXPECT_TRUE (ordered);
    EXPECT_TRUE (finite);
    EXPECT_GT (published.load(), 100);
    EXPECT_GT (acquired, 10);
    EXPECT_EQ (engine.getActiveStamp(), lastPublished.load());
    EXPECT_TRUE (engine.activeEligible (static_cast<int> (lastPublished.load() % kNumBands)));

    for (int s = 0; s < LinearPhaseEngine::kNumTargets; ++s)
        EXPECT_EQ (engine.getSlotState (s), Slot::Free);
}
