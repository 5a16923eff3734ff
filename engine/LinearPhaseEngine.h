#pragma once

#include "engine/BandParameters.h"
#include "engine/FirRules.h"
#include "engine/RealFft.h"
#include "engine/RealPairFft.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

namespace vellumbrix
{

// The audio thread compares stamps and swaps slot states; none of that may fall back to a lock.
static_assert (std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Linear-phase rendering of the FIR-eligible bands: kernel design by frequency sampling, uniformly
// partitioned overlap-save convolution of the mid and side signals (512-sample partitions, 1024-point
// FFTs), and a lock-free hand-off of new kernels from the worker thread to the audio thread through three
// target slots, with a 25 ms crossfade to each new kernel.
//
// Threads: the block operations, acquire/adopt/discard and the heard-eligibility flags belong to the audio
// thread. prepare, reset, installKernel, partitionKernel and the slot claim/publish operations run under
// the processor's kernel lock (never two at once, and prepare/reset never during a block). The timer
// writes latestStamp and raises discardRequested through requestDiscard.
class LinearPhaseEngine
{
public:
    static constexpr int kBaseTaps[4] = {1024, 2048, 4096, 8192};
    static constexpr int kPartitionSize = 512;
    static constexpr int kFftOrder = 10;
    static constexpr int kFftSize = 1 << kFftOrder;
    static constexpr int kBins = kFftSize / 2 + 1;
    // One partition's spectrum: 513 real parts, then, from float kImagOffset on, 513 imaginary parts; the
    // floats in between stay zero. Split rather than interleaved so that the complex multiply-accumulate
    // runs on whole vectors without shuffles, and padded so that it runs over whole vectors and the
    // partitions it walks at once do not all fall into the same few cache sets (4104 bytes apart, they
    // would).
    static constexpr int kImagOffset = 528;
    static constexpr int kPartitionFloats = 2 * kImagOffset;
    static constexpr int kNumTargets = 3;
    static constexpr int kNumLanes = 2;

    enum class SlotState : int
    {
        Free = 0,
        Writing = 1,
        Ready = 2,
        Acquired = 3
    };

    struct Lane
    {
        std::vector<float> output;            // output of the last rendered block
        std::vector<float> incoming;          // the same through the kernel being crossfaded in
        std::vector<float> history;           // ring of the input spectra of the last `partitions` blocks
        std::vector<float> accumulator;       // spectral sum for the active kernel
        std::vector<float> targetAccumulator; // spectral sum for the kernel being crossfaded in
        std::vector<const float*> ordered;    // history entries newest first, rebuilt per block
        std::vector<float> tail;              // next render's sum over older spectra, active kernel
        std::vector<float> targetTail;        // the same for the kernel being crossfaded in
        std::vector<float> recent;            // input blocks fed but not yet transformed, a ring
        int historyIndex = -1;
    };

    // A kernel on its way from the worker to the audio thread. Only the owner of a Writing (worker) or
    // Acquired (audio thread) slot touches its contents; ownership changes by compare-and-swap on `state`.
    struct KernelTarget
    {
        std::vector<float> midSpectra, sideSpectra;
        std::array<bool, kNumBands> eligible{};
        std::atomic<int> state{static_cast<int> (SlotState::Free)};
        std::atomic<std::uint64_t> stamp{0};
        int taps = 0;
        int extent = 0;           // samples of the maxTaps frame the kernels can cover, centred
        bool sharedLanes = false; // the mid and side spectra are the same
    };

    LinearPhaseEngine();

    //==============================================================================
    // Kernel design (any thread, allocates).
    static int maxTapsAtRate (double sampleRate);

    // One lane's kernel (0 mid, 1 side) from 24 snapshots and 24 eligibility flags, centred at taps / 2.
    static void buildKernel (const BandParameters* bands, const bool* eligible, int lane, double sampleRate,
                             int taps, juce::AudioBuffer<float>& out);

    // The linear magnitude buildKernel gives one band at one frequency.
    static double firBandMagnitude (const BandParameters& band, double freqHz, double sampleRate, int taps);
    // The same at `count` frequencies, designing the band once.
    static void firBandMagnitudes (const BandParameters& band, const double* freqHz, double* out, int count,
                                   double sampleRate, int taps);

    // Centres `kernel` in the maxTaps frame and writes its partition spectra (partitions × 1026 floats).
    // Kernel lock only: uses the engine's own partitioning FFT.
    void partitionKernel (const juce::AudioBuffer<float>& kernel, std::vector<float>& spectra);
    // Partitions both kernels; true when their spectra are the same.
    bool partitionKernels (const juce::AudioBuffer<float>& mid, const juce::AudioBuffer<float>& side,
                           std::vector<float>& midSpectra, std::vector<float>& sideSpectra);

    //==============================================================================
    // Preparation (kernel lock, no block running).
    void prepare (double sampleRate);
    void reset();

    // Installs kernels as the active ones at once, with no crossfade (preparation).
    void installKernel (const juce::AudioBuffer<float>& mid, const juce::AudioBuffer<float>& side,
                        const bool* eligible, int taps, std::uint64_t stamp = 0);

    //==============================================================================
    // Worker side (kernel lock).

    // Free -> Writing on slot 0, 1, 2; when none is free, the Ready slot with the smallest stamp is taken
    // back. Returns the slot, or -1 when every slot is in use.
    int claimSlot();

    // Partitions both kernels into a claimed slot and publishes it as Ready. A stamp of 0 takes the next
    // value of stampCounter. Returns the stamp the slot carries.
    std::uint64_t publishSlot (int slot, const juce::AudioBuffer<float>& mid,
                               const juce::AudioBuffer<float>& side, const bool* eligible, int taps,
                               std::uint64_t stamp);

    // Gives a claimed slot back unpublished.
    void abandonSlot (int slot);

    //==============================================================================
    // Timer side: every kernel with a stamp below `latest` is dropped at the audio thread's next block.
    void requestDiscard (std::uint64_t latest);

    //==============================================================================
    // Audio thread.
    void discardObsoleteTargets();
    bool acquireLatestTarget();

    // Installs the newest ready kernel at once, whatever its stamp (entering linear-phase mode). Returns
    // false when no kernel was ready.
    bool adoptLatestTarget();

    // Replaces channel 0 (and 1 when both the buffer and the processor have two channels) with the
    // linear-phase result, delayed by maxTaps / 2 + 512 samples.
    void renderBlock (juce::AudioBuffer<float>& buffer, int numChannels);

    // Zero-latency mode: keeps the lanes' spectrum history current without producing output. The input
    // is held and transformed when it is needed: by the next renderBlock, or ahead of it, at most
    // `maxBlocks` 512-sample blocks per call, by catchUpHistory.
    void feedHistory (const juce::AudioBuffer<float>& input, int numSamples, int numChannels);
    static constexpr int kAllHeldBlocks = std::numeric_limits<int>::max();
    void catchUpHistory (int maxBlocks);

    // Bands carried by the kernels heard in the output of the last renderBlock: the render playing when
    // the block began and every render that starts playing before its end, a crossfade counting both of
    // its kernels (a frozen mix carries the bands of both). The minimum-phase path renders exactly the
    // bands not listed, so no band is ever filtered by both paths: a band leaving the kernels fades out
    // with the outgoing kernel and the minimum-phase path takes it over in the first block that no longer
    // hears it; a band entering them is handed to the kernels from the block in which the new kernel
    // starts to fade in. Call after renderBlock, for the same block.
    bool heardEligible (int band) const noexcept;
    const std::array<bool, kNumBands>& heardEligibility() const noexcept { return heard; }

    //==============================================================================
    // Sizes (fixed by prepare) and, from the kernel state on, the audio thread's view, for it and for tests.
    double getSampleRate() const noexcept { return sampleRate; }
    int getMaxTaps() const noexcept { return maxTaps; }
    int getPartitions() const noexcept { return partitions; }
    int getSpectrumFloats() const noexcept { return spectrumFloats; }
    int getXfadeSamples() const noexcept { return xfadeSamples; }
    int getLatencySamples() const noexcept { return maxTaps / 2 + kPartitionSize; }
    // Input samples until the lanes next render (and may change kernels): a block split here gets the
    // heard bands of each part exactly.
    int samplesUntilBoundary() const noexcept { return kPartitionSize - inputPos; }
    int getActiveTaps() const noexcept { return activeTaps; }
    std::uint64_t getActiveStamp() const noexcept { return activeStamp; }
    bool activeEligible (int band) const noexcept;
    int getCurrentTarget() const noexcept { return currentTarget; }
    float getXfadeProgress() const noexcept { return xfadeProgress; }
    SlotState getSlotState (int slot) const noexcept;
    std::uint64_t getSlotStamp (int slot) const noexcept;

    // Shared with the worker and the timer.
    std::atomic<std::uint64_t> stampCounter{0};
    std::atomic<std::uint64_t> latestStamp{0};
    std::atomic<bool> discardRequested{false};

private:
    void renderLanes (bool stereo, float progress, float step);
    void renderLanesFromHistory (bool stereo);
    int lanesWithHistory (bool stereo) const noexcept;
    void stageInput (const float* left, const float* right, int count) noexcept;
    static void stageInto (float* mid, float* side, const float* left, const float* right, int count) noexcept;
    void shiftStagedInput() noexcept;
    void pushInputSpectra (bool stereo);
    void beginDeferring (bool stereo);
    // The held blocks' ring: the blocks of `partitions` spectra, the block before the oldest and the
    // unfinished block, in the slot after the newest.
    int heldRingSlots() const noexcept { return partitions + 2; }
    int unfinishedSlot() const noexcept;
    float* heldBlock (int lane, int slot) noexcept;
    void orderHistory (Lane& lane);
    void partitionRange (int extent, int& first, int& last) const noexcept;
    // Adds partitions from ... to of kernels[l] (or of kernels[0] for both, when `shared`) times the lanes'
    // input spectra to acc[l], for the lanes lane ... lane + laneCount - 1. Partition i meets the spectrum
    // i + age blocks old.
    void addPartitions (int lane, int laneCount, float* const* acc, const float* const* kernels, bool shared,
                        int from, int to, int age) const noexcept;
    // The first `count` lanes' sums through one kernel per lane: a lane with a tail completes it with the
    // newest spectrum (its older ones were summed there during the block) and sums[l] is set to it; the
    // others sum in full into sums[l].
    void sumLanes (int count, const float* const* kernels, bool shared, int extent, float* const* tails,
                   float** sums) const noexcept;
    void restartTails (bool stereo);
    // Sums partitions tailNext ... upTo - 1 into the tails, when that makes at least `atLeast` of them or
    // completes them.
    void advanceTails (int upTo, int atLeast);
    static constexpr int kTailStep = 4;
    int kernelExtent (const juce::AudioBuffer<float>& mid, const juce::AudioBuffer<float>& side) const;

    void freezeCrossfade();
    void completeCrossfade();
    void freeSlot (int slot);
    void freeReadyBelow (std::uint64_t limit, int except);
    void collectRendered();

    // Audio thread only. Both lanes go through one transform; its two input signals hold the mid and side
    // lanes' previous 512 samples, then the current 512.
    RealPairFft laneFft{kFftOrder, kImagOffset};
    RealFft partitionFft{kFftOrder}; // kernel lock only
    std::array<Lane, kNumLanes> lanes;
    std::array<KernelTarget, kNumTargets> targets;
    std::array<std::vector<float>, kNumLanes> activeSpectra;
    std::array<bool, kNumBands> activeEligibleFlags{};

    double sampleRate = 48000.0;
    int maxTaps = 8192;
    int partitions = (8192 + kPartitionSize) / kPartitionSize;
    int spectrumFloats = partitions * kPartitionFloats;
    int xfadeSamples = 1200;
    int inputPos = 0;
    int outputPos = 0;
    bool primed = false;
    bool renderFromHistory = false;

    // Zero-latency mode keeps the lanes' input in `Lane::recent` and transforms it only when linear
    // phase starts: the spectra are the same, and most sessions never switch. deferredBlocks counts
    // the whole blocks held (at most `partitions`; -1 when the history is current), recentNewest is
    // the ring slot of the newest; the slot before the oldest holds the block that precedes it. While
    // blocks are held, the input is staged in the ring, not in the staged signals.
    int deferredBlocks = -1;
    int recentNewest = 0;
    bool deferredStereo = false;
    int currentTarget = -1;
    float xfadeProgress = 0.0f;
    int activeTaps = 0;
    int activeExtent = 0;
    bool activeShared = false; // the active mid and side spectra are the same: one read serves both lanes

    // Sums over the older spectra for the next render, made a few partitions per callback: partitions
    // 1 ... tailNext - 1 are in the lanes' tails, tailEnd bounds them.
    int tailNext = 1;
    int tailEnd = 0;
    bool tailsValid = false;
    bool targetTailValid = false;
    bool tailsStereo = false;
    std::uint64_t activeStamp = 0;

    std::array<bool, kNumBands> rendered{}; // kernels behind the lane output now playing
    std::array<bool, kNumBands> heard{};

    JUCE_DECLARE_NON_COPYABLE (LinearPhaseEngine)
};

} // namespace vellumbrix
