/*
 * Gathers samples into 512-sample blocks and, as each one fills, renders the lanes' convolution,
 * whose output plays while the next block fills. renderBlock replaces the audio in place;
 * feedHistory only stores input in a ring, from which the next renderBlock brings the spectra up
 * to date and resumes output. prepare sizes the storage and installs a starting kernel, so it
 * comes before either of them. reset clears the signal and fade state but leaves the active
 * kernel's spectra alone.
 */
#include "engine/LinearPhaseEngine.h"

#include "engine/LinearPhaseHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vellumbrix
{

using linearphase::slotValue;
using linearphase::sanitisedRate;

namespace
{
// Out-of-range samples are muted, not clamped: 10.0 passes, 10.1 becomes 0.
inline float cleanSample (float v) noexcept
{
    // Also false for NaN and infinities.
    return std::abs (v) <= 10.0f ? v : 0.0f;
}

} // namespace

//==============================================================================
LinearPhaseEngine::LinearPhaseEngine()
{
    prepare (48000.0);
}

//==============================================================================
void LinearPhaseEngine::prepare (double fs)
{
    sampleRate = sanitisedRate (fs);
    maxTaps = maxTapsAtRate (sampleRate);
    // One more than the whole partitions in maxTaps, so a remainder is covered too: 8192 taps give
    // 17, the last of them all zero.
    partitions = (maxTaps + kPartitionSize) / kPartitionSize;
    spectrumFloats = partitions * kPartitionFloats;
    // 25 ms, 1200 samples at 48 kHz; the minimum of 1 keeps renderBlock's step finite.
    xfadeSamples = std::max (1, static_cast<int> (std::round (0.025 * sampleRate)));

    for (auto& lane : lanes)
    {
        lane.output.assign (kPartitionSize, 0.0f);
        lane.incoming.assign (kPartitionSize, 0.0f);
        lane.history.assign (static_cast<size_t> (spectrumFloats), 0.0f);
        lane.accumulator.assign (kPartitionFloats, 0.0f);
        lane.targetAccumulator.assign (kPartitionFloats, 0.0f);
        lane.ordered.assign (static_cast<size_t> (partitions), nullptr);
        lane.tail.assign (kPartitionFloats, 0.0f);
        lane.targetTail.assign (kPartitionFloats, 0.0f);
        lane.recent.assign (static_cast<size_t> (heldRingSlots() * kPartitionSize), 0.0f);
        lane.historyIndex = -1;
    }

    for (auto& spectra : activeSpectra)
        spectra.assign (static_cast<size_t> (spectrumFloats), 0.0f);

    for (auto& target : targets)
    {
        target.midSpectra.assign (static_cast<size_t> (spectrumFloats), 0.0f);
        target.sideSpectra.assign (static_cast<size_t> (spectrumFloats), 0.0f);
        target.eligible.fill (false);
        target.state.store (slotValue (SlotState::Free), std::memory_order_release);
        target.stamp.store (0, std::memory_order_relaxed);
        target.taps = 0;
        target.extent = 0;
        target.sharedLanes = false;
    }

    // A unit impulse at the centre makes the starting kernel a pure delay of maxTaps / 2 on both
    // lanes.
    juce::AudioBuffer<float> impulse (1, maxTaps);
    impulse.clear();
    impulse.setSample (0, maxTaps / 2, 1.0f);
    currentTarget = -1;
    installKernel (impulse, impulse, nullptr, maxTaps, 0);

    reset();
}

void LinearPhaseEngine::reset()
{
    std::fill (laneFft.firstSignal(), laneFft.firstSignal() + kFftSize, 0.0f);
    std::fill (laneFft.secondSignal(), laneFft.secondSignal() + kFftSize, 0.0f);

    for (auto& lane : lanes)
    {
        std::fill (lane.output.begin(), lane.output.end(), 0.0f);
        std::fill (lane.history.begin(), lane.history.end(), 0.0f);
        lane.historyIndex = -1;
    }

    inputPos = 0;
    outputPos = 0;
    primed = false;
    renderFromHistory = false;
    deferredBlocks = -1;
    xfadeProgress = 0.0f;
    tailsValid = false;
    targetTailValid = false;

    // A fade in progress holds its slot as Acquired, which the loop below would pass over.
    if (currentTarget >= 0)
        freeSlot (currentTarget);

    currentTarget = -1;

    for (auto& target : targets)
    {
        // Set afresh for each slot, because a failed exchange overwrites it. Slots in Writing keep
        // their state, so the worker still owns them.
        int expected = slotValue (SlotState::Ready);
        target.state.compare_exchange_strong (expected, slotValue (SlotState::Free),
                                              std::memory_order_acq_rel);
    }

    rendered.fill (false);
    heard.fill (false);
}

//==============================================================================
void LinearPhaseEngine::renderBlock (juce::AudioBuffer<float>& buffer, int numChannels)
{
    discardObsoleteTargets();

    if (buffer.getNumChannels() < 1)
        return;

    const bool stereo = numChannels >= 2 && buffer.getNumChannels() >= 2;
    catchUpHistory (kAllHeldBlocks);

    if (renderFromHistory)
    {
        renderLanesFromHistory (stereo);

        // The restored output skips what the staged input already covers: with 200 samples staged,
        // playback resumes at sample 200 and both positions stay in step.
        outputPos = inputPos;
        primed = true;
        renderFromHistory = false;
        rendered = activeEligibleFlags;
        restartTails (stereo);
    }

    // What plays now comes from the last render; every render inside this block adds its kernels.
    if (primed)
        heard = rendered;
    else
        heard.fill (false);

    float* left = buffer.getWritePointer (0);
    float* right = stereo ? buffer.getWritePointer (1) : nullptr;
    const int n = buffer.getNumSamples();
    const float step = 1.0f / static_cast<float> (xfadeSamples);

    for (int pos = 0; pos < n;)
    {
        // No chunk crosses the end of the input or output block. With both positions at 400, a
        // 700-sample buffer is handled as 112, 512 and 76.
        int chunk = std::min (n - pos, kPartitionSize - inputPos);

        if (primed)
            chunk = std::min (chunk, kPartitionSize - outputPos);

        float* l = left + pos;
        // The input has to be staged first, since the output is written over the same samples.
        stageInput (l, right != nullptr ? right + pos : nullptr, chunk);

        if (right != nullptr)
        {
            float* r = right + pos;

            if (primed)
            {
                const float* m = lanes[0].output.data() + outputPos;
                const float* s = lanes[1].output.data() + outputPos;

                for (int k = 0; k < chunk; ++k)
                {
                    l[k] = cleanSample (m[k] + s[k]);
                    r[k] = cleanSample (m[k] - s[k]);
                }
            }
            else
            {
                // Nothing has been rendered yet, so the undelayed input is silenced instead of
                // passing through.
                std::fill (l, l + chunk, 0.0f);
                std::fill (r, r + chunk, 0.0f);
            }
        }
        else
        {
            if (primed)
            {
                const float* m = lanes[0].output.data() + outputPos;

                for (int k = 0; k < chunk; ++k)
                    l[k] = cleanSample (m[k]);
            }
            else
            {
                std::fill (l, l + chunk, 0.0f);
            }
        }

        if (primed)
        {
            outputPos += chunk;

            if (outputPos >= kPartitionSize)
            {
                outputPos = 0;
                // With both positions in step, the input block fills in this same pass and the
                // render below sets primed again.
                primed = false;
            }
        }

        inputPos += chunk;
        pos += chunk;

        // The share of the tails due grows with the input, rounded up: with tailEnd 17 and
        // inputPos 128 the bound is 1 + 2559 / 512 = 5, so partitions 1 to 4 are due.
        if (inputPos < kPartitionSize)
        {
            // Spread the sums over older spectra across the block, in step with the input, so the
            // callback that reaches the boundary is left with little more than two transforms per lane.
            // A few partitions at a time: each step loads and stores the sums once.
            advanceTails (1 + ((tailEnd - 1) * inputPos + kPartitionSize - 1) / kPartitionSize, kTailStep);
            continue;
        }

        // The render needs complete tails, so whatever is left is summed now, however little.
        advanceTails (tailEnd, 1);
        acquireLatestTarget();
        // Read after the acquire, so a kernel taken just now already advances its fade with this
        // block.
        const bool fading = currentTarget >= 0;

        renderLanes (stereo, xfadeProgress, step);

        // Has to precede completeCrossfade, because the block just rendered still carries the
        // bands of both kernels.
        collectRendered();

        // A render at the very end of the block is first heard in the next one.
        if (pos < n)
            for (int b = 0; b < kNumBands; ++b)
                heard[static_cast<size_t> (b)] =
                    heard[static_cast<size_t> (b)] || rendered[static_cast<size_t> (b)];

        if (fading)
        {
            // At 48 kHz each block adds 512 / 1200, about 0.43, so a fade completes after its
            // third block.
            xfadeProgress += static_cast<float> (kPartitionSize) * step;

            if (xfadeProgress >= 1.0f)
                completeCrossfade();
        }

        shiftStagedInput();
        inputPos = 0;
        outputPos = 0;
        primed = true;
        // Comes last, so that the next sums start from the kernel and history left by the render
        // and any completed fade.
        restartTails (stereo);
    }
}

void LinearPhaseEngine::feedHistory (const juce::AudioBuffer<float>& input, int numSamples, int numChannels)
{
    // Served here as well, so discard requests do not wait for the return to renderBlock.
    discardObsoleteTargets();

    if (input.getNumChannels() >= 1)
    {
        const bool stereo = numChannels >= 2 && input.getNumChannels() >= 2;
        const int n = std::min (numSamples, input.getNumSamples());
        const float* left = input.getReadPointer (0);
        const float* right = stereo ? input.getReadPointer (1) : nullptr;

        // Straight into the ring: a finished block only moves the ring on.
        beginDeferring (stereo);
        for (int pos = 0; pos < n;)
        {
            const int chunk = std::min (n - pos, kPartitionSize - inputPos);
            const int slot = unfinishedSlot();
            stageInto (heldBlock (0, slot) + inputPos, stereo ? heldBlock (1, slot) + inputPos : nullptr, left + pos,
                       right != nullptr ? right + pos : nullptr, chunk);

            inputPos += chunk;
            pos += chunk;

            if (inputPos < kPartitionSize)
                continue;

            recentNewest = slot;
            // Capped because the history holds only `partitions` spectra; older blocks could no
            // longer contribute.
            deferredBlocks = std::min (deferredBlocks + 1, partitions);
            inputPos = 0;
        }
    }

    // Only the output side is dropped. inputPos stays, so a partly filled block carries on in the
    // next call, whichever mode it uses.
    outputPos = 0;
    primed = false;
    renderFromHistory = true;
    tailsValid = false;
    heard.fill (false); // the lanes are silent in this mode
}

} // namespace vellumbrix
