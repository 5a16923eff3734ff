/*
 * Plays known signals through the built plug-in as a host would and compares what comes back with
 * the input: sample by sample where the sound should only be delayed, by level where a band should
 * change it. Road holds one loaded instance together with the block size and channel count it was
 * prepared for. The tests set parameters, call settle() so that they take effect, and then measure
 * with run(). Where the latency is needed it is read after settle(), since changes to it arrive
 * through the message thread. Plug-in state carries over between runs on the same Road.
 */
#include "HostFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace hosttest;

namespace
{

// The block size and channel count must match what was given to load(), because they shape the
// buffers handed to processBlock.
struct Road
{
    PluginPtr plugin;
    int block;
    int channels;

    // The result has the shape of the input and still contains the latency. The input needs at
    // least `channels` vectors, each no shorter than the first.
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input)
    {
        const int length = (int) input[0].size();
        std::vector<std::vector<float>> out (input.size(), std::vector<float> ((size_t) length));
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += block)
        {
            // The last block may be short: 24000 samples in blocks of 512 make 46 full blocks and
            // one of 448. Resizing the buffer to n keeps leftovers of the previous block out of
            // the plug-in's input.
            const int n = std::min (block, length - start);
            buffer.setSize (channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, input[(size_t) c][(size_t) (start + i)]);
            plugin->processBlock (buffer, midi);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    out[(size_t) c][(size_t) (start + i)] = buffer.getSample (c, i);
        }
        return out;
    }

    // Hosts apply parameter changes with the next block (LV2 queues them until then); a change of
    // oversampling then fades in over the block after.
    void settle()
    {
        settleOneBlock();
        settleOneBlock();
    }

    // Pumping after the block lets a latency change posted during it reach the host before a test
    // reads the latency.
    void settleOneBlock()
    {
        juce::AudioBuffer<float> silence (channels, block);
        silence.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (silence, midi);
        pumpMessages();
    }


};

// At an amplitude of 0.25 the level is about -15.05 dB, so a boost of 6 dB peaks near 0.5, still
// below full scale.
std::vector<std::vector<float>> sineInput (int channels, int length, double frequency, double rate)
{
    std::vector<std::vector<float>> x ((size_t) channels, std::vector<float> ((size_t) length));
    for (auto& channel : x)
        for (int i = 0; i < length; ++i)
            channel[(size_t) i] = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);
    return x;
}

// The fixed seed makes a failure repeatable. One generator fills the channels in turn, so left and
// right differ and a swap between them would show.
std::vector<std::vector<float>> noiseInput (int channels, int length)
{
    juce::Random random (3);
    std::vector<std::vector<float>> x ((size_t) channels, std::vector<float> ((size_t) length));
    for (auto& channel : x)
        for (auto& sample : channel)
            sample = random.nextFloat() - 0.5f;
    return x;
}

// Skipping the first `from` samples leaves out the start-up transient. `from` must be below the
// length, or the mean divides by zero; the tiny addend turns silence into -3000 dB instead of
// minus infinity.
double rmsDb (const std::vector<float>& x, int from)
{
    double sum = 0.0;
    for (size_t i = (size_t) from; i < x.size(); ++i)
        sum += (double) x[i] * (double) x[i];
    return 10.0 * std::log10 (sum / (double) (x.size() - (size_t) from) + 1e-300);
}
} // namespace

TEST (AudioRoad, FlatSettingsGiveTheInputDelayedByTheReportedLatency)
{
    for (const auto format : { Format::vst3, Format::lv2 })
        for (const int channels : { 1, 2 })
        {
            if (format == Format::lv2 && channels == 1)
                continue;
            SCOPED_TRACE (std::string (formatName (format)) + " " + std::to_string (channels));
            Road road { load (format, 48000.0, 256, channels), 256, channels };
            ASSERT_NE (road.plugin, nullptr);
            setPlain (*road.plugin, "g_os", 0.0f);
            road.settle();
            const int latency = road.plugin->getLatencySamples();
            EXPECT_GE (latency, 0);

            const auto input = noiseInput (channels, 8192);
            const auto out = road.run (input);
            // Output before `latency` corresponds to nothing in this run's input, so the
            // comparison starts there.
            for (int c = 0; c < channels; ++c)
                for (int i = latency; i < 8192; ++i)
                    ASSERT_NEAR (out[(size_t) c][(size_t) i], input[(size_t) c][(size_t) (i - latency)], 1e-5) << i << " latency " << latency;
        }
}

TEST (AudioRoad, BellMeasuresItsGainAtEveryRateAndOversampling)
{
    for (const auto format : { Format::vst3, Format::lv2 })
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (const int osIndex : { 0, 1, 2 })
            {
                SCOPED_TRACE (std::string (formatName (format)) + " " + std::to_string ((int) rate) + " os "
                              + std::to_string (osIndex));
                Road road { load (format, rate, 512, 2), 512, 2 };
                ASSERT_NE (road.plugin, nullptr);
                setPlain (*road.plugin, "g_os", (float) osIndex);
                setPlain (*road.plugin, "b2_freq", 1000.0f);
                setPlain (*road.plugin, "b2_gain", 6.0f);
                setPlain (*road.plugin, "b2_q", 1.0f);
                // Type 2 is Bell in the expected list. A bell reaches its full gain at its centre
                // frequency whatever its Q, so the 1000 Hz sine should gain the whole 6 dB.
                setPlain (*road.plugin, "b2_type", 2.0f);
                road.settle();

                // One second is played and its second half measured. That is 500 whole periods at
                // each of these rates, so a delay shifts the phase without changing the level.
                const int length = (int) rate;
                const auto out = road.run (sineInput (2, length, 1000.0, rate));
                const double gain = rmsDb (out[0], length / 2) - rmsDb (sineInput (1, length, 1000.0, rate)[0], length / 2);
                EXPECT_NEAR (gain, 6.0, 0.005);
            }
}

TEST (AudioRoad, HostBypassGivesTheDelayedInput)
{
    for (const auto format : { Format::vst3, Format::lv2 })
    {
        SCOPED_TRACE (formatName (format));
        Road road { load (format, 48000.0, 480, 2), 480, 2 };
        ASSERT_NE (road.plugin, nullptr);
        // These two settings make the processed sound differ from the input, so a bypass without
        // effect would fail the comparison.
        setPlain (*road.plugin, "b1_gain", 12.0f);
        setPlain (*road.plugin, "g_output", -6.0f);
        road.settle();
        const int latency = road.plugin->getLatencySamples();

        auto* bypass = road.plugin->getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        if (format == Format::vst3)
        {
            EXPECT_EQ (bypass, findParameter (*road.plugin, "g_bypass"));
        }
        bypass->setValueNotifyingHost (1.0f);

        const auto input = noiseInput (2, 9600);
        const auto out = road.run (input);
        // Bypass is switched on without a settle(), so the change falls inside this run; starting
        // at 1920 skips its first four blocks of 480. The index i - latency also needs a latency
        // of at most 1920.
        for (int c = 0; c < 2; ++c)
            for (int i = 1920; i < 9600; ++i)
                ASSERT_NEAR (out[(size_t) c][(size_t) i], input[(size_t) c][(size_t) (i - latency)], 1e-6) << i;
    }
}

TEST (AudioRoad, BandOnAndOffThroughTheHostChangesTheSound)
{
    Road road { load (Format::vst3, 48000.0, 512, 2), 512, 2 };
    ASSERT_NE (road.plugin, nullptr);
    setPlain (*road.plugin, "b2_on", 0.0f);
    road.settle();
    const auto input = sineInput (2, 24000, 500.0, 48000.0);
    const double flat = rmsDb (road.run (input)[0], 12000);
    setPlain (*road.plugin, "b2_on", 1.0f);
    setPlain (*road.plugin, "b2_gain", -12.0f);
    road.settle();
    const double cut = rmsDb (road.run (input)[0], 12000);
    // The sine sits on band 2's default centre of 500 Hz, so the full cut applies, and subtracting
    // the first level cancels that of the input.
    EXPECT_NEAR (cut - flat, -12.0, 0.05);
}
