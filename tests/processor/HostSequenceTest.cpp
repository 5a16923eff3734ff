#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <complex>

// Host sequences the plug-in must survive: blocks longer than announced, and a bus layout changed
// from inside the latency report without a new preparation.
namespace
{
enum class Road
{
    bypassed,
    crossfading,
    delta
};

const char* roadName (Road road)
{
    return road == Road::bypassed ? "bypassed" : (road == Road::crossfading ? "crossfading" : "delta");
}

// The largest distance of the output from the input delayed by `latency`, from sample `from` on.
float largestDelayError (const std::vector<std::vector<float>>& out,
                         const std::function<float (int, int)>& signal, int latency, int from)
{
    float largest = 0.0f;
    for (size_t c = 0; c < out.size(); ++c)
        for (int i = from; i < (int) out[c].size(); ++i)
        {
            const float expected = i >= latency ? signal ((int) c, i - latency) : 0.0f;
            largest = std::max (largest, std::abs (out[c][(size_t) i] - expected));
        }
    return largest;
}

float largestChannelDifference (const std::vector<std::vector<float>>& out)
{
    float largest = 0.0f;
    for (size_t i = 0; i < out[0].size(); ++i)
        largest = std::max (largest, std::abs (out[0][i] - out[1][i]));
    return largest;
}

double peakDbfs (const std::vector<std::vector<float>>& out)
{
    float peak = 0.0f;
    for (const auto& channel : out)
        for (const float x : channel)
            peak = std::max (peak, std::abs (x));
    return 20.0 * std::log10 ((double) peak + 1e-30);
}

// Gain in dB at `frequency` of the last `length` samples of a channel, for an input sine of `amplitude`.
double gainDbAt (const std::vector<float>& x, int length, double frequency, double rate, double amplitude)
{
    std::complex<double> sum;
    const int from = (int) x.size() - length;
    for (int i = from; i < (int) x.size(); ++i)
        sum += (double) x[(size_t) i]
               * std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency * i / rate);
    return 20.0 * std::log10 (2.0 * std::abs (sum) / length / amplitude);
}

// Changes the bus layout once, from inside the first latency report, and never prepares again: what a
// VST3 host may do while the wrapper keeps the plug-in inactive until prepareToPlay returns.
struct LayoutChangingHost : juce::AudioProcessorListener
{
    explicit LayoutChangingHost (int channelsAfter) : after (channelsAfter) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        if (! details.latencyChanged || changed)
            return;
        changed = true;
        const auto set = after == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        p->setBusesLayout (layout);
    }

    int after;
    bool changed = false;
};
} // namespace

// Blocks two and four times the announced size, in both phase modes: bypassed, crossing into and out of
// bypass, and with the delta monitor on flat bands, the output is the input delayed by the latency.
TEST (OversizedBlocks, AreProcessedLikeThePreparedBlocks)
{
    constexpr int announced = 2048;
    for (const bool linear : { false, true })
        for (const int multiple : { 2, 4 })
            for (const auto road : { Road::bypassed, Road::crossfading, Road::delta })
            {
                SCOPED_TRACE (std::string (linear ? "linear" : "zero latency") + ", "
                              + std::to_string (multiple) + "x announced, " + roadName (road));
                ProcessorHarness h (48000.0, announced);
                h.set ("g_os", road == Road::delta ? 1.0f : 0.0f);
                h.set ("g_phase", linear ? 1.0f : 0.0f);
                h.set ("g_bypass", road == Road::bypassed ? 1.0f : 0.0f);
                h.prepare();
                h.processor.deltaActive = road == Road::delta;
                const int latency = h.latency();
                auto signal = noise();

                const int block = announced * multiple;
                std::vector<std::vector<float>> out (2);
                for (int b = 0; b < 4; ++b)
                {
                    if (road == Road::crossfading)
                        h.set ("g_bypass", (float) (b % 2));
                    const auto part = h.run (block, signal, block);
                    for (size_t c = 0; c < 2; ++c)
                        out[c].insert (out[c].end(), part[c].begin(), part[c].end());
                }

                if (road == Road::delta)
                    EXPECT_LT (peakDbfs (out), -120.0);
                else
                    EXPECT_LT (largestDelayError (out, signal, latency, 0), 1e-5f);
                EXPECT_EQ (h.allocationsInProcess, 0);
            }
}

// Without oversampling nothing bounds a block by the oversamplers' size: a block beyond it, with the
// delta monitor's reference in use, stays within every buffer and still nulls.
TEST (OversizedBlocks, ABlockBeyondTheOversamplersSizeWithDeltaStaysInBounds)
{
    ProcessorHarness h (48000.0, 512);
    h.set ("g_os", 0.0f);
    h.prepare();
    h.processor.deltaActive = true;
    const auto out = h.run (80000, noise(), 40000);
    EXPECT_LT (peakDbfs (out), -120.0);
}

// Prepared with one layout, switched to the other from inside the latency report: every channel the
// block carries is equalised and aligned as prepared, whatever the factor and the band's channel mode.
TEST (LayoutChangeWithoutPreparation, EveryChannelOfTheBlockIsEqualised)
{
    struct Case
    {
        int channelMode; // "Stereo", "Mid", "Side"
        double expectedDb; // the same signal in both channels has no side
    };
    for (const auto& [before, after] : { std::pair { 1, 2 }, std::pair { 2, 1 } })
        for (const int osIndex : { 1, 2 })
            for (const auto& [channelMode, expectedDb] :
                 { Case { 0, 12.0 }, Case { 3, 12.0 }, Case { 4, 0.0 } })
            {
                SCOPED_TRACE (std::to_string (before) + " to " + std::to_string (after) + " channel(s), os "
                              + std::to_string (osIndex) + ", channel mode " + std::to_string (channelMode));
                ProcessorHarness h (48000.0, 512, before, false);
                h.set ("g_os", (float) osIndex);
                h.set ("b1_on", 1.0f);
                h.set ("b1_type", 2.0f);
                h.set ("b1_freq", 1000.0f);
                h.set ("b1_gain", 12.0f);
                h.set ("b1_q", 1.0f);
                h.set ("b1_chan", (float) channelMode);
                LayoutChangingHost host (after);
                h.processor.addListener (&host);
                h.prepare();
                h.processor.removeListener (&host);
                ASSERT_TRUE (host.changed);
                h.channels = after;

                const auto out = h.run (9600, sine (1000.0, 48000.0, 0.25f));
                for (int c = 0; c < after; ++c)
                    EXPECT_NEAR (gainDbAt (out[(size_t) c], 4800, 1000.0, 48000.0, 0.25), expectedDb, 0.05)
                        << c;
                if (after == 2)
                {
                    EXPECT_EQ (largestChannelDifference (out), 0.0f);
                }

                // The delta monitor's reference has a channel for each of the block's.
                h.processor.deltaActive = true;
                const auto delta = h.run (4800, sine (1000.0, 48000.0, 0.25f));
                if (after == 2)
                {
                    EXPECT_EQ (largestChannelDifference (delta), 0.0f);
                }
                EXPECT_EQ (h.allocationsInProcess, 0);
            }
}
