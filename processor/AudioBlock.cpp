// The road of one audio block: preparation, processing and release.
#include "processor/FirKernelWorker.h"

#include "engine/CpuDispatch.h"
#include "engine/FirRules.h"

#include <cstring>

using namespace vellumbrix;

namespace
{
constexpr int kOversamplingFadeLength = 96;

// Every buffer is sized for stereo: a host may change the layout without preparing again.
constexpr int kWidestLayoutChannels = 2;

// Blocks longer than this go through in pieces; a host announcing tiny blocks still gets long pieces.
constexpr int kShortestPiece = 1024;

int factorForIndex (int index)
{
    return index == 1 ? 2 : (index == 2 ? 4 : 1);
}

// Where each factor's oversampler lives: index 1 the 2x one, index 2 the 4x one, 0 none.
int indexForFactor (int factor)
{
    return factor == 4 ? 2 : (factor == 2 ? 1 : 0);
}

int choiceIndex (const std::atomic<float>* param)
{
    return param != nullptr ? static_cast<int> (param->load()) : 0;
}

std::unique_ptr<HalfBandOversampler> makeOversampler (int channels, int order, int maxBlock)
{
    auto oversampler = std::make_unique<HalfBandOversampler> (channels, order);
    oversampler->initProcessing (static_cast<size_t> (maxBlock));
    oversampler->reset();
    return oversampler;
}

void raisePeak (std::atomic<float>& stored, float peak)
{
    auto current = stored.load (std::memory_order_relaxed);
    while (peak > current && !stored.compare_exchange_weak (current, peak, std::memory_order_relaxed))
    {
    }
}

// Eight floats per step, each lane doing exactly what a lone float would; the AVX2 build does a step in
// one instruction, the baseline build in two.
using Float8 = float __attribute__ ((vector_size (32)));
using Int8 = int __attribute__ ((vector_size (32)));

// Vectors go by reference: a 32-byte vector passed by value would take a different ABI in each build.
void load (Float8& values, const float* source)
{
    std::memcpy (&values, source, sizeof (values));
}

void store (float* destination, const Float8& values)
{
    std::memcpy (destination, &values, sizeof (values));
}

void takeMagnitude (Float8& values)
{
    values = (Float8) ((Int8) values & 0x7fffffff);
}

void load (Int8& bits, const float* source)
{
    std::memcpy (&bits, source, sizeof (bits));
}

int magnitudeBits (float value)
{
    int bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits & 0x7fffffff;
}

float floatFromBits (int bits)
{
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

// With the sign bit cleared a larger float has larger bits, infinity lies above every finite value and
// NaN above infinity: one integer maximum gives both a channel's peak and whether it is all finite.
constexpr int kInfinityBits = 0x7f800000;

// The largest magnitude bits of two channels, read in one pass.
VELLUMBRIX_CLONES void scanMagnitudes (const float* first, const float* second, int n, int (&top)[2])
{
    Int8 firstTop {}, secondTop {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        Int8 x, y;
        load (x, first + i);
        load (y, second + i);
        x &= 0x7fffffff;
        y &= 0x7fffffff;
        firstTop = firstTop < x ? x : firstTop;
        secondTop = secondTop < y ? y : secondTop;
    }

    // Lanes fold in halves.
    const auto foldLargest = [] (Int8& v)
    {
        Int8 other = __builtin_shufflevector (v, v, 4, 5, 6, 7, 0, 1, 2, 3);
        v = v < other ? other : v;
        other = __builtin_shufflevector (v, v, 2, 3, 0, 1, 6, 7, 4, 5);
        v = v < other ? other : v;
        other = __builtin_shufflevector (v, v, 1, 0, 3, 2, 5, 4, 7, 6);
        v = v < other ? other : v;
    };
    foldLargest (firstTop);
    foldLargest (secondTop);

    top[0] = firstTop[0];
    top[1] = secondTop[0];
    for (; i < n; ++i)
    {
        top[0] = std::max (top[0], magnitudeBits (first[i]));
        top[1] = std::max (top[1], magnitudeBits (second[i]));
    }
}

// Zeroes every sample of the block's one or two channels that is not finite (a missing right channel
// reads as the left one), then raises the two peak meters to the cleaned block's peaks.
void zeroNonFiniteAndRaisePeaks (juce::AudioBuffer<float>& buffer, int n, bool stereo,
                                 std::atomic<float> (&peaks)[2])
{
    float* const left = buffer.getWritePointer (0);
    float* const channels[2] { left, stereo ? buffer.getWritePointer (1) : left };
    int top[2];
    scanMagnitudes (channels[0], channels[1], n, top);
    if (top[0] >= kInfinityBits || top[1] >= kInfinityBits)
    {
        for (auto* samples : channels)
            for (int i = 0; i < n; ++i)
                if (!std::isfinite (samples[i]))
                    samples[i] = 0.0f;
        scanMagnitudes (channels[0], channels[1], n, top);
    }
    raisePeak (peaks[0], floatFromBits (top[0]));
    raisePeak (peaks[1], floatFromBits (top[1]));
}

// What the analyzer stores of a sample: values that are not finite or beyond 10 become 0 (a NaN fails
// the comparison).
void keepAnalyzerRange (Float8& values)
{
    Float8 magnitude = values;
    takeMagnitude (magnitude);
    values = (Float8) ((Int8) values & (magnitude <= 10.0f));
}

float analyzerValue (float x)
{
    return std::abs (x) <= 10.0f ? x : 0.0f;
}

// The mid (l + r) / 2 or the side (l - r) / 2 of n stereo samples, as the analyzer stores them.
template <bool side>
void writeMidOrSide (const float* l, const float* r, float* out, int n)
{
    int k = 0;
    for (Float8 a, b; k + 8 <= n; k += 8)
    {
        load (a, l + k);
        load (b, r + k);
        a = side ? 0.5f * (a - b) : 0.5f * (a + b);
        keepAnalyzerRange (a);
        store (out + k, a);
    }
    for (; k < n; ++k)
        out[k] = analyzerValue (side ? 0.5f * (l[k] - r[k]) : 0.5f * (l[k] + r[k]));
}

// The analyzer's view of n stereo samples: the mid, or the side.
VELLUMBRIX_CLONES void writeAnalyzerSamples (const float* l, const float* r, bool side, float* out, int n)
{
    if (side)
        writeMidOrSide<true> (l, r, out, n);
    else
        writeMidOrSide<false> (l, r, out, n);
}

VELLUMBRIX_CLONES void writeAnalyzerSamples (const float* mono, float* out, int n)
{
    for (int k = 0; k < n; ++k)
        out[k] = analyzerValue (mono[k]);
}

struct StereoSums
{
    double leftLeft = 0.0, rightRight = 0.0, leftRight = 0.0;
};

using Float4 = float __attribute__ ((vector_size (16)));
using Double4 = double __attribute__ ((vector_size (32)));

// Adds the eight float lanes to four double lanes, so no precision is lost on the way.
void accumulate (Double4& sum, const Float8& lanes)
{
    Float4 halves[2];
    std::memcpy (halves, &lanes, sizeof (halves));
    sum += __builtin_convertvector (halves[0], Double4) + __builtin_convertvector (halves[1], Double4);
}

// Sums of products for the correlation meter: float lanes over short chunks, the chunks added in
// double lanes, so the sums stay within about 1e-6 of exact at any block size.
VELLUMBRIX_CLONES StereoSums stereoSums (const float* left, const float* right, int n)
{
    constexpr int chunk = 128;
    Double4 leftLeft {}, rightRight {}, leftRight {};
    int i = 0;
    while (i + 8 <= n)
    {
        Float8 ll {}, rr {}, lr {};
        for (const int chunkEnd = std::min (n, i + chunk); i + 8 <= chunkEnd; i += 8)
        {
            Float8 l, r;
            load (l, left + i);
            load (r, right + i);
            ll += l * l;
            rr += r * r;
            lr += l * r;
        }
        accumulate (leftLeft, ll);
        accumulate (rightRight, rr);
        accumulate (leftRight, lr);
    }

    StereoSums sums;
    for (int lane = 0; lane < 4; ++lane)
    {
        sums.leftLeft += leftLeft[lane];
        sums.rightRight += rightRight[lane];
        sums.leftRight += leftRight[lane];
    }
    for (; i < n; ++i)
    {
        const auto l = static_cast<double> (left[i]), r = static_cast<double> (right[i]);
        sums.leftLeft += l * l;
        sums.rightRight += r * r;
        sums.leftRight += l * r;
    }
    return sums;
}

int wrapped (int position, int length)
{
    const int p = position % length;
    return p < 0 ? p + length : p;
}

// Calls use (offset, position, run) for each contiguous piece of n positions of a ring of `length` that
// start at `start` (any position, taken modulo the length).
template <typename Use>
void forEachRingPiece (int length, int start, int n, Use&& use)
{
    for (int offset = 0, pos = wrapped (start, length); offset < n; pos = 0)
    {
        const int run = std::min (n - offset, length - pos);
        use (offset, pos, run);
        offset += run;
    }
}

// Calls use (offset, source, run) for each contiguous piece of the n values of a ring buffer that start
// at `start`; an empty ring reads as silence.
template <typename Use>
void forEachRingRun (const std::vector<float>& ring, int length, int start, int n, Use&& use)
{
    if (length < 1 || static_cast<int> (ring.size()) < length)
    {
        static constexpr float silence[256] {};
        for (int offset = 0; offset < n; offset += 256)
            use (offset, silence, std::min (256, n - offset));
        return;
    }
    forEachRingPiece (length, start, n,
                      [&ring, &use] (int offset, int pos, int run) { use (offset, ring.data() + pos, run); });
}

// Reads n values of a ring buffer from `start` on into `destination`.
void copyFromRing (const std::vector<float>& ring, int length, int start, int n, float* destination)
{
    forEachRingRun (ring, length, start, n, [destination] (int offset, const float* source, int run)
                    { std::copy_n (source, run, destination + offset); });
}

// Writes n values into a ring buffer from `start` on, in at most two copies when n fits the ring.
void copyIntoRing (std::vector<float>& ring, int length, int start, const float* source, int n)
{
    forEachRingPiece (length, start, n, [&ring, source] (int offset, int pos, int run)
                      { std::copy_n (source + offset, run, ring.data() + pos); });
}
} // namespace

//==============================================================================
void QuilmoraQAudioProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    if (!std::isfinite (newSampleRate) || newSampleRate <= 0.0)
        newSampleRate = 48000.0;
    if (maximumBlockSize < 1)
        maximumBlockSize = 512;

    ++analyzerGeneration;
    sampleRate = newSampleRate;
    prepared = false;

    {
        const std::lock_guard<std::mutex> lock (kernelMutex);

        firSampleRate = newSampleRate;

        for (auto* analyzerVector : { &preAnalyzerRing, &postAnalyzerRing })
            std::fill (analyzerVector->begin(), analyzerVector->end(), 0.0f);
        preAnalyzerWritePos = postAnalyzerWritePos = 0;
        preAnalyzerFill = postAnalyzerFill = 0;
        preAnalyzerHop = postAnalyzerHop = 0;
        ++firGeneration;
        if (firWorker != nullptr)
            firWorker->dropPending();
        deliveredStamp = 0;
        kernelReady = false;

        const int osIndex = choiceIndex (oversamplingParam);
        const int factor = factorForIndex (osIndex);
        oversamplingFactor = factor;

        // The layout in force now may change before the first block, with no preparation to follow.
        const int channels = kWidestLayoutChannels;
        longestPiece = std::max (maximumBlockSize, kShortestPiece);
        oversamplingMaxBlock = std::max (longestPiece, 32768);
        deltaReference.setSize (channels, oversamplingMaxBlock);
        deltaReference.clear();

        for (int order = 1; order <= 2; ++order)
        {
            oversamplers[order] = makeOversampler (channels, order, oversamplingMaxBlock);
            deltaReferenceOversamplers[order] = makeOversampler (channels, order, oversamplingMaxBlock);
        }
        activeOversampler = factor > 1 ? oversamplers[osIndex].get() : nullptr;
        deltaReferenceRunning = false;

        std::fill (std::begin (oversamplingLatencyByFactor), std::end (oversamplingLatencyByFactor), 0);
        oversamplingLatencyByFactor[2] =
            static_cast<int> (std::ceil (oversamplers[1]->getLatencyInSamples()));
        oversamplingLatencyByFactor[4] =
            static_cast<int> (std::ceil (oversamplers[2]->getLatencyInSamples()));
        maxOversamplingLatency = std::max (oversamplingLatencyByFactor[2], oversamplingLatencyByFactor[4]);

        // Room for the longest delay plus a whole block, so a block goes in and comes out in one piece; the
        // spare length makes a run that wraps round the end (two copies instead of one) rare.
        compensationLineLength = maxOversamplingLatency + 1 + longestPiece;
        for (auto* lines : {osCompensationDelay, deltaCompensationDelay})
            for (int channel = 0; channel < 2; ++channel)
                lines[channel].assign (static_cast<size_t> (compensationLineLength), 0.0f);
        osCompensationWritePos = 0;

        const int maxTaps = LinearPhaseEngine::maxTapsAtRate (newSampleRate);
        dryHistoryLength = maxOversamplingLatency + maxTaps / 2 + longestPiece + 513;
        for (auto& history : dryHistory)
            history.assign (static_cast<size_t> (dryHistoryLength), 0.0f);
        dryHistoryWritePos = 0;

        eqEngine.prepare (newSampleRate * factor);
        outputGain.prepare ({newSampleRate * factor, static_cast<juce::uint32> (oversamplingMaxBlock * 4),
                             static_cast<juce::uint32> (channels)});
        outputGain.setRampDurationSeconds (0.05);
        // Start at the current trim: a ramp from silence would fade in every preparation.
        appliedOutputTrimDb = currentOutputTrimDb();
        outputGain.setGainDecibels (appliedOutputTrimDb);
        outputGain.reset();

        // Read before the bands are snapshotted: a change in between then still posts a request.
        const int parameterVersionOfKernels = firParameterVersion.load();
        linearPhaseEngine.prepare (newSampleRate);
        linearPhaseEngine.reset();
        installPreparedKernels (newSampleRate);

        const bool linear = linearPhaseSelected();
        reportedFirLatency = linear ? maxTaps / 2 + LinearPhaseEngine::kPartitionSize : 0;
        lastRequestedParamVersion = parameterVersionOfKernels;
        kernelDirty = !linear;
        linearActive = linear;

        oversamplingChangePending = false;
        oversamplingFadeRemaining = 0;
        bypassMix = (bypassParam != nullptr && bypassParam->load() > 0.5f) ? 0.0f : 1.0f;
        smoothedDeltaGain = 1.0f;
    }

    // Reported outside the kernel lock: a host may call back into the plug-in from here.
    setLatencySamples (reportedFirLatency + maxOversamplingLatency);
    prepared = true;
}

// Every preparation designs the kernels at once (centred unit impulses when no band is eligible).
void QuilmoraQAudioProcessor::installPreparedKernels (double rate)
{
    BandParameters bands[kNumBands];
    eqEngine.snapshotAll (bands);
    const bool linear = linearPhaseSelected();
    bool eligible[kNumBands];
    for (int band = 0; band < kNumBands; ++band)
        eligible[band] = isFirEligible (bands[band], linear);

    const int taps = tapsAtRate (rate, linearResolutionIndex());
    juce::AudioBuffer<float> mid, side;
    LinearPhaseEngine::buildKernel (bands, eligible, 0, rate, taps, mid);
    LinearPhaseEngine::buildKernel (bands, eligible, 1, rate, taps, side);
    linearPhaseEngine.installKernel (mid, side, eligible, taps);
}

void QuilmoraQAudioProcessor::releaseResources()
{
    prepared = false;
    const std::lock_guard<std::mutex> lock (kernelMutex);
    ++firGeneration;
    if (firWorker != nullptr)
        firWorker->dropPending();
    deliveredStamp = 0;
    kernelReady = false;
    eqEngine.reset();
    linearPhaseEngine.reset();
}

float QuilmoraQAudioProcessor::currentOutputTrimDb() const
{
    const float trimDb = outputGainParam != nullptr ? outputGainParam->load() : 0.0f;
    return std::isfinite (trimDb) ? juce::jlimit (-24.0f, 24.0f, trimDb) : 0.0f;
}

//==============================================================================
void QuilmoraQAudioProcessor::feedAnalyzer (const float* left, const float* right, int n,
                                            std::vector<float>& ring, int& writePos, int& fill, int& hop,
                                            Fifo<std::vector<float>>& fifo)
{
    const bool side = analyzerChan.load (std::memory_order_relaxed) == 2;

    // Runs of samples up to the next frame or the end of the ring, each written in one simple loop.
    for (int i = 0; i < n;)
    {
        const int untilFrame = fill < kAnalyzerFrameSize ? kAnalyzerFrameSize - fill : kAnalyzerHop - hop;
        const int run = std::min ({ n - i, untilFrame, kAnalyzerFrameSize - writePos });
        float* out = ring.data() + writePos;
        if (right != nullptr)
            writeAnalyzerSamples (left + i, right + i, side, out, run);
        else if (side)
            std::fill_n (out, run, 0.0f);
        else
            writeAnalyzerSamples (left + i, out, run);

        writePos = (writePos + run) % kAnalyzerFrameSize;
        i += run;

        bool emit = false;
        if (fill < kAnalyzerFrameSize)
            emit = (fill += run) == kAnalyzerFrameSize;
        else if ((hop += run) >= kAnalyzerHop)
        {
            hop = 0;
            emit = true;
        }

        // Oldest sample first: from the write position to the end, then from the start.
        if (emit)
        {
            const auto newerStart = static_cast<size_t> (writePos);
            fifo.push (ring.data() + newerStart, ring.size() - newerStart, ring.data(), newerStart);
        }
    }
}

void QuilmoraQAudioProcessor::recordDry (const float* left, const float* right, int n)
{
    if (dryHistoryLength < 1)
        return;
    copyIntoRing (dryHistory[0], dryHistoryLength, dryHistoryWritePos, left, n);
    copyIntoRing (dryHistory[1], dryHistoryLength, dryHistoryWritePos, right != nullptr ? right : left, n);
    dryHistoryWritePos = (dryHistoryWritePos + n) % dryHistoryLength;
}

template <typename Use>
void QuilmoraQAudioProcessor::forEachDelayedDryRun (int channel, int blockStartPos, int delay, int n,
                                                    Use&& use) const
{
    forEachRingRun (dryHistory[channel], dryHistoryLength, blockStartPos - delay, n, std::forward<Use> (use));
}

void QuilmoraQAudioProcessor::copyDelayedDry (int channel, int blockStartPos, int delay, int n,
                                              float* destination) const
{
    copyFromRing (dryHistory[channel], dryHistoryLength, blockStartPos - delay, n, destination);
}

//==============================================================================
void QuilmoraQAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    if (n < 1)
        return;

    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, n);

    // Hosts do send blocks longer than they announced: those go through in pieces every buffer was
    // sized for. A view of a few channels keeps its pointers in place, so no piece allocates.
    const int piece = longestPiece > 0 ? longestPiece : n;
    if (n <= piece)
    {
        processPiece (buffer);
        return;
    }
    for (int start = 0; start < n; start += piece)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                       std::min (piece, n - start));
        processPiece (view);
    }
}

void QuilmoraQAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const bool stereo = getTotalNumOutputChannels() >= 2 && buffer.getNumChannels() >= 2;
    const int numChannels = stereo ? 2 : 1;

    // A single NaN must never reach the oversamplers' or the filters' state; the same read measures the
    // input peaks.
    zeroNonFiniteAndRaisePeaks (buffer, n, stereo, inputPeak);

    const float* left = buffer.getReadPointer (0);
    const float* right = stereo ? buffer.getReadPointer (1) : nullptr;

    // Input pass: pre-equaliser analyzer and dry record.
    const int blockStartPos = dryHistoryWritePos;
    feedAnalyzer (left, right, n, preAnalyzerRing, preAnalyzerWritePos, preAnalyzerFill, preAnalyzerHop,
                  preAnalyzerFifo);
    recordDry (left, right, n);

    const bool bypassTarget = bypassParam != nullptr && bypassParam->load() > 0.5f;
    const bool fullyBypassed = bypassTarget && bypassMix <= 0.0f;
    const double hostRate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const int factorAtBlockStart = oversamplingFactor.load (std::memory_order_relaxed);
    // Read once: the timer may change it during the block, and every step must use the same value.
    const int firLatency = reportedFirLatency.load (std::memory_order_relaxed);
    const int totalLatency = maxOversamplingLatency + firLatency;

    // Linear-phase lanes first, at the host rate; the minimum-phase engine then renders every band the
    // kernels being heard do not carry. In zero-latency mode the lanes only keep their history current.
    const bool* iirMask = nullptr;
    if (firLatency >= 1)
    {
        if (kernelReady.exchange (false))
            linearPhaseEngine.adoptLatestTarget();
        linearPhaseEngine.renderBlock (buffer, numChannels);
        iirMask = linearPhaseEngine.heardEligibility().data();
    }
    else
    {
        linearPhaseEngine.feedHistory (buffer, n, numChannels);
        // Linear phase is on its way (its kernel is being made): transform the held input a few
        // blocks per callback now, faster than it arrives, so the first linear block has little left.
        if (linearPhaseSelected())
            linearPhaseEngine.catchUpHistory (4 + n / 128);
    }

    bool wetPathRan = false;
    if (fullyBypassed)
    {
        // Keep the compensation line fed (a zero delay leaves the block as it is) so a later wet block
        // continues seamlessly, but the output is exactly the input delayed by the reported latency from
        // the first bypassed sample on.
        osCompensationWritePos =
            delayThroughLines (buffer, n, 0, osCompensationDelay, osCompensationWritePos);
        for (int channel = 0; channel < numChannels; ++channel)
            copyDelayedDry (channel, blockStartPos, totalLatency, n, buffer.getWritePointer (channel));
    }
    else
    {
        runWetPath (buffer, factorAtBlockStart, firLatency, hostRate, iirMask);
        wetPathRan = true;
    }

    // Bypass crossfade against the latency-aligned dry signal. Every channel walks the same ramp.
    const float bypassTargetMix = bypassTarget ? 0.0f : 1.0f;
    if (bypassMix != bypassTargetMix)
    {
        const float step = 1.0f / static_cast<float> (std::max (1.0, hostRate * 0.01));
        const float startMix = bypassMix;
        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* out = buffer.getWritePointer (channel);
            float mix = startMix;
            const auto crossfade = [&] (int offset, const float* dry, int run)
            {
                for (int i = 0; i < run; ++i)
                {
                    mix = bypassTargetMix > mix ? std::min (bypassTargetMix, mix + step)
                                                : std::max (bypassTargetMix, mix - step);
                    out[offset + i] = (1.0f - mix) * dry[i] + mix * out[offset + i];
                }
            };
            forEachDelayedDryRun (channel, blockStartPos, totalLatency, n, crossfade);
            bypassMix = mix;
        }
        if (bypassMix <= 0.0f && bypassTarget)
            requestAllBandResets();
    }

    // Delta monitor: only what the equaliser adds or removes.
    if (deltaActive.load (std::memory_order_relaxed))
    {
        const float trimDb = juce::jlimit (-12.0f, 12.0f, deltaGainDb.load (std::memory_order_relaxed));
        smoothedDeltaGain += (juce::Decibels::decibelsToGain (trimDb, -1000.0f) - smoothedDeltaGain) * 0.3f;
        const float gain = smoothedDeltaGain;
        const bool useReference = wetPathRan && deltaReferenceRunning;
        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* out = buffer.getWritePointer (channel);
            const auto subtract = [out, gain] (int offset, const float* dry, int run)
            {
                for (int i = 0; i < run; ++i)
                    out[offset + i] = (out[offset + i] - dry[i]) * gain;
            };
            if (useReference)
                subtract (0, deltaReference.getReadPointer (channel), n);
            else
                forEachDelayedDryRun (channel, blockStartPos, totalLatency, n, subtract);
        }
    }

    // After an oversampling switch the output rises from silence along a quarter sine.
    if (const int remaining = oversamplingFadeRemaining; remaining >= 1)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* out = buffer.getWritePointer (channel);
            for (int k = 0; k < std::min (n, remaining); ++k)
                out[k] *= std::sin (static_cast<float> (kOversamplingFadeLength + k - remaining) /
                                    static_cast<float> (kOversamplingFadeLength) *
                                    juce::MathConstants<float>::halfPi);
        }
        oversamplingFadeRemaining = std::max (0, remaining - n);
    }

    updateMetersAndCorrelation (buffer);
}

//==============================================================================
void QuilmoraQAudioProcessor::runWetPath (juce::AudioBuffer<float>& buffer, int factorAtBlockStart,
                                          int firLatency, double hostRate, const bool* iirMask)
{
    const int n = buffer.getNumSamples();
    const int numChannels = std::min ({ buffer.getNumChannels(), std::max (1, getTotalNumOutputChannels()),
                                        kWidestLayoutChannels });

    const int osIndex = choiceIndex (oversamplingParam);
    if (factorForIndex (osIndex) != factorAtBlockStart && !oversamplingChangePending)
    {
        oversamplingChangePending = true;
        pendingOversamplingIndex = osIndex;
    }

    // The delta monitor's dry reference takes the same road, minus the equaliser.
    const bool wantReference = deltaActive.load (std::memory_order_relaxed);
    if (wantReference && !deltaReferenceRunning)
    {
        for (auto& oversampler : deltaReferenceOversamplers)
            if (oversampler != nullptr)
                oversampler->reset();
        for (int channel = 0; channel < 2; ++channel)
            deltaCompensationDelay[channel] = osCompensationDelay[channel];
    }
    deltaReferenceRunning = wantReference;

    juce::dsp::AudioBlock<float> hostBlock (buffer.getArrayOfWritePointers(),
                                            static_cast<size_t> (numChannels), static_cast<size_t> (n));
    auto* referenceOversampler = deltaReferenceOversamplers[indexForFactor (factorAtBlockStart)].get();
    juce::dsp::AudioBlock<float> referenceBlock;
    if (deltaReferenceRunning)
    {
        referenceBlock =
            juce::dsp::AudioBlock<float> (deltaReference.getArrayOfWritePointers(),
                                          static_cast<size_t> (numChannels), static_cast<size_t> (n));
        for (int channel = 0; channel < numChannels; ++channel)
            copyDelayedDry (channel, dryHistoryWritePos - n, firLatency, n,
                            deltaReference.getWritePointer (channel));
        if (referenceOversampler != nullptr)
        {
            auto up = referenceOversampler->processSamplesUp (referenceBlock);
            juce::ignoreUnused (up);
            referenceOversampler->processSamplesDown (referenceBlock);
        }
    }

    // The oversampler hands back every channel it was prepared for; the engine sees only the block's own,
    // so a mono block never meets a stale right channel.
    auto processingBlock = activeOversampler != nullptr
                               ? activeOversampler->processSamplesUp (hostBlock).getSubsetChannelBlock (
                                     0, static_cast<size_t> (numChannels))
                               : hostBlock;
    const double processingRate = hostRate * factorAtBlockStart;
    eqEngine.process (processingBlock, processingRate, iirMask);

    // Setting the same trim again changes nothing, so the decibel conversion runs only on a change. A
    // settled trim is one product per sample, and none at all at unity.
    if (const float trimDb = currentOutputTrimDb(); trimDb != appliedOutputTrimDb)
    {
        outputGain.setGainDecibels (trimDb);
        appliedOutputTrimDb = trimDb;
    }
    if (outputGain.isSmoothing())
        outputGain.process (juce::dsp::ProcessContextReplacing<float> (processingBlock));
    else if (const float gain = outputGain.getGainLinear(); gain != 1.0f)
        processingBlock.multiplyBy (gain);

    if (activeOversampler != nullptr)
        activeOversampler->processSamplesDown (hostBlock);

    if (oversamplingChangePending)
    {
        const int newFactor = factorForIndex (pendingOversamplingIndex);
        oversamplingFactor = newFactor;
        const int index = indexForFactor (newFactor);
        activeOversampler = index > 0 ? oversamplers[index].get() : nullptr;
        if (activeOversampler != nullptr)
            activeOversampler->reset();
        if (deltaReferenceOversamplers[index] != nullptr)
            deltaReferenceOversamplers[index]->reset();
        oversamplingChangePending = false;
        oversamplingFadeRemaining = kOversamplingFadeLength;
    }

    const int delay = std::max (0, maxOversamplingLatency - oversamplingLatencyByFactor[factorAtBlockStart]);
    if (deltaReferenceRunning)
        delayThroughLines (deltaReference, n, delay, deltaCompensationDelay, osCompensationWritePos);
    osCompensationWritePos =
        delayThroughLines (buffer, n, delay, osCompensationDelay, osCompensationWritePos);
}

// Each line holds the newest samples that went in; the output is the stream delayed by `delay`. A piece
// of the block goes into the line first and then comes out `delay` samples older; the line is long
// enough that the write never reaches what the read still needs.
int QuilmoraQAudioProcessor::delayThroughLines (juce::AudioBuffer<float>& buffer, int n, int delay,
                                                std::vector<float> (&lines)[2], int startPos)
{
    const int length = compensationLineLength;
    const int numChannels =
        std::min (2, std::min (buffer.getNumChannels(), std::max (1, getTotalNumOutputChannels())));
    if (maxOversamplingLatency < 1 || numChannels < 1 || delay < 0 || delay > maxOversamplingLatency)
        return startPos;
    for (int channel = 0; channel < numChannels; ++channel)
        if (static_cast<int> (lines[channel].size()) != length)
            return startPos;

    // Both channels share the positions; a run that reaches the end of the line continues at its start.
    const int piece = length - delay;
    for (int done = 0; done < n; done += piece)
    {
        const int run = std::min (piece, n - done);
        const int writePos = startPos + done;
        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = buffer.getWritePointer (channel) + done;
            copyIntoRing (lines[channel], length, writePos, samples, run);
            if (delay > 0)
                copyFromRing (lines[channel], length, writePos - delay, run, samples);
        }
    }
    return (startPos + n) % length;
}

//==============================================================================
// The output's last pass: non-finite samples are zeroed, then the post-equaliser analyzer, the output
// peaks and the correlation read the cleaned block.
void QuilmoraQAudioProcessor::updateMetersAndCorrelation (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const bool stereo = getTotalNumOutputChannels() >= 2 && buffer.getNumChannels() >= 2;

    zeroNonFiniteAndRaisePeaks (buffer, n, stereo, outputPeak);

    const float* left = buffer.getReadPointer (0);
    const float* right = stereo ? buffer.getReadPointer (1) : nullptr;
    feedAnalyzer (left, right, n, postAnalyzerRing, postAnalyzerWritePos, postAnalyzerFill, postAnalyzerHop,
                  postAnalyzerFifo);

    double value = 1.0;
    if (right != nullptr)
    {
        const auto sums = stereoSums (left, right, n);
        const bool leftLoud = sums.leftLeft > 1e-10, rightLoud = sums.rightRight > 1e-10;
        if (leftLoud && rightLoud)
            value = sums.leftRight / std::sqrt (sums.rightRight * sums.leftLeft);
        else if (leftLoud || rightLoud)
            value = 0.0;
    }
    if (!std::isfinite (value))
        value = 1.0;
    value = juce::jlimit (-1.0, 1.0, value);

    float previous = correlation.load (std::memory_order_relaxed);
    if (!std::isfinite (previous))
        previous = static_cast<float> (value);
    correlation.store (0.1f * static_cast<float> (value) + 0.9f * previous, std::memory_order_relaxed);
}
