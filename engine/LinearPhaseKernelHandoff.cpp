// The hand-off of kernels from the worker to the audio thread: three slots claimed, published, adopted
// and crossfaded without a lock.

#include "engine/LinearPhaseEngine.h"

#include "engine/LinearPhaseHelpers.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace vellumbrix
{

using linearphase::slotValue;
using linearphase::kernelLength;

namespace
{
bool sameSpectra (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

} // namespace

// Identical kernels give identical spectra: the side lane then takes a copy instead of its own transforms.
bool LinearPhaseEngine::partitionKernels (const juce::AudioBuffer<float>& mid,
                                          const juce::AudioBuffer<float>& side,
                                          std::vector<float>& midSpectra, std::vector<float>& sideSpectra)
{
    partitionKernel (mid, midSpectra);
    const int length = kernelLength (mid);
    const auto bytes = sizeof (float) * static_cast<size_t> (length);
    if (length == kernelLength (side) &&
        (length == 0 || std::memcmp (mid.getReadPointer (0), side.getReadPointer (0), bytes) == 0))
    {
        sideSpectra = midSpectra;
        return true;
    }
    partitionKernel (side, sideSpectra);
    return sameSpectra (midSpectra, sideSpectra);
}

void LinearPhaseEngine::installKernel (const juce::AudioBuffer<float>& mid,
                                       const juce::AudioBuffer<float>& side, const bool* eligible, int taps,
                                       std::uint64_t stamp)
{
    activeShared = partitionKernels (mid, side, activeSpectra[0], activeSpectra[1]);
    activeTaps = juce::jlimit (0, partitions * kPartitionSize, taps);
    activeExtent = kernelExtent (mid, side);
    activeStamp = stamp;
    tailsValid = false;

    for (int b = 0; b < kNumBands; ++b)
        activeEligibleFlags[static_cast<size_t> (b)] = eligible != nullptr && eligible[b];

    xfadeProgress = 0.0f;

    if (currentTarget >= 0)
        freeSlot (currentTarget);

    currentTarget = -1;
}

//==============================================================================
int LinearPhaseEngine::claimSlot()
{
    // The audio thread holds a Ready slot only for a few instructions while it inspects it, so a failed
    // exchange is worth retrying before the kernel is given up.
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        for (int s = 0; s < kNumTargets; ++s)
        {
            int expected = slotValue (SlotState::Free);

            if (targets[static_cast<size_t> (s)].state.compare_exchange_strong (
                    expected, slotValue (SlotState::Writing), std::memory_order_acquire))
                return s;
        }

        int oldest = -1;
        std::uint64_t oldestStamp = 0;

        for (int s = 0; s < kNumTargets; ++s)
        {
            const auto& target = targets[static_cast<size_t> (s)];

            if (target.state.load (std::memory_order_acquire) != slotValue (SlotState::Ready))
                continue;

            const auto stamp = target.stamp.load (std::memory_order_relaxed);

            if (oldest < 0 || stamp < oldestStamp)
            {
                oldest = s;
                oldestStamp = stamp;
            }
        }

        if (oldest >= 0)
        {
            int expected = slotValue (SlotState::Ready);

            if (targets[static_cast<size_t> (oldest)].state.compare_exchange_strong (
                    expected, slotValue (SlotState::Writing), std::memory_order_acquire))
                return oldest;
        }

        std::this_thread::yield();
    }

    return -1;
}

std::uint64_t LinearPhaseEngine::publishSlot (int slot, const juce::AudioBuffer<float>& mid,
                                              const juce::AudioBuffer<float>& side, const bool* eligible,
                                              int taps, std::uint64_t stamp)
{
    if (slot < 0 || slot >= kNumTargets)
        return 0;

    auto& target = targets[static_cast<size_t> (slot)];
    jassert (target.state.load() == slotValue (SlotState::Writing));

    target.sharedLanes = partitionKernels (mid, side, target.midSpectra, target.sideSpectra);
    target.taps = juce::jlimit (0, partitions * kPartitionSize, taps);
    target.extent = kernelExtent (mid, side);

    for (int b = 0; b < kNumBands; ++b)
        target.eligible[static_cast<size_t> (b)] = eligible != nullptr && eligible[b];

    const auto carried = stamp != 0 ? stamp : stampCounter.fetch_add (1, std::memory_order_relaxed) + 1;
    target.stamp.store (carried, std::memory_order_relaxed);
    target.state.store (slotValue (SlotState::Ready), std::memory_order_release);
    return carried;
}

void LinearPhaseEngine::abandonSlot (int slot)
{
    if (slot >= 0 && slot < kNumTargets)
        targets[static_cast<size_t> (slot)].state.store (slotValue (SlotState::Free),
                                                         std::memory_order_release);
}

void LinearPhaseEngine::requestDiscard (std::uint64_t latest)
{
    latestStamp.store (latest, std::memory_order_release);
    discardRequested.store (true, std::memory_order_release);
}

//==============================================================================
void LinearPhaseEngine::freeSlot (int slot)
{
    targets[static_cast<size_t> (slot)].state.store (slotValue (SlotState::Free), std::memory_order_release);
}

void LinearPhaseEngine::freeReadyBelow (std::uint64_t limit, int except)
{
    for (int s = 0; s < kNumTargets; ++s)
    {
        if (s == except)
            continue;

        auto& target = targets[static_cast<size_t> (s)];
        int expected = slotValue (SlotState::Ready);

        // Hold the slot while its stamp is read: the worker cannot take it back and republish it between
        // the test and the release, so a fresh kernel is never freed for an old stamp.
        if (!target.state.compare_exchange_strong (expected, slotValue (SlotState::Acquired),
                                                   std::memory_order_acquire))
            continue;

        const bool obsolete = target.stamp.load (std::memory_order_relaxed) < limit;
        target.state.store (slotValue (obsolete ? SlotState::Free : SlotState::Ready),
                            std::memory_order_release);
    }
}

void LinearPhaseEngine::freezeCrossfade()
{
    auto& target = targets[static_cast<size_t> (currentTarget)];
    const float p = xfadeProgress;

    for (int lane = 0; lane < kNumLanes; ++lane)
    {
        float* active = activeSpectra[static_cast<size_t> (lane)].data();
        const float* incoming = (lane == 0 ? target.midSpectra : target.sideSpectra).data();

        for (int i = 0; i < spectrumFloats; ++i)
            active[i] = active[i] * (1.0f - p) + incoming[i] * p;
    }

    // The sums made so far during this block are linear in the kernels, so they freeze the same way.
    if (tailsValid && targetTailValid)
    {
        for (int l = 0; l < (tailsStereo ? kNumLanes : 1); ++l)
        {
            float* tail = lanes[static_cast<size_t> (l)].tail.data();
            const float* targetTail = lanes[static_cast<size_t> (l)].targetTail.data();

            for (int i = 0; i < kPartitionFloats; ++i)
                tail[i] = tail[i] * (1.0f - p) + targetTail[i] * p;
        }
    }
    else
    {
        tailsValid = false;
    }

    targetTailValid = false;

    // The frozen mix carries both kernels' bands and spans the longer of the two; its lanes share a kernel
    // when both mixed ones did.
    activeShared = activeShared && target.sharedLanes;
    activeTaps = std::max (activeTaps, target.taps);
    activeExtent = std::max (activeExtent, target.extent);
    activeStamp = target.stamp.load (std::memory_order_relaxed);

    for (int b = 0; b < kNumBands; ++b)
        activeEligibleFlags[static_cast<size_t> (b)] =
            activeEligibleFlags[static_cast<size_t> (b)] || target.eligible[static_cast<size_t> (b)];

    freeSlot (currentTarget);
    currentTarget = -1;
    xfadeProgress = 0.0f;
}

void LinearPhaseEngine::completeCrossfade()
{
    auto& target = targets[static_cast<size_t> (currentTarget)];

    // Exchanging keeps the audio thread free of copies; the slot's old contents are overwritten by the
    // worker's next publication.
    activeSpectra[0].swap (target.midSpectra);
    activeSpectra[1].swap (target.sideSpectra);
    activeShared = target.sharedLanes;
    activeTaps = target.taps;
    activeExtent = target.extent;
    activeEligibleFlags = target.eligible;
    activeStamp = target.stamp.load (std::memory_order_relaxed);

    freeSlot (currentTarget);
    currentTarget = -1;
    xfadeProgress = 0.0f;
}

void LinearPhaseEngine::discardObsoleteTargets()
{
    if (!discardRequested.exchange (false, std::memory_order_acq_rel))
        return;

    const auto latest = latestStamp.load (std::memory_order_acquire);

    if (currentTarget >= 0 &&
        targets[static_cast<size_t> (currentTarget)].stamp.load (std::memory_order_relaxed) < latest)
        freezeCrossfade();

    freeReadyBelow (latest, currentTarget);
}

bool LinearPhaseEngine::acquireLatestTarget()
{
    int best = -1;
    std::uint64_t bestStamp = 0;

    for (int s = 0; s < kNumTargets; ++s)
    {
        const auto& target = targets[static_cast<size_t> (s)];

        if (target.state.load (std::memory_order_acquire) != slotValue (SlotState::Ready))
            continue;

        const auto stamp = target.stamp.load (std::memory_order_relaxed);

        if (best < 0 || stamp >= bestStamp)
        {
            best = s;
            bestStamp = stamp;
        }
    }

    if (best < 0)
        return false;

    int expected = slotValue (SlotState::Ready);

    if (!targets[static_cast<size_t> (best)].state.compare_exchange_strong (
            expected, slotValue (SlotState::Acquired), std::memory_order_acquire))
        return false;

    // The slot is ours now; if the worker republished it since the scan, it carries a newer kernel.
    bestStamp = targets[static_cast<size_t> (best)].stamp.load (std::memory_order_relaxed);

    if (currentTarget >= 0)
        freezeCrossfade();

    currentTarget = best;
    xfadeProgress = 0.0f;
    targetTailValid = false; // summed in full at its first render
    freeReadyBelow (bestStamp, best);
    return true;
}

bool LinearPhaseEngine::adoptLatestTarget()
{
    discardObsoleteTargets();

    if (!acquireLatestTarget())
        return false;

    // Installed at once: the acquired kernel takes the active place as a completed crossfade would.
    completeCrossfade();
    tailsValid = false;
    return true;
}

//==============================================================================
bool LinearPhaseEngine::heardEligible (int band) const noexcept
{
    return band >= 0 && band < kNumBands && heard[static_cast<size_t> (band)];
}

bool LinearPhaseEngine::activeEligible (int band) const noexcept
{
    return band >= 0 && band < kNumBands && activeEligibleFlags[static_cast<size_t> (band)];
}

LinearPhaseEngine::SlotState LinearPhaseEngine::getSlotState (int slot) const noexcept
{
    if (slot < 0 || slot >= kNumTargets)
        return SlotState::Free;

    return static_cast<SlotState> (
        targets[static_cast<size_t> (slot)].state.load (std::memory_order_acquire));
}

std::uint64_t LinearPhaseEngine::getSlotStamp (int slot) const noexcept
{
    if (slot < 0 || slot >= kNumTargets)
        return 0;

    return targets[static_cast<size_t> (slot)].stamp.load (std::memory_order_acquire);
}

} // namespace vellumbrix
