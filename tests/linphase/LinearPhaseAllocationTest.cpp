/*
 * Runs LinearPhaseEngine's render, history and adoption calls inside counted scopes and requires a
 * total of zero allocations. Publishing kernels, building buffers and the discard request happen
 * outside the scopes, so whatever they allocate is not counted.
 */
#include "AllocationCounter.h"
#include "LinearPhaseSupport.h"

#include <gtest/gtest.h>

using namespace vellumbrix;
using namespace linphase;

namespace
{
std::uint64_t publish (LinearPhaseEngine& engine, float gain, std::uint64_t stamp, int band = -1)
{
    bool flags[kNumBands]{};

    // The default band of -1 leaves every flag false.
    if (band >= 0)
        flags[band] = true;

    const auto kernel = gainKernel (1024, gain);
    return engine.publishSlot (engine.claimSlot(), kernel, kernel, flags, 1024, stamp);
}
} // namespace

// Lanes, crossfades, freezes, discards, adoption and history feeding never touch the heap.
TEST (LinearPhaseAllocation, AudioThreadOperationsDoNotAllocate)
{
    LinearPhaseEngine engine;
    engine.prepare (48000.0);
    std::vector<float> l (4096, 0.3f), r (4096, -0.1f);
    float* chans[2] = {l.data(), r.data()};
    // These buffers refer to l and r and hold no samples of their own, so what is rendered through
    // one shows in the others.
    juce::AudioBuffer<float> small (chans, 2, 64), large (chans, 2, 4096), mono (chans, 1, 700);

    publish (engine, 0.5f, (1ull << 32) + 1, 1);
    std::size_t allocations = 0;
    {
        allocation::ScopedCount count;

        for (int i = 0; i < 20; ++i)
            engine.renderBlock (small, 2);

        allocations += count.allocations();
    }

    publish (engine, 0.7f, (1ull << 32) + 2);
    publish (engine, 0.9f, (2ull << 32) + 1);
    // 2ull << 32 lies above both stamps that start from 1ull << 32 and just below the third, (2ull
    // << 32) + 1.
    engine.requestDiscard (2ull << 32);
    {
        allocation::ScopedCount count;
        engine.renderBlock (large, 2);
        engine.feedHistory (large, 4096, 2);
        engine.feedHistory (mono, 700, 1);
        engine.renderBlock (mono, 1);
        engine.adoptLatestTarget();
        engine.renderBlock (large, 2);
        (void)engine.heardEligible (1);
        allocations += count.allocations();
    }

    // Checked after the counts are taken, so nothing the test library allocates is included.
    EXPECT_EQ (allocations, 0u);

    // The counter itself sees allocations.
    allocation::ScopedCount count;
    std::vector<float> heap (16);
    EXPECT_GE (count.allocations(), 1u);
}
