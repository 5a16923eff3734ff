#include "HostFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace hosttest;

// Hosts do send blocks longer than they announced. Bypassed in Linear Phase, the plug-in reads its dry
// input further back than anywhere else; blocks four times the announced size must still come out as
// the input delayed by the latency.
//
// LV2 only: VST3 makes the announced size a hard limit, and JUCE 7.0.5's VST3 wrapper copies the host's
// block into a scratch buffer of that size before the plug-in sees it, so a longer block corrupts the
// wrapper's memory whatever the plug-in does.
TEST (OversizedBlockHost, BypassedLinearPhaseGivesTheDelayedInput)
{
    constexpr int announced = 512, block = 4 * announced, blocks = 6;
    auto plugin = load (Format::lv2, 48000.0, announced);
    ASSERT_NE (plugin, nullptr);

    // LV2 hosts read the latency and hand parameter changes over with a processed block.
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto runSilence = [&]
    {
        buffer.setSize (2, announced, false, false, true);
        buffer.clear();
        plugin->processBlock (buffer, midi);
        pumpMessages();
    };
    runSilence();
    const int oversamplingLatency = plugin->getLatencySamples();
    setPlain (*plugin, "g_os", 0.0f);
    setPlain (*plugin, "g_phase", 1.0f);
    // The host's own bypass: JUCE's LV2 wrapper drives the plug-in's bypass from its enable port.
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);
    runSilence();

    // A host restarting the plug-in. JUCE's LV2 host makes a new instance, which its client prepares
    // before the saved state arrives, so Linear Phase starts from the plug-in's own timer a little
    // later: wait for the latency to say so, however slow the machine, before the measured blocks.
    plugin->releaseResources();
    plugin->prepareToPlay (48000.0, announced);
    const int latency = oversamplingLatency + 8192 / 2 + 512;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (plugin->getLatencySamples() != latency && juce::Time::getMillisecondCounter() < deadline)
        runSilence();
    ASSERT_EQ (plugin->getLatencySamples(), latency);

    juce::Random random (5);
    std::vector<float> input[2];
    buffer.setSize (2, block, false, false, true);
    float largestError = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                input[c].push_back (random.nextFloat() - 0.5f);
                buffer.setSample (c, i, input[c].back());
            }
        plugin->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                const int at = b * block + i;
                const float expected = at >= latency ? input[c][(size_t) (at - latency)] : 0.0f;
                largestError = std::max (largestError, std::abs (buffer.getSample (c, i) - expected));
            }
    }
    pumpMessages();
    EXPECT_EQ (plugin->getLatencySamples(), latency);
    EXPECT_LT (largestError, 1e-6f);
}
