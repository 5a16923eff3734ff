// The convolution lanes: staged input, spectrum history, the partitioned sums and the overlapping tails.

#include "engine/LinearPhaseEngine.h"

#include "engine/CpuDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vellumbrix
{

namespace
{
// acc[l] += x[l][p] * h[p] for each of kLanes lanes, over the partitions p = 0 ... count - 1 in that order,
// in split complex layout (padding included: it is zero in every operand, and stays zero). A run of bins
// stays in registers across all the partitions, so each sum is loaded and stored once, not once per
// partition, and lanes that share a kernel read it once; each bin still adds its products in the same
// order as a plain loop over the partitions would.
constexpr int kImag = LinearPhaseEngine::kImagOffset;
constexpr int kStride = LinearPhaseEngine::kPartitionFloats;

// Eight floats at any address: the type carries an alignment of 4. Returned by reference, so no vector
// crosses a function boundary.
using Float8 = float __attribute__ ((vector_size (32), aligned (4)));

inline const Float8& vec (const float* p) noexcept
{
    return *reinterpret_cast<const Float8*> (p);
}

inline Float8& vec (float* p) noexcept
{
    return *reinterpret_cast<Float8*> (p);
}

template <int kLanes>
inline void multiplyAddLanes (float* const* acc, const float* const* const* x, const float* h,
                              int count) noexcept
{
    // Two vectors per lane and part: as many registers as the loads leave free.
    constexpr int kVectors = 2 / kLanes;
    static_assert (kImag % (8 * kVectors) == 0 && kImag >= LinearPhaseEngine::kBins);

    for (int k = 0; k < kImag; k += 8 * kVectors)
    {
        Float8 re[kLanes][kVectors], im[kLanes][kVectors];

        for (int l = 0; l < kLanes; ++l)
            for (int v = 0; v < kVectors; ++v)
            {
                re[l][v] = vec (acc[l] + k + 8 * v);
                im[l][v] = vec (acc[l] + kImag + k + 8 * v);
            }

        for (int p = 0; p < count; ++p)
        {
            const float* hr = h + p * kStride + k;
            const float* hi = hr + kImag;

            for (int l = 0; l < kLanes; ++l)
            {
                const float* xr = x[l][p] + k;
                const float* xi = xr + kImag;

                for (int v = 0; v < kVectors; ++v)
                {
                    const int o = 8 * v;
                    re[l][v] += vec (xr + o) * vec (hr + o) - vec (xi + o) * vec (hi + o);
                    im[l][v] += vec (xr + o) * vec (hi + o) + vec (xi + o) * vec (hr + o);
                }
            }
        }

        for (int l = 0; l < kLanes; ++l)
            for (int v = 0; v < kVectors; ++v)
            {
                vec (acc[l] + k + 8 * v) = re[l][v];
                vec (acc[l] + kImag + k + 8 * v) = im[l][v];
            }
    }
}

VELLUMBRIX_CLONES
void multiplyAdd (float* acc, const float* const* x, const float* h, int count) noexcept
{
    multiplyAddLanes<1> (&acc, &x, h, count);
}

VELLUMBRIX_CLONES
void multiplyAddBoth (float* const* acc, const float* const* const* x, const float* h, int count) noexcept
{
    multiplyAddLanes<2> (acc, x, h, count);
}

} // namespace

//==============================================================================
void LinearPhaseEngine::stageInput (const float* left, const float* right, int count) noexcept
{
    stageInto (laneFft.firstSignal() + kPartitionSize + inputPos,
               laneFft.secondSignal() + kPartitionSize + inputPos, left, right, count);
}

void LinearPhaseEngine::stageInto (float* mid, float* side, const float* left, const float* right,
                                   int count) noexcept
{
    if (right == nullptr)
    {
        std::copy (left, left + count, mid);
        return;
    }

    for (int k = 0; k < count; ++k)
    {
        mid[k] = 0.5f * (left[k] + right[k]);
        side[k] = 0.5f * (left[k] - right[k]);
    }
}

void LinearPhaseEngine::shiftStagedInput() noexcept
{
    for (float* signal : {laneFft.firstSignal(), laneFft.secondSignal()})
        std::copy (signal + kPartitionSize, signal + kFftSize, signal);
}

void LinearPhaseEngine::pushInputSpectra (bool stereo)
{
    float* entries[kNumLanes] = {nullptr, nullptr};

    for (int l = 0; l < (stereo ? kNumLanes : 1); ++l)
    {
        auto& lane = lanes[static_cast<size_t> (l)];
        lane.historyIndex = (lane.historyIndex + 1) % partitions;
        entries[l] = lane.history.data() + lane.historyIndex * kPartitionFloats;
        orderHistory (lane);
    }

    laneFft.forward (entries[0], entries[1]);
}

float* LinearPhaseEngine::heldBlock (int lane, int slot) noexcept
{
    return lanes[static_cast<size_t> (lane)].recent.data() + static_cast<size_t> (slot * kPartitionSize);
}

int LinearPhaseEngine::unfinishedSlot() const noexcept
{
    return (recentNewest + 1) % heldRingSlots();
}

void LinearPhaseEngine::beginDeferring (bool stereo)
{
    if (deferredBlocks >= 0 && deferredStereo != stereo)
        catchUpHistory (kAllHeldBlocks);
    if (deferredBlocks >= 0)
        return;

    // The staged signals hold the block before the first one held (the first spectrum overlaps it)
    // and the unfinished block so far: both move to the ring, which takes the input from here on.
    recentNewest = 0;
    deferredBlocks = 0;
    deferredStereo = stereo;
    const float* const signals[kNumLanes] = {laneFft.firstSignal(), laneFft.secondSignal()};
    for (int l = 0; l < (stereo ? kNumLanes : 1); ++l)
    {
        std::copy (signals[l], signals[l] + kPartitionSize, heldBlock (l, recentNewest));
        std::copy (signals[l] + kPartitionSize, signals[l] + kPartitionSize + inputPos,
                   heldBlock (l, unfinishedSlot()));
    }
}

void LinearPhaseEngine::catchUpHistory (int maxBlocks)
{
    if (deferredBlocks < 0)
        return;

    const int lanesUsed = deferredStereo ? kNumLanes : 1;
    const int ring = heldRingSlots();
    float* const signals[kNumLanes] = {laneFft.firstSignal(), laneFft.secondSignal()};

    // Oldest first: the same transforms, in the same order, as if each block had been transformed as it
    // came. The staged signals serve as the transforms' input meanwhile.
    const int count = std::min (maxBlocks, deferredBlocks);
    for (int done = 0; done < count; ++done)
    {
        const int age = deferredBlocks - 1 - done;
        const int current = ((recentNewest - age) % ring + ring) % ring;
        const int previous = (current + ring - 1) % ring;
        for (int l = 0; l < lanesUsed; ++l)
        {
            std::copy (heldBlock (l, previous), heldBlock (l, previous) + kPartitionSize, signals[l]);
            std::copy (heldBlock (l, current), heldBlock (l, current) + kPartitionSize, signals[l] + kPartitionSize);
        }
        pushInputSpectra (deferredStereo);
    }
    deferredBlocks -= count;

    // Caught up: the staged signals take back the newest block and the unfinished one, and blocks from
    // here on are transformed as they come, until the next feed holds them again.
    if (deferredBlocks == 0 && maxBlocks == kAllHeldBlocks)
    {
        for (int l = 0; l < lanesUsed; ++l)
        {
            std::copy (heldBlock (l, recentNewest), heldBlock (l, recentNewest) + kPartitionSize, signals[l]);
            std::copy (heldBlock (l, unfinishedSlot()), heldBlock (l, unfinishedSlot()) + inputPos,
                       signals[l] + kPartitionSize);
        }
        deferredBlocks = -1;
    }
}

void LinearPhaseEngine::orderHistory (Lane& lane)
{
    int entry = lane.historyIndex;

    for (int i = 0; i < partitions; ++i)
    {
        lane.ordered[static_cast<size_t> (i)] = lane.history.data() + entry * kPartitionFloats;
        entry = entry > 0 ? entry - 1 : partitions - 1;
    }
}

void LinearPhaseEngine::partitionRange (int extent, int& first, int& last) const noexcept
{
    // Only the partitions a centred kernel of `extent` samples covers can be non-zero: a short kernel in
    // the long frame costs a few partitions, not all of them.
    const int a = juce::jlimit (0, maxTaps, extent);
    const int offset = (maxTaps - a) / 2;
    first = offset / kPartitionSize;
    last = a > 0 ? (offset + a - 1) / kPartitionSize : first - 1;
}

void LinearPhaseEngine::addPartitions (int lane, int laneCount, float* const* acc,
                                       const float* const* kernels, bool shared, int from, int to,
                                       int age) const noexcept
{
    if (to < from || laneCount < 1)
        return;

    const int count = to - from + 1;
    const float* const* x[kNumLanes] = {};

    for (int l = 0; l < laneCount; ++l)
        x[l] = lanes[static_cast<size_t> (lane + l)].ordered.data() + from + age;

    if (shared && laneCount == kNumLanes)
    {
        multiplyAddBoth (acc, x, kernels[0] + from * kPartitionFloats, count);
        return;
    }

    for (int l = 0; l < laneCount; ++l)
        multiplyAdd (acc[l], x[l], kernels[lane + l] + from * kPartitionFloats, count);
}

void LinearPhaseEngine::sumLanes (int count, const float* const* kernels, bool shared, int extent,
                                  float* const* tails, float** sums) const noexcept
{
    int first = 0, last = -1;
    partitionRange (extent, first, last);

    // A lane with a tail has partitions 1 ... last summed during the block: only the newest input
    // spectrum is left. The others sum in full.
    int from[kNumLanes] = {}, to[kNumLanes] = {};

    for (int l = 0; l < count; ++l)
    {
        if (tails[l] != nullptr)
        {
            sums[l] = tails[l];
            from[l] = 0;
            to[l] = first == 0 ? std::min (0, last) : -1;
        }
        else
        {
            std::fill (sums[l], sums[l] + kPartitionFloats, 0.0f);
            from[l] = first;
            to[l] = last;
        }
    }

    if (count == kNumLanes && from[0] == from[1] && to[0] == to[1])
    {
        addPartitions (0, kNumLanes, sums, kernels, shared, from[0], to[0], 0);
        return;
    }

    for (int l = 0; l < count; ++l)
        addPartitions (l, 1, sums + l, kernels, false, from[l], to[l], 0);
}

void LinearPhaseEngine::restartTails (bool stereo)
{
    // Only the tails the coming block adds to.
    for (int l = 0; l < (stereo ? kNumLanes : 1); ++l)
    {
        auto& lane = lanes[static_cast<size_t> (l)];
        std::fill (lane.tail.begin(), lane.tail.end(), 0.0f);

        if (currentTarget >= 0)
            std::fill (lane.targetTail.begin(), lane.targetTail.end(), 0.0f);
    }

    int first = 0, last = -1;
    partitionRange (activeExtent, first, last);
    tailEnd = last + 1;

    if (currentTarget >= 0)
    {
        partitionRange (targets[static_cast<size_t> (currentTarget)].extent, first, last);
        tailEnd = std::max (tailEnd, last + 1);
    }

    tailNext = 1;
    tailsValid = true;
    targetTailValid = currentTarget >= 0;
    tailsStereo = stereo;
}

void LinearPhaseEngine::advanceTails (int upTo, int atLeast)
{
    upTo = std::min (upTo, tailEnd);

    if (!tailsValid || tailNext >= upTo || (upTo - tailNext < atLeast && upTo < tailEnd))
        return;

    int activeFirst = 0, activeLast = -1, targetFirst = 0, targetLast = -1;
    partitionRange (activeExtent, activeFirst, activeLast);
    const bool withTarget = currentTarget >= 0 && targetTailValid;

    if (withTarget)
        partitionRange (targets[static_cast<size_t> (currentTarget)].extent, targetFirst, targetLast);

    const int count = lanesWithHistory (tailsStereo);

    float* tails[kNumLanes] = {lanes[0].tail.data(), lanes[1].tail.data()};
    const float* actives[kNumLanes] = {activeSpectra[0].data(), activeSpectra[1].data()};

    // Partition i of the next render meets the spectrum that is i - 1 blocks old now.
    addPartitions (0, count, tails, actives, activeShared, std::max (tailNext, activeFirst),
                   std::min (upTo - 1, activeLast), -1);

    if (withTarget)
    {
        const auto& slot = targets[static_cast<size_t> (currentTarget)];
        float* targetTails[kNumLanes] = {lanes[0].targetTail.data(), lanes[1].targetTail.data()};
        const float* kernels[kNumLanes] = {slot.midSpectra.data(), slot.sideSpectra.data()};
        addPartitions (0, count, targetTails, kernels, slot.sharedLanes, std::max (tailNext, targetFirst),
                       std::min (upTo - 1, targetLast), -1);
    }

    tailNext = upTo;
}

void LinearPhaseEngine::renderLanes (bool stereo, float progress, float step)
{
    const int count = stereo ? kNumLanes : 1;
    auto& mid = lanes[0];
    auto& side = lanes[1];
    const bool laneTails[kNumLanes] = {tailsValid, tailsValid && tailsStereo};

    pushInputSpectra (stereo);

    float* sums[kNumLanes] = {};
    float* tails[kNumLanes] = {};

    for (int l = 0; l < count; ++l)
    {
        auto& lane = lanes[static_cast<size_t> (l)];
        tails[l] = laneTails[l] ? lane.tail.data() : nullptr;
        sums[l] = lane.accumulator.data();
    }

    const float* actives[kNumLanes] = {activeSpectra[0].data(), activeSpectra[1].data()};
    sumLanes (count, actives, activeShared, activeExtent, tails, sums);
    laneFft.inverse (sums[0], sums[1], kPartitionSize, mid.output.data(),
                     stereo ? side.output.data() : nullptr);

    if (currentTarget < 0)
        return;

    const auto& target = targets[static_cast<size_t> (currentTarget)];

    for (int l = 0; l < count; ++l)
    {
        auto& lane = lanes[static_cast<size_t> (l)];
        tails[l] = laneTails[l] && targetTailValid ? lane.targetTail.data() : nullptr;
        sums[l] = lane.targetAccumulator.data();
    }

    const float* kernels[kNumLanes] = {target.midSpectra.data(), target.sideSpectra.data()};
    sumLanes (count, kernels, target.sharedLanes, target.extent, tails, sums);
    laneFft.inverse (sums[0], sums[1], kPartitionSize, mid.incoming.data(),
                     stereo ? side.incoming.data() : nullptr);

    for (int l = 0; l < count; ++l)
    {
        float* output = lanes[static_cast<size_t> (l)].output.data();
        const float* incoming = lanes[static_cast<size_t> (l)].incoming.data();

        for (int k = 0; k < kPartitionSize; ++k)
        {
            const float g = std::min (1.0f, progress + static_cast<float> (k) * step);
            output[k] = (1.0f - g) * output[k] + g * incoming[k];
        }
    }
}

// Lanes with history come first: none, the mid lane, or both (the side lane is only ever fed with the
// mid lane).
int LinearPhaseEngine::lanesWithHistory (bool stereo) const noexcept
{
    int count = 0;
    while (count < (stereo ? kNumLanes : 1) && lanes[static_cast<size_t> (count)].historyIndex >= 0)
        ++count;
    return count;
}

void LinearPhaseEngine::renderLanesFromHistory (bool stereo)
{
    // A lane without history renders silence: its sum stays zero, and so does its transform.
    const int count = lanesWithHistory (stereo);

    float* sums[kNumLanes] = {lanes[0].accumulator.data(), lanes[1].accumulator.data()};
    float* const noTails[kNumLanes] = {};
    const float* actives[kNumLanes] = {activeSpectra[0].data(), activeSpectra[1].data()};

    for (int l = count; l < kNumLanes; ++l)
        std::fill (sums[l], sums[l] + kPartitionFloats, 0.0f);

    sumLanes (count, actives, activeShared, activeExtent, noTails, sums);

    laneFft.inverse (lanes[0].accumulator.data(), stereo ? lanes[1].accumulator.data() : nullptr,
                     kPartitionSize, lanes[0].output.data(), stereo ? lanes[1].output.data() : nullptr);
}

void LinearPhaseEngine::collectRendered()
{
    rendered = activeEligibleFlags;

    if (currentTarget >= 0)
        for (int b = 0; b < kNumBands; ++b)
            rendered[static_cast<size_t> (b)] =
                rendered[static_cast<size_t> (b)] ||
                targets[static_cast<size_t> (currentTarget)].eligible[static_cast<size_t> (b)];
}

} // namespace vellumbrix
