#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace vellumbrix
{

// Oversampling by 2 or 4 through half-band polyphase allpass filters: the very filters, latency and
// integer-latency fractional delay of juce::dsp::Oversampling<float> built with
// filterHalfBandPolyphaseIIR, maximum quality and integer latency, computed with the same operations
// in the same order, so the results agree to the bit.
//
// The speed comes from the layout: two channels go through together, each with its direct and its
// delayed allpass path, as the four lanes of one vector; the filter states stay in registers over a
// block and the paths of unequal length are padded with exact pass-through sections. At 4x both
// doublings run in one pass, so their recursions overlap instead of following each other.
// JUCE's clearing of tiny filter states after every block (JUCE_DSP_ENABLE_SNAP_TO_ZERO, on by default)
// is kept, as it changes quiet outputs.
class HalfBandOversampler
{
public:
    // `order` 1 oversamples by 2, 2 by 4.
    HalfBandOversampler (int numChannels, int order);
    HalfBandOversampler (const HalfBandOversampler&) = delete;
    HalfBandOversampler& operator= (const HalfBandOversampler&) = delete;

    // Sizes every buffer for blocks of up to `maxSamplesBeforeOversampling` host samples and clears the state.
    void initProcessing (size_t maxSamplesBeforeOversampling);
    // Clears the filter states: cheap enough for the audio thread.
    void reset() noexcept;

    // Latency in host samples: the filters' group delay plus the fractional delay that makes it whole.
    float getLatencyInSamples() const noexcept { return latency + fractionalDelay; }
    int getOversamplingFactor() const noexcept { return 1 << static_cast<int> (stages.size()); }

    // Upsamples the block's channels into the internal buffer and returns it (all prepared channels,
    // `factor` times as many samples), to be processed in place before processSamplesDown.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;

    // Downsamples the internal buffer into the block's channels.
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

    // A pair of channels' filter lanes: {left direct, left delayed, right direct, right delayed}.
    using Lanes = float __attribute__ ((vector_size (16)));
    static constexpr int kMaxSections = 8;

private:
    // One allpass cascade, as wide sections of four lanes; `state` holds one run of sections per
    // channel pair.
    struct Cascade
    {
        std::vector<Lanes> alpha;
        std::vector<Lanes> state;
        int sections = 0;
    };

    // One doubling of the rate, with its own up and down filters and its output buffer.
    struct Stage
    {
        Cascade up, down;
        std::vector<Lanes> delayedPathOutput; // the downsampler's one-sample delay, per pair
        std::vector<std::vector<float>> buffer;
        std::vector<float*> channels;
    };

    static void snapStatesToZero (Cascade& cascade) noexcept;

    int numChannels;
    int numPairs;
    std::vector<Stage> stages;
    float latency = 0.0f;
    float fractionalDelay = 0.0f;
    float thiranAlpha = 0.0f;
    // The fractional delay's last input and output per pair, in the lanes of the direct paths.
    std::vector<Lanes> thiranInput, thiranOutput;
    std::vector<float> discarded; // where a channel missing from the block writes its output
    size_t maxSamples = 0;
};

} // namespace vellumbrix
