// The road of one audio block: preparation, processing and release.
#include "processor/FirKernelWorker.h"

#include "engine/FirRules.h"

using namespace vellumbrix;

namespace
{
constexpr int kOversamplingFadeLength = 96;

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

float peakOf (const float* samples, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (samples[i]));
    return peak;
}

// x * 0 is 0 for every finite x and NaN otherwise, so one vectorised pass finds out whether a channel
// needs cleaning at all.
bool allFinite (const float* samples, int n)
{
    float probe[8] {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            probe[k] += samples[i + k] * 0.0f;
    for (; i < n; ++i)
        probe[0] += samples[i] * 0.0f;
    float all = 0.0f;
    for (float p : probe)
        all += p;
    return all == 0.0f;
}

void zeroNonFinite (juce::AudioBuffer<float>& buffer, int numChannels)
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        if (allFinite (samples, buffer.getNumSamples()))
            continue;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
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

        for (auto* analyzerVector :
             {&preAnalyzerRing, &postAnalyzerRing, &preAnalyzerFrame, &postAnalyzerFrame})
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

        const int channels = std::max (1, std::max (getTotalNumInputChannels(), getTotalNumOutputChannels()));
        oversamplingMaxBlock = std::max (maximumBlockSize, 32768);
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

        for (auto* lines : {osCompensationDelay, deltaCompensationDelay})
            for (int channel = 0; channel < 2; ++channel)
                lines[channel].assign (static_cast<size_t> (maxOversamplingLatency + 1), 0.0f);
        osCompensationWritePos = 0;

        const int maxTaps = LinearPhaseEngine::maxTapsAtRate (newSampleRate);
        dryHistoryLength = maxOversamplingLatency + maxTaps / 2 + maximumBlockSize + 513;
        for (auto& history : dryHistory)
            history.assign (static_cast<size_t> (dryHistoryLength), 0.0f);
        dryHistoryWritePos = 0;

        eqEngine.prepare (newSampleRate * factor);
        outputGain.prepare ({newSampleRate * factor, static_cast<juce::uint32> (oversamplingMaxBlock * 4),
                             static_cast<juce::uint32> (channels)});
        outputGain.setRampDurationSeconds (0.05);
        // Start at the current trim: a ramp from silence would fade in every preparation.
        outputGain.setGainDecibels (currentOutputTrimDb());
        outputGain.reset();

        linearPhaseEngine.prepare (newSampleRate);
        linearPhaseEngine.reset();
        installPreparedKernels (newSampleRate);

        const bool linear = linearPhaseSelected();
        reportedFirLatency = linear ? maxTaps / 2 + LinearPhaseEngine::kPartitionSize : 0;
        lastRequestedParamVersion = firParameterVersion.load();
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
void QuilmoraQAudioProcessor::feedAnalyzer (const float* left, const float* right, int n, std::vector<float>& ring,
                                            std::vector<float>& frame, int& writePos, int& fill, int& hop,
                                            Fifo<std::vector<float>>& fifo)
{
    const bool side = analyzerChan.load (std::memory_order_relaxed) == 2;

    // Runs of samples up to the next frame or the end of the ring, each written in one simple loop.
    for (int i = 0; i < n;)
    {
        const int untilFrame = fill < kAnalyzerFrameSize ? kAnalyzerFrameSize - fill : kAnalyzerHop - hop;
        const int run = std::min ({ n - i, untilFrame, kAnalyzerFrameSize - writePos });
        float* out = ring.data() + writePos;
        const float* l = left + i;

        if (right == nullptr)
        {
            for (int k = 0; k < run; ++k)
                out[k] = side ? 0.0f : l[k];
        }
        else
        {
            const float* r = right + i;
            const float sign = side ? -1.0f : 1.0f;
            for (int k = 0; k < run; ++k)
                out[k] = 0.5f * (l[k] + sign * r[k]);
        }
        // Values that are not finite or beyond 10 are stored as 0 (a NaN fails the comparison).
        for (int k = 0; k < run; ++k)
            out[k] = std::abs (out[k]) <= 10.0f ? out[k] : 0.0f;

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

        if (emit)
        {
            // Oldest sample first: from the write position to the end, then from the start.
            const auto split = ring.begin() + writePos;
            std::copy (split, ring.end(), frame.begin());
            std::copy (ring.begin(), split, frame.begin() + (ring.end() - split));
            fifo.push (frame);
        }
    }
}

void QuilmoraQAudioProcessor::recordDry (const float* left, const float* right, int n)
{
    if (dryHistoryLength < 1)
        return;
    for (int i = 0; i < n;)
    {
        const int run = std::min (n - i, dryHistoryLength - dryHistoryWritePos);
        std::copy_n (left + i, run, dryHistory[0].data() + dryHistoryWritePos);
        std::copy_n ((right != nullptr ? right : left) + i, run, dryHistory[1].data() + dryHistoryWritePos);
        dryHistoryWritePos = (dryHistoryWritePos + run) % dryHistoryLength;
        i += run;
    }
}

float QuilmoraQAudioProcessor::delayedDry (int channel, int blockStartPos, int index, int delay) const
{
    if (dryHistoryLength < 1)
        return 0.0f;
    int pos = (blockStartPos + index - delay) % dryHistoryLength;
    if (pos < 0)
        pos += dryHistoryLength;
    return dryHistory[channel][static_cast<size_t> (pos)];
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

    const bool stereo = getTotalNumOutputChannels() >= 2 && buffer.getNumChannels() >= 2;
    const int numChannels = stereo ? 2 : 1;

    // A single NaN must never reach the oversamplers' or the filters' state.
    zeroNonFinite (buffer, numChannels);

    const float* left = buffer.getReadPointer (0);
    const float* right = stereo ? buffer.getReadPointer (1) : nullptr;

    // Input pass: pre-equaliser analyzer, dry record and input peaks.
    const int blockStartPos = dryHistoryWritePos;
    feedAnalyzer (left, right, n, preAnalyzerRing, preAnalyzerFrame, preAnalyzerWritePos, preAnalyzerFill,
                  preAnalyzerHop, preAnalyzerFifo);
    recordDry (left, right, n);
    const float inPeakLeft = peakOf (left, n);
    raisePeak (inputPeak[0], inPeakLeft);
    raisePeak (inputPeak[1], right != nullptr ? peakOf (right, n) : inPeakLeft);

    const bool bypassTarget = bypassParam != nullptr && bypassParam->load() > 0.5f;
    const bool fullyBypassed = bypassTarget && bypassMix <= 0.0f;
    const double hostRate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const int factorAtBlockStart = oversamplingFactor.load (std::memory_order_relaxed);
    const int totalLatency = maxOversamplingLatency + reportedFirLatency;

    // Linear-phase lanes first, at the host rate; the minimum-phase engine then renders every band the
    // kernels being heard do not carry. In zero-latency mode the lanes only keep their history current.
    const bool* iirMask = nullptr;
    if (reportedFirLatency.load (std::memory_order_relaxed) >= 1)
    {
        if (kernelReady.exchange (false))
            linearPhaseEngine.adoptLatestTarget();
        linearPhaseEngine.renderBlock (buffer, numChannels);
        iirMask = linearPhaseEngine.heardEligibility().data();
    }
    else
    {
        linearPhaseEngine.feedHistory (buffer, n, numChannels);
    }

    bool wetPathRan = false;
    if (fullyBypassed)
    {
        // Keep the compensation line fed so a later wet block continues seamlessly, but the output is
        // exactly the input delayed by the reported latency from the first bypassed sample on.
        osCompensationWritePos =
            delayThroughLines (buffer, n, maxOversamplingLatency, osCompensationDelay, osCompensationWritePos);
        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* out = buffer.getWritePointer (channel);
            for (int i = 0; i < n; ++i)
                out[i] = delayedDry (channel, blockStartPos, i, totalLatency);
        }
    }
    else
    {
        if (n > oversamplingMaxBlock && activeOversampler != nullptr)
        {
            buffer.clear();
            return;
        }
        runWetPath (buffer, factorAtBlockStart, hostRate, iirMask);
        wetPathRan = true;
    }

    // Bypass crossfade against the latency-aligned dry signal.
    const float bypassTargetMix = bypassTarget ? 0.0f : 1.0f;
    if (bypassMix != bypassTargetMix)
    {
        const float step = 1.0f / static_cast<float> (std::max (1.0, hostRate * 0.01));
        for (int i = 0; i < n; ++i)
        {
            bypassMix = bypassTargetMix > bypassMix ? std::min (bypassTargetMix, bypassMix + step)
                                                    : std::max (bypassTargetMix, bypassMix - step);
            for (int channel = 0; channel < numChannels; ++channel)
            {
                auto* out = buffer.getWritePointer (channel);
                const float dry = delayedDry (channel, blockStartPos, i, totalLatency);
                out[i] = (1.0f - bypassMix) * dry + bypassMix * out[i];
            }
        }
        if (bypassMix <= 0.0f && bypassTarget)
            requestAllBandResets();
    }

    // Delta monitor: only what the equaliser adds or removes.
    if (deltaActive.load (std::memory_order_relaxed))
    {
        const float trimDb = juce::jlimit (-12.0f, 12.0f, deltaGainDb.load (std::memory_order_relaxed));
        smoothedDeltaGain += (juce::Decibels::decibelsToGain (trimDb, -1000.0f) - smoothedDeltaGain) * 0.3f;
        const bool useReference = wetPathRan && deltaReferenceRunning;
        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* out = buffer.getWritePointer (channel);
            const float* reference = deltaReference.getReadPointer (channel);
            for (int i = 0; i < n; ++i)
            {
                const float dry =
                    useReference ? reference[i] : delayedDry (channel, blockStartPos, i, totalLatency);
                out[i] = (out[i] - dry) * smoothedDeltaGain;
            }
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

    zeroNonFinite (buffer, numChannels);
    updateMetersAndCorrelation (buffer);
}

//==============================================================================
void QuilmoraQAudioProcessor::runWetPath (juce::AudioBuffer<float>& buffer, int factorAtBlockStart,
                                          double hostRate, const bool* iirMask)
{
    const int n = buffer.getNumSamples();
    const int numChannels = std::min (buffer.getNumChannels(), std::max (1, getTotalNumOutputChannels()));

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
            for (int i = 0; i < n; ++i)
                deltaReference.setSample (
                    channel, i, delayedDry (channel, dryHistoryWritePos - n, i, reportedFirLatency));
        if (referenceOversampler != nullptr)
        {
            auto up = referenceOversampler->processSamplesUp (referenceBlock);
            juce::ignoreUnused (up);
            referenceOversampler->processSamplesDown (referenceBlock);
        }
    }

    auto processingBlock =
        activeOversampler != nullptr ? activeOversampler->processSamplesUp (hostBlock) : hostBlock;
    const double processingRate = hostRate * factorAtBlockStart;
    eqEngine.process (processingBlock, processingRate, iirMask);

    outputGain.setGainDecibels (currentOutputTrimDb());
    juce::dsp::ProcessContextReplacing<float> context (processingBlock);
    outputGain.process (context);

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

int QuilmoraQAudioProcessor::delayThroughLines (juce::AudioBuffer<float>& buffer, int n, int delay,
                                                std::vector<float> (&lines)[2], int startPos) const
{
    const int length = maxOversamplingLatency + 1;
    const int numChannels =
        std::min (2, std::min (buffer.getNumChannels(), std::max (1, getTotalNumOutputChannels())));
    if (maxOversamplingLatency < 1)
        return startPos;
    for (int channel = 0; channel < numChannels; ++channel)
        if (static_cast<int> (lines[channel].size()) != length)
            return startPos;

    int writePos = startPos;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& line = lines[channel];
        auto* samples = buffer.getWritePointer (channel);
        writePos = startPos;
        for (int i = 0; i < n; ++i)
        {
            line[static_cast<size_t> (writePos)] = samples[i];
            int readPos = writePos - delay;
            if (readPos < 0)
                readPos += length;
            samples[i] = line[static_cast<size_t> (readPos)];
            if (++writePos == length)
                writePos = 0;
        }
    }
    return writePos;
}

//==============================================================================
void QuilmoraQAudioProcessor::updateMetersAndCorrelation (const juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const bool stereo = getTotalNumOutputChannels() >= 2 && buffer.getNumChannels() >= 2;
    const float* left = buffer.getReadPointer (0);
    const float* right = stereo ? buffer.getReadPointer (1) : nullptr;

    feedAnalyzer (left, right, n, postAnalyzerRing, postAnalyzerFrame, postAnalyzerWritePos, postAnalyzerFill,
                  postAnalyzerHop, postAnalyzerFifo);
    const float peakLeft = peakOf (left, n);
    raisePeak (outputPeak[0], peakLeft);
    raisePeak (outputPeak[1], right != nullptr ? peakOf (right, n) : peakLeft);

    double sumLL = 0.0, sumRR = 0.0, sumLR = 0.0;
    if (right != nullptr)
        for (int i = 0; i < n; ++i)
        {
            const double l = left[i], r = right[i];
            sumLL += l * l;
            sumRR += r * r;
            sumLR += l * r;
        }

    double value = 1.0;
    if (right != nullptr)
    {
        const bool leftLoud = sumLL > 1e-10, rightLoud = sumRR > 1e-10;
        if (leftLoud && rightLoud)
            value = sumLR / std::sqrt (sumRR * sumLL);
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
