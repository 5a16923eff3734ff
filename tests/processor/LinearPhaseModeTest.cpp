#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
// Drives the 16 ms timer by hand (tests run no message loop) until `done` holds, with audio running.
bool tickUntil (ProcessorHarness& h, const std::function<bool()>& done, const std::function<float (int, int)>& signal)
{
    for (int tries = 0; tries < 500; ++tries)
    {
        h.processor.timerCallback();
        h.run (h.block, signal);
        if (done())
            return true;
        juce::Thread::sleep (4);
    }
    return false;
}

double levelDbAt (const std::vector<float>& x, int from, int to, double frequency, double rate)
{
    std::complex<double> sum;
    for (int i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency * i / rate);
    return 20.0 * std::log10 (2.0 * std::abs (sum) / (to - from));
}

struct ReentrantHost : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        // Some hosts restart the plug-in from inside its latency report.
        if (details.latencyChanged && reprepares-- > 0)
            p->prepareToPlay (48000.0, 512);
    }
    int reprepares = 1;
};

// Prepares the plug-in again at another rate from inside its latency report, as a host following a
// change of its audio device may.
struct RateChangingHost : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        if (details.latencyChanged && reprepares-- > 0)
        {
            p->setRateAndBufferSizeDetails (96000.0, 512);
            p->prepareToPlay (96000.0, 512);
        }
    }
    int reprepares = 1;
};
} // namespace

TEST (LinearPhaseMode, LatencyRisesOnlyWithTheFirstKernelAndFallsWhenLeft)
{
    ProcessorHarness h (48000.0, 512);
    h.set ("g_os", 0);
    h.prepare();
    EXPECT_EQ (h.latency(), h.processor.maxOversamplingLatency.load());

    h.set ("g_phase", 1);
    EXPECT_EQ (h.latency(), h.processor.maxOversamplingLatency.load()); // nothing before a kernel exists
    ASSERT_TRUE (tickUntil (h, [&] { return h.processor.reportedFirLatency.load() > 0; }, noise()));
    EXPECT_EQ (h.processor.reportedFirLatency.load(), 8192 / 2 + 512);
    EXPECT_EQ (h.latency(), h.processor.maxOversamplingLatency.load() + 4608);

    h.set ("g_phase", 0);
    h.processor.timerCallback();
    EXPECT_EQ (h.processor.reportedFirLatency.load(), 0);
    EXPECT_EQ (h.latency(), h.processor.maxOversamplingLatency.load());
}

TEST (LinearPhaseMode, PreparationInLinearModeReportsTheLatencyAtOnce)
{
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        ProcessorHarness h (rate, 256);
        h.set ("g_phase", 1);
        h.prepare();
        const int expected = juce::nextPowerOfTwo (juce::jlimit (1, 4, (int) std::round (rate / 48000.0)) * 8192) / 2 + 512;
        EXPECT_EQ (h.latency(), h.processor.maxOversamplingLatency.load() + expected) << rate;
    }
}

TEST (LinearPhaseMode, AHostThatReprepareDuringTheLatencyReportDoesNotDeadlock)
{
    ProcessorHarness h (48000.0, 512);
    ReentrantHost host;
    h.processor.addListener (&host);
    h.set ("g_phase", 1);
    EXPECT_TRUE (tickUntil (h, [&] { return host.reprepares < 0 || h.processor.reportedFirLatency.load() > 0; }, noise()));
    h.processor.removeListener (&host);
}

// The timer reports the latency of the first kernel at 48 kHz; the host re-prepares at 96 kHz from inside
// that report. The host, the bypass and the delta monitor must then all use the newer preparation's latency.
TEST (LinearPhaseMode, ARepreparationInsideTheLatencyReportKeepsOneLatency)
{
    ProcessorHarness h (48000.0, 512);
    h.set ("g_os", 0);
    h.prepare();
    RateChangingHost host;
    h.processor.addListener (&host);
    h.set ("g_phase", 1);
    auto signal = noise();
    ASSERT_TRUE (tickUntil (h, [&] { return host.reprepares < 0; }, signal));
    h.processor.removeListener (&host);
    for (int tick = 0; tick < 4; ++tick)
    {
        h.processor.timerCallback();
        h.run (h.block, signal);
    }

    const int firLatency = h.processor.reportedFirLatency.load();
    EXPECT_EQ (firLatency, 16384 / 2 + 512);
    EXPECT_EQ (h.latency(), h.processor.maxOversamplingLatency.load() + firLatency);

    // Bypassed: the input delayed by what the host compensates. The run starts well after the
    // re-preparation, so every delayed sample was recorded by it.
    h.set ("g_bypass", 1);
    h.run (20000, signal);
    const int start = h.position;
    const auto bypassed = h.run (4096, signal);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (bypassed[(size_t) c][(size_t) i], signal (c, start + i - h.latency()))
                << c << " " << i;

    // The delta monitor of flat bands nulls.
    h.set ("g_bypass", 0);
    h.processor.deltaActive = true;
    h.run (20000, signal);
    float peak = 0.0f;
    for (const auto& channel : h.run (4096, signal))
        for (const float x : channel)
            peak = std::max (peak, std::abs (x));
    EXPECT_LT (peak, 1e-5f);
}

TEST (LinearPhaseMode, MinimumPhaseBandsAreHeardOnceWhileKernelsChange)
{
    // Band 1: an eligible bell swept continuously, so kernels keep changing. Band 2: +6 dB at 3 kHz routed
    // Left, so it stays minimum-phase. Band 3: +6 dB at 8 kHz, carried by the kernels.
    auto configure = [] (ProcessorHarness& h, float phase)
    {
        h.set ("g_os", 0);
        h.set ("b2_freq", 3000.0f);
        h.set ("b2_gain", 6.0f);
        h.set ("b2_chan", 1.0f);
        h.set ("b3_freq", 8000.0f);
        h.set ("b3_gain", 6.0f);
        h.set ("b3_q", 2.0f);
        h.set ("b3_dyn_auto", 0.0f);
        h.set ("b3_dyn_thr", 0.0f);
        h.set ("g_phase", phase);
        h.prepare();
    };
    auto tones = [] (int, int i)
    {
        const double t = i / 48000.0;
        return (float) (0.1 * std::sin (juce::MathConstants<double>::twoPi * 3000.0 * t)
                        + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 8000.0 * t));
    };
    struct Levels
    {
        double left3k, left8k, right3k, right8k;
    };
    auto measure = [&] (ProcessorHarness& h)
    {
        auto out = h.run (2400, tones); // whole periods of both tones
        return Levels { levelDbAt (out[0], 0, 2400, 3000.0, 48000.0), levelDbAt (out[0], 0, 2400, 8000.0, 48000.0),
                        levelDbAt (out[1], 0, 2400, 3000.0, 48000.0), levelDbAt (out[1], 0, 2400, 8000.0, 48000.0) };
    };

    // What each band sounds like when every band is minimum-phase.
    ProcessorHarness reference (48000.0, 256);
    configure (reference, 0.0f);
    reference.run (9600, tones);
    const auto expected = measure (reference);

    ProcessorHarness h (48000.0, 256);
    configure (h, 1.0f);
    for (int step = 0; step < 60; ++step)
    {
        h.set ("b1_freq", 200.0f + 10.0f * (float) step);
        // From step 30 band 3 moves between the kernels and the minimum-phase engine as its dynamics
        // (far below threshold, so no gain change) go on and off: the kernel crossfade carries the
        // hand-over, so the band may dip while it fades between paths but is never rendered twice.
        const bool moving = step >= 30;
        if (moving && step % 6 == 0)
            h.set ("b3_dyn_on", (float) ((step / 6) % 2));
        h.processor.timerCallback();
        juce::Thread::sleep (2);
        const auto got = measure (h);
        if (step < 4)
            continue;
        // Never doubled (+6 dB more) nor dropped (6 dB less).
        EXPECT_NEAR (got.left3k, expected.left3k, 0.3) << step;
        EXPECT_NEAR (got.right3k, expected.right3k, 0.3) << step;
        EXPECT_LT (got.left8k, expected.left8k + 0.3) << step;
        EXPECT_LT (got.right8k, expected.right8k + 0.3) << step;
        if (! moving)
        {
            EXPECT_NEAR (got.left8k, expected.left8k, 0.3) << step;
            EXPECT_NEAR (got.right8k, expected.right8k, 0.3) << step;
        }
    }
}

TEST (LinearPhaseMode, DestroyingTheProcessorWhileAKernelIsBuiltEndsCleanly)
{
    for (int i = 0; i < 3; ++i)
    {
        ProcessorHarness h (192000.0, 512);
        h.set ("g_linres", 3);
        h.set ("g_phase", 1);
        h.processor.timerCallback(); // posts a 32768-tap request; the processor goes while it is designed
    }
}
