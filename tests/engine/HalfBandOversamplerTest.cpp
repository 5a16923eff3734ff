/*
 * Runs HalfBandOversampler and juce::dsp::Oversampling side by side on identical input and fails
 * when their results differ by more than a small tolerance. Both are prepared for the same largest
 * block; each block then goes up to the high rate and comes back down into the buffer it came
 * from. Filter state carries over from block to block, so an error can show up later than where it
 * arose, and both objects must receive the same calls in the same order. The main test alters the
 * samples at the high rate; a second one changes the number of channels between blocks.
 */
#include "engine/HalfBandOversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace vellumbrix;

// The oversampler must compute what juce::dsp::Oversampling<float> computes with the settings the
// processor used: polyphase IIR half-band filters, maximum quality, integer latency.
namespace
{
constexpr int kMaxBlock = 512;
// Relative to the signal's level: the quiet signal must match as closely as the loud ones.
constexpr float kTolerance = 1.0e-6f;

std::unique_ptr<juce::dsp::Oversampling<float>> makeJuceOversampler (int channels, int order)
{
    // The factor is two to the power of order, so order 2 gives 4x. The two trailing flags ask for
    // maximum quality and integer latency. initProcessing has to run before the first block, and
    // no block may then exceed kMaxBlock samples.
    auto oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        static_cast<size_t> (channels), static_cast<size_t> (order),
        juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
    oversampler->initProcessing (kMaxBlock);
    return oversampler;
}

// caseName uses these values as indices into its name table, so a new enumerator or a changed
// order needs the same change there.
enum class Signal
{
    noise,
    sine,
    quietNoise // small enough for JUCE's snapping of filter states to zero to matter
};

// Scales the tolerance: quiet noise may differ by 1e-6 × 1e-7 = 1e-13, the other signals by 1e-6.
// With a fixed 1e-6, an oversampler that put out only silence would pass the quiet cases.
float levelOf (Signal signal)
{
    return signal == Signal::quietNoise ? 1.0e-7f : 1.0f;
}

// Host-rate input for one channel: unit-level noise, a sine, or noise around 1e-7.
std::vector<float> makeSignal (Signal signal, int channel, int length)
{
    std::vector<float> samples (static_cast<size_t> (length));
    // A fixed seed per channel keeps failures repeatable and gives the channels different noise,
    // so swapped channels would be noticed.
    std::minstd_rand random (static_cast<unsigned> (17 + channel));
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    for (int i = 0; i < length; ++i)
    {
        // In radians: channel 0 has a period of about 203 samples, channel 1 of about 101.
        const auto phase = 0.031 * (channel + 1) * i;
        samples[static_cast<size_t> (i)] = signal == Signal::sine        ? static_cast<float> (0.9 * std::sin (phase))
                                           : signal == Signal::quietNoise ? 1.0e-7f * uniform (random)
                                                                          : uniform (random);
    }
    return samples;
}

// The length comes from a alone, so b must hold at least as many samples, and both blocks at least
// the given number of channels. The main test checks the upsampled sizes before calling this.
float largestDifference (const juce::dsp::AudioBlock<float>& a, const juce::dsp::AudioBlock<float>& b,
                         size_t channels)
{
    float largest = 0.0f;
    for (size_t channel = 0; channel < channels; ++channel)
        for (size_t i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (static_cast<int> (channel), static_cast<int> (i))
                                                   - b.getSample (static_cast<int> (channel), static_cast<int> (i))));
    return largest;
}

struct Case
{
    int channels;
    int order;
    Signal signal;
};

class HalfBandOversamplerMatchesJuce : public testing::TestWithParam<Case>
{
};

// Blocks of many sizes, a gain and a soft clip at the high rate (so the downsampler sees what the
// processing made of the upsampled block, not its own output), and a reset halfway through.
TEST_P (HalfBandOversamplerMatchesJuce, UpsampledBlocksAndOutputAgree)
{
    const auto [channels, order, signal] = GetParam();
    auto reference = makeJuceOversampler (channels, order);
    HalfBandOversampler oversampler (channels, order);
    oversampler.initProcessing (kMaxBlock);

    ASSERT_EQ (oversampler.getOversamplingFactor(), static_cast<int> (reference->getOversamplingFactor()));
    ASSERT_EQ (oversampler.getLatencyInSamples(), reference->getLatencyInSamples());

    // 2139 samples in all. Single samples, odd sizes and the full 512 follow one another, so
    // carried-over filter state is tested at uneven boundaries.
    const int blockSizes[] = { 64, 1, 512, 17, 256, 3, 511, 128, 2, 100, 512, 33 };
    int total = 0;
    for (int size : blockSizes)
        total += size;
    std::vector<std::vector<float>> source;
    for (int channel = 0; channel < channels; ++channel)
        source.push_back (makeSignal (signal, channel, total));

    // Both passes read the same source from its start, so the second shows whether reset leaves
    // the filters as JUCE's reset does.
    for (int pass = 0; pass < 2; ++pass)
    {
        int start = 0;
        for (int size : blockSizes)
        {
            std::vector<std::vector<float>> ours, theirs;
            std::vector<float*> oursPointers, theirsPointers;
            for (int channel = 0; channel < channels; ++channel)
            {
                // Each side needs its own copy, because processSamplesDown later writes its result
                // over the input block.
                const auto from = source[static_cast<size_t> (channel)].begin() + start;
                ours.emplace_back (from, from + size);
                theirs.emplace_back (from, from + size);
            }
            for (int channel = 0; channel < channels; ++channel)
            {
                oursPointers.push_back (ours[static_cast<size_t> (channel)].data());
                theirsPointers.push_back (theirs[static_cast<size_t> (channel)].data());
            }
            juce::dsp::AudioBlock<float> oursBlock (oursPointers.data(), static_cast<size_t> (channels),
                                                    static_cast<size_t> (size));
            juce::dsp::AudioBlock<float> theirsBlock (theirsPointers.data(), static_cast<size_t> (channels),
                                                      static_cast<size_t> (size));

            auto oursUp = oversampler.processSamplesUp (oursBlock);
            auto theirsUp = reference->processSamplesUp (theirsBlock);
            ASSERT_EQ (oursUp.getNumSamples(), theirsUp.getNumSamples());
            ASSERT_EQ (oursUp.getNumChannels(), theirsUp.getNumChannels());
            EXPECT_LE (largestDifference (oursUp, theirsUp, static_cast<size_t> (channels)),
                       kTolerance * levelOf (signal))
                << "upsampled, pass " << pass << ", block at " << start;

            for (auto* up : { &oursUp, &theirsUp })
                for (size_t channel = 0; channel < up->getNumChannels(); ++channel)
                {
                    // Writes into the block that processSamplesUp returned. processSamplesDown is
                    // handed only the host-rate block and takes the high-rate samples from the
                    // oversampler itself, so the returned block has to be a view of that internal
                    // buffer and not a copy.
                    auto* samples = up->getChannelPointer (channel);
                    for (size_t i = 0; i < up->getNumSamples(); ++i)
                        samples[i] = std::tanh (1.5f * samples[i]);
                }

            oversampler.processSamplesDown (oursBlock);
            reference->processSamplesDown (theirsBlock);
            EXPECT_LE (largestDifference (oursBlock, theirsBlock, static_cast<size_t> (channels)),
                       kTolerance * levelOf (signal))
                << "downsampled, pass " << pass << ", block at " << start;
            start += size;
        }
        oversampler.reset();
        reference->reset();
    }
}

std::string caseName (const testing::TestParamInfo<Case>& info)
{
    // Listed in the order of Signal. Case { 2, 2, Signal::quietNoise } becomes
    // 2Channels4xQuietNoise; googletest needs names that are unique and made of letters, digits
    // and underscores.
    const char* signals[] = { "Noise", "Sine", "QuietNoise" };
    return std::to_string (info.param.channels) + "Channels" + std::to_string (1 << info.param.order) + "x"
           + signals[static_cast<int> (info.param.signal)];
}

INSTANTIATE_TEST_SUITE_P (Settings, HalfBandOversamplerMatchesJuce,
                          testing::Values (Case { 1, 1, Signal::noise }, Case { 2, 1, Signal::noise },
                                           Case { 1, 2, Signal::noise }, Case { 2, 2, Signal::noise },
                                           Case { 2, 1, Signal::sine }, Case { 2, 2, Signal::sine },
                                           Case { 2, 1, Signal::quietNoise }, Case { 2, 2, Signal::quietNoise }),
                          caseName);
} // namespace

// A block with fewer channels than prepared leaves the other channels' filters as JUCE leaves them.
TEST (HalfBandOversampler, BlockWithFewerChannelsMatchesJuce)
{
    for (int order : { 1, 2 })
    {
        auto reference = makeJuceOversampler (2, order);
        HalfBandOversampler oversampler (2, order);
        oversampler.initProcessing (kMaxBlock);

        const auto left = makeSignal (Signal::noise, 0, 3 * 96), right = makeSignal (Signal::noise, 1, 3 * 96);
        for (int block = 0; block < 3; ++block)
        {
            // Blocks 0 and 2 carry both channels, block 1 only the left. Whatever state the right
            // channel's filters hold after being skipped is then heard in block 2.
            const size_t channels = block == 1 ? 1 : 2;
            std::vector<float> oursL (left.begin() + block * 96, left.begin() + (block + 1) * 96);
            std::vector<float> oursR (right.begin() + block * 96, right.begin() + (block + 1) * 96);
            auto theirsL = oursL, theirsR = oursR;
            float* ours[] = { oursL.data(), oursR.data() };
            float* theirs[] = { theirsL.data(), theirsR.data() };
            juce::dsp::AudioBlock<float> oursBlock (ours, channels, 96), theirsBlock (theirs, channels, 96);

            oversampler.processSamplesUp (oursBlock);
            reference->processSamplesUp (theirsBlock);
            oversampler.processSamplesDown (oursBlock);
            reference->processSamplesDown (theirsBlock);
            EXPECT_LE (largestDifference (oursBlock, theirsBlock, channels), kTolerance)
                << "order " << order << ", block " << block;
        }
    }
}
