/*
 * Checks the linear-phase mode through the VST3 host: its reported latency, the shape of its
 * impulse response and its behaviour under rapid parameter changes. Session drives one instance
 * with silence or an impulse. Switching modes is asynchronous, so a test sets g_phase and then
 * calls waitForLatency(), which keeps both audio and messages moving until the new latency shows;
 * only then is a measurement meaningful. expectedFirLatency() supplies the delay the mode should
 * add, on top of the latency the instance reports in its default state.
 */
#include "HostFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace hosttest;

namespace
{
struct Session
{
    PluginPtr plugin;
    // Must agree with the block size given to load(); a session prepared for another size has to
    // change it before running audio.
    int block = 512;

    void runSilence (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
        }
    }

    // The mode switches once the worker has built the first kernel and the plug-in's timer has told the
    // host the new latency; until then audio stays minimum-phase.
    bool waitForLatency (int expected)
    {
        // With about 30 ms of message pumping per try, the limit is roughly 12 seconds. Real time
        // has to pass here because the kernel is built on another thread.
        for (int tries = 0; tries < 400; ++tries)
        {
            runSilence (1);
            pumpMessages();
            if (plugin->getLatencySamples() == expected)
                return true;
        }
        return false;
    }

    // Sends a single 1.0 on both channels at sample 0 and records the left output, latency
    // included. What the plug-in still holds from earlier audio would mix in, so silence should
    // run first.
    std::vector<float> impulseResponse (int length)
    {
        std::vector<float> out ((size_t) length);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += block)
        {
            buffer.clear();
            if (start == 0)
            {
                buffer.setSample (0, 0, 1.0f);
                buffer.setSample (1, 0, 1.0f);
            }
            plugin->processBlock (buffer, midi);
            for (int i = 0; i < block && start + i < length; ++i)
                out[(size_t) (start + i)] = buffer.getSample (0, i);
        }
        return out;
    }
};

// The kernel length grows with the rate in steps of 48 kHz and half of it is delay, plus 512
// samples. 44.1 and 48 kHz give 8192 / 2 + 512 = 4608, 88.2 and 96 kHz give 8704, and 176.4 and
// 192 kHz give 16896. A multiple of 3 would be rounded up to 4 by nextPowerOfTwo.
int expectedFirLatency (double rate)
{
    const int multiple = juce::jlimit (1, 4, (int) std::round (rate / 48000.0));
    return juce::nextPowerOfTwo (multiple * 8192) / 2 + 512;
}

// Evaluates the Fourier sum at one frequency. The delay only turns the phase of the sum, so the
// response needs no alignment, but it must lie wholly within `ir`.
double magnitudeDbAt (const std::vector<float>& ir, double frequency, double rate)
{
    std::complex<double> sum;
    for (size_t i = 0; i < ir.size(); ++i)
        sum += (double) ir[i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency * (double) i / rate);
    return 20.0 * std::log10 (std::abs (sum));
}
} // namespace

TEST (LinearPhaseHost, ReportedLatencyAtEveryRateAndOversampling)
{
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        Session zero { load (Format::vst3, rate, 512) };
        ASSERT_NE (zero.plugin, nullptr);
        // Read with default settings and used for all three oversampling choices, so the test also
        // demands that this choice leaves the reported latency unchanged.
        const int oversamplingLatency = zero.plugin->getLatencySamples();

        for (const int os : { 0, 1, 2 })
        {
            SCOPED_TRACE (std::to_string ((int) rate) + " os " + std::to_string (os));
            Session s { load (Format::vst3, rate, 512) };
            setPlain (*s.plugin, "g_os", (float) os);
            setPlain (*s.plugin, "g_phase", 1.0f);
            ASSERT_TRUE (s.waitForLatency (oversamplingLatency + expectedFirLatency (rate)));

            // Every resolution reports the same latency.
            setPlain (*s.plugin, "g_linres", 3.0f);
            // The latency should stay as it is, so waitForLatency() would return at once and prove
            // nothing; a fixed number of blocks gives a wrong change time to appear.
            s.runSilence (8);
            pumpMessages();
            EXPECT_EQ (s.plugin->getLatencySamples(), oversamplingLatency + expectedFirLatency (rate));

            setPlain (*s.plugin, "g_phase", 0.0f);
            ASSERT_TRUE (s.waitForLatency (oversamplingLatency));
        }
    }
}

TEST (LinearPhaseHost, ImpulseIsCentredOnTheLatencyAndSymmetricAtEveryResolution)
{
    for (const int resolution : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE (resolution);
        Session s { load (Format::vst3, 48000.0, 512) };
        ASSERT_NE (s.plugin, nullptr);
        const int oversamplingLatency = s.plugin->getLatencySamples();
        setPlain (*s.plugin, "g_os", 0.0f);
        setPlain (*s.plugin, "g_linres", (float) resolution);
        setPlain (*s.plugin, "b2_gain", 6.0f);
        setPlain (*s.plugin, "b2_freq", 1000.0f);
        setPlain (*s.plugin, "b3_type", 0.0f); // a low cut at 30 Hz, 24 dB/oct
        setPlain (*s.plugin, "b3_freq", 30.0f);
        setPlain (*s.plugin, "b3_slope", 1.0f);
        setPlain (*s.plugin, "g_phase", 1.0f);
        const int latency = oversamplingLatency + expectedFirLatency (48000.0);
        ASSERT_TRUE (s.waitForLatency (latency));
        s.runSilence (40); // past any kernel crossfade

        // Twice the latency plus 1024 leaves room for the half of the response after the peak as
        // well as the half before it.
        const auto ir = s.impulseResponse (latency * 2 + 1024);
        int peak = 0;
        for (int i = 0; i < (int) ir.size(); ++i)
            if (std::abs (ir[(size_t) i]) > std::abs (ir[(size_t) peak]))
                peak = i;
        // With oversampling Off only the compensation delay adds to the kernel's centre.
        EXPECT_EQ (peak, latency);

        double asymmetry = 0.0, energy = 0.0;
        // Compares samples at equal distances on either side of the peak, up to 4095, which stays
        // within half of the 8192-sample kernel.
        for (int k = 1; k < expectedFirLatency (48000.0) - 512; ++k)
        {
            const auto a = (double) ir[(size_t) (peak + k)], b = (double) ir[(size_t) (peak - k)];
            asymmetry += (a - b) * (a - b);
            energy += a * a + b * b;
        }
        energy += (double) ir[(size_t) peak] * (double) ir[(size_t) peak];
        // Below -80 dB the difference between the halves holds less than a hundred-millionth of
        // the energy. The addend keeps the logarithm finite when they match exactly.
        EXPECT_LT (10.0 * std::log10 (asymmetry / energy + 1e-300), -80.0);

        const double error = magnitudeDbAt (ir, 1000.0, 48000.0) - 6.0;
        // The low cut at 30 Hz hardly touches 1 kHz, so the bell's 6 dB should remain; the lowest
        // resolution is allowed a wider error.
        EXPECT_LT (std::abs (error), resolution == 0 ? 0.1 : 0.02);
    }
}

TEST (LinearPhaseHost, AutomationStormNeverStallsOrProducesNonFiniteOutput)
{
    Session s { load (Format::vst3, 48000.0, 64) };
    ASSERT_NE (s.plugin, nullptr);
    // Without this, waitForLatency() at the end would send blocks of 512 to a plug-in prepared for
    // 64.
    s.block = 64;
    setPlain (*s.plugin, "g_phase", 1.0f);
    juce::Random random (11);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int b = 0; b < 3000; ++b)
    {
        if (b % 3 == 0)
            setPlain (*s.plugin, "b2_freq", 20.0f + 19000.0f * random.nextFloat());
        if (b % 97 == 0)
            setPlain (*s.plugin, "g_linres", (float) random.nextInt (4));
        if (b % 211 == 0)
            setPlain (*s.plugin, "b1_dyn_on", (float) random.nextInt (2));
        // Blocks 0, 1000 and 2000 ask for Linear Phase, and 500, 1500 and 2500 for Zero Latency.
        // The unequal intervals of the other changes make them overlap with these switches in
        // varying ways.
        if (b % 500 == 0)
            setPlain (*s.plugin, "g_phase", (float) ((b / 500 + 1) % 2));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        s.plugin->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
        // Messages are delivered only every 16th block, so parameter changes pile up between
        // deliveries.
        if (b % 16 == 0)
            pumpMessages();
    }
    // It ends in the mode last asked for.
    setPlain (*s.plugin, "g_phase", 0.0f);
    // A fresh instance starts in Zero Latency mode and supplies the reference value; it is
    // unloaded at the end of this statement.
    const int zeroLatency = load (Format::vst3, 48000.0, 64)->getLatencySamples();
    EXPECT_TRUE (s.waitForLatency (zeroLatency));
}
