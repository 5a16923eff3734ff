/*
 * Runs known signals through a prepared processor and holds its output against references built
 * straight from the signal function. The helpers above the tests turn sample ranges into levels in
 * dB, shift a signal by a given delay and drain an analyzer queue. Signals are functions of
 * channel and running sample index, and the harness goes on counting from one run to the next, so
 * a reference lines up only if it starts from the same index. Many tests skip the beginning of the
 * output, where filters and crossfades are still settling, and judge the rest.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
// Mean square over the half-open range from..to in dB, which equals 20 log10 of the RMS: a
// constant 0.5 gives 10 log10 (0.25), about -6 dB. The tiny addend keeps silence finite at -3000
// dB, and the divisor is held at 1 or more so that an empty range doesn't divide by zero.
double rmsDb (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * (double) x[(size_t) i];
    return 10.0 * std::log10 (sum / std::max (1, to - from) + 1e-300);
}

// Level of a - b over a range, relative to the level of b.
double nullDb (const std::vector<float>& a, const std::vector<float>& b, int from, int to)
{
    // The difference covers the whole of a, whatever the range, so b must be at least as long as
    // a.
    std::vector<float> diff (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        diff[i] = a[i] - b[i];
    // Equal signals give -3000 dB less the level of b, far below any threshold used here.
    return rmsDb (diff, from, to) - rmsDb (b, from, to);
}

// Reference for a run that began at signal index 0: zeros for the first delay samples, then the
// signal from its start. With a delay of 3, x[3] is signal (channel, 0).
std::vector<float> delayedInput (const std::function<float (int, int)>& signal, int channel, int length, int delay)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = i >= delay ? signal (channel, i - delay) : 0.0f;
    return x;
}

// Empties the queue while counting, so a second call sees just the frames pushed since. The newest
// frame ends up in last, which stays untouched when the queue was empty.
int countFrames (Fifo<std::vector<float>>& fifo, std::vector<float>* last = nullptr)
{
    std::vector<float> frame;
    int count = 0;
    while (fifo.pull (frame))
    {
        ++count;
        if (last != nullptr)
            *last = frame;
    }
    return count;
}
} // namespace

// A whole frame or a frame in two runs lands in a slot as given; the queue holds at most 31 frames
// and drops what comes while it is full, and pulling makes room again.
TEST (AnalyzerFifo, HoldsThirtyOneFramesAndDropsTheRest)
{
    Fifo<std::vector<float>> fifo;
    fifo.prepare (4);

    const std::vector<float> whole { 1.0f, 2.0f, 3.0f, 4.0f };
    const float older[] { 5.0f, 6.0f, 7.0f }, newer[] { 8.0f };
    EXPECT_TRUE (fifo.push (whole));
    // Three samples from the first run and one from the second fill the slot of four, older
    // samples first.
    EXPECT_TRUE (fifo.push (older, 3, newer, 1));

    std::vector<float> frame;
    ASSERT_TRUE (fifo.pull (frame));
    EXPECT_EQ (frame, whole);
    ASSERT_TRUE (fifo.pull (frame));
    EXPECT_EQ (frame, (std::vector<float> { 5.0f, 6.0f, 7.0f, 8.0f }));
    EXPECT_FALSE (fifo.pull (frame));

    // The queue is empty again here, so of the 40 pushes the first 31 are taken and the last 9
    // refused.
    int accepted = 0;
    for (int i = 0; i < 40; ++i)
        accepted += fifo.push (whole) ? 1 : 0;
    EXPECT_EQ (accepted, 31);
    // One pull frees one slot, the next push takes it, and the count is back at 31.
    ASSERT_TRUE (fifo.pull (frame));
    EXPECT_TRUE (fifo.push (whole));
    EXPECT_EQ (countFrames (fifo), 31);
}

TEST (AudioBlock, FlatSettingsPassTheInputDelayedByTheReportedLatency)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        ProcessorHarness h (rate, 512);
        h.set ("g_os", 0);
        h.prepare();
        const int latency = h.latency();
        // With oversampling off the reported latency is still the largest one, so the plain path
        // has to be delayed by that amount too.
        EXPECT_EQ (latency, h.processor.maxOversamplingLatency.load());
        auto signal = noise();
        const int length = 8192;
        auto out = h.run (length, signal);
        for (int c = 0; c < 2; ++c)
        {
            const auto expected = delayedInput (signal, c, length, latency);
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (out[(size_t) c][(size_t) i], expected[(size_t) i], 2e-6) << "rate " << rate << " sample " << i;
        }
    }
}

// Blocks shorter and longer than the compensation delay split the delay lines and the dry history at
// ever different points, and a block beyond the prepared maximum goes through the lines in pieces; wet
// or bypassed, the output stays the input delayed by the reported latency.
TEST (AudioBlock, RaggedBlocksKeepTheInputDelayedByTheReportedLatency)
{
    for (const bool bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "wet");
        ProcessorHarness h (48000.0, 512);
        h.set ("g_os", 0);
        h.set ("g_bypass", bypassed ? 1.0f : 0.0f);
        h.prepare();
        const int latency = h.latency();
        // The block list below contains latency - 1, which has to be at least one sample.
        ASSERT_GT (latency, 1);
        auto signal = noise();

        std::vector<std::vector<float>> out (2);
        // Each size is run as three blocks in a row, and the pieces are joined into one stream.
        // The sizes add up to 3 * latency + 4455, so the stream is three times that long; 2500 is
        // the size beyond the prepared 512.
        for (const int block :
             { 1, latency - 1, latency, latency + 1, 3, 512, 7, 100, 2, 511, 37, 256, 5, 512, 2500, 9 })
        {
            const auto part = h.run (block * 3, signal, block);
            for (int c = 0; c < 2; ++c)
                out[(size_t) c].insert (out[(size_t) c].end(), part[(size_t) c].begin(), part[(size_t) c].end());
        }

        const int length = (int) out[0].size();
        for (int c = 0; c < 2; ++c)
        {
            const auto expected = delayedInput (signal, c, length, latency);
            // Bypassed output must be a bit-exact copy of the delayed input, while the wet path is
            // allowed rounding error.
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (out[(size_t) c][(size_t) i], expected[(size_t) i], bypassed ? 0.0 : 2e-6) << "sample " << i;
        }
    }
}

TEST (AudioBlock, OversamplingKeepsMagnitudeFlatAndLowFrequenciesAligned)
{
    for (const int osIndex : { 1, 2 })
    {
        SCOPED_TRACE (osIndex);
        ProcessorHarness h (48000.0, 512);
        h.set ("g_os", (float) osIndex);
        h.prepare();
        const int latency = h.latency();
        const int length = 48000;

        for (const double frequency : { 100.0, 1000.0, 10000.0, 18000.0 })
        {
            h.prepare();
            auto out = h.run (length, sine (frequency, 48000.0));
            const auto reference = delayedInput (sine (frequency, 48000.0), 0, length, latency);
            // Level is compared over the second half, once the onset of the sine has passed
            // through the filters.
            EXPECT_NEAR (rmsDb (out[0], 24000, length), rmsDb (reference, 24000, length), 0.01) << frequency;
            // Alignment is checked at 100 Hz, higher frequencies by level alone. The null is sharp
            // enough for that: one sample of misalignment at 48 kHz would leave 2 sin (pi * 100 /
            // 48000), about 0.013 or -38 dB, far above the limit of -120 dB.
            if (frequency == 100.0)
            {
                EXPECT_LT (nullDb (out[0], reference, 24000, length), -120.0);
            }
        }
    }
}

TEST (AudioBlock, SwitchingTwoToFourTimesKeepsLatencyAndAlignment)
{
    ProcessorHarness h (48000.0, 256);
    h.set ("g_os", 1);
    h.prepare();
    const int latency = h.latency();
    auto signal = sine (100.0, 48000.0);
    h.run (4096, signal);
    h.set ("g_os", 2);
    // Rewinds the signal so that the reference can start at index 0. The processor isn't prepared
    // again and still carries the earlier run and the change of factor, which is why the first
    // 24000 samples are left out.
    h.position = 0;
    auto out = h.run (48000, signal);
    EXPECT_EQ (h.latency(), latency);
    // Setting index 2 stands for a factor of 4; the latency must stay put so that the host need
    // not realign the track.
    EXPECT_EQ (h.processor.oversamplingFactor.load(), 4);
    const auto reference = delayedInput (signal, 0, 48000, latency);
    EXPECT_LT (nullDb (out[0], reference, 24000, 48000), -120.0);
}

TEST (AudioBlock, BypassGivesTheDelayedInputExactlyOnceTheCrossfadeEnds)
{
    for (const int osIndex : { 0, 1, 2 })
    {
        SCOPED_TRACE (osIndex);
        ProcessorHarness h (48000.0, 480);
        h.set ("g_os", (float) osIndex);
        // A strong boost makes the wet signal differ from the dry one, so equality below can't
        // come from the equaliser path.
        h.set ("b1_gain", 12.0f);
        h.prepare();
        const int latency = h.latency();
        auto signal = noise();
        // Moves the signal index on to 4800, hence the 4800 in the expected value further down.
        h.run (4800, signal);

        h.set ("g_bypass", 1.0f);
        auto out = h.run (4800, signal);
        // 10 ms at 48 kHz is 480 samples: from then on the output is the input, sample for sample.
        for (int c = 0; c < 2; ++c)
            for (int i = 480; i < 4800; ++i)
                ASSERT_EQ (out[(size_t) c][(size_t) i], signal (c, 4800 + i - latency)) << i;
        // After the bypassed stretch a reset is pending for each band.
        for (auto& flag : h.processor.eqEngine.bandResetRequested)
            EXPECT_TRUE (flag.load());

        // Back from bypass: a 10 ms crossfade to the wet signal, no jump.
        h.set ("g_bypass", 0.0f);
        // Two blocks of 480 samples: the crossfade fills the first, so the mix has reached 1,
        // fully wet, by the end.
        auto back = h.run (960, signal);
        EXPECT_FLOAT_EQ (h.processor.bypassMix, 1.0f);
        for (int i = 1; i < 960; ++i)
            ASSERT_LT (std::abs (back[0][(size_t) i] - back[0][(size_t) i - 1]), 2.5f);
    }
}

TEST (AudioBlock, AnalyzerFramesArriveAfter2048SamplesThenEvery512)
{
    ProcessorHarness h (48000.0, 100);
    auto& pre = h.processor.preAnalyzerFifo;
    auto& post = h.processor.postAnalyzerFifo;

    h.run (2047, noise());
    EXPECT_EQ (countFrames (pre), 0);
    EXPECT_EQ (countFrames (post), 0);
    h.run (1, noise());
    EXPECT_EQ (countFrames (pre), 1);
    EXPECT_EQ (countFrames (post), 1);
    h.run (511, noise());
    EXPECT_EQ (countFrames (pre), 0);
    // The stream now grows from 2559 to 4096 samples, which completes the frames due at 2560,
    // 3072, 3584 and 4096. With blocks of 100 samples, frames also have to be completed in the
    // middle of a block.
    h.run (1 + 512 * 3, noise());
    EXPECT_EQ (countFrames (pre), 4);

    // A new preparation starts the count again.
    h.prepare();
    // Had the old count gone on from 4096, these samples would have completed frames at 4608, 5120
    // and 5632.
    h.run (2047, noise());
    EXPECT_EQ (countFrames (pre), 0);
}

TEST (AudioBlock, AnalyzerSignalIsMidOrSideOldestFirst)
{
    // Left climbs and right falls by the same step, so mid stays at 0.05 while side climbs from
    // -0.05 by 1e-4 a sample. The side frame thus shows the order of the samples: at index 1000
    // left is 0.1, right 0 and side 0.05.
    auto ramp = [] (int channel, int index) { return channel == 0 ? index * 1e-4f : -index * 1e-4f + 0.1f; };
    for (const int chan : { 0, 2 })
    {
        ProcessorHarness h (48000.0, 512);
        h.processor.analyzerChan = chan;
        h.run (2048, ramp);
        std::vector<float> frame;
        ASSERT_EQ (countFrames (h.processor.preAnalyzerFifo, &frame), 1);
        for (int i = 0; i < 2048; i += 97)
        {
            const float l = ramp (0, i), r = ramp (1, i);
            EXPECT_NEAR (frame[(size_t) i], chan == 2 ? 0.5f * (l - r) : 0.5f * (l + r), 1e-6) << i;
        }
    }

    // Mono: the signal itself, or silence for the side.
    for (const int chan : { 0, 2 })
    {
        ProcessorHarness h (48000.0, 512, 1);
        h.processor.analyzerChan = chan;
        h.run (2048, ramp);
        std::vector<float> frame;
        ASSERT_EQ (countFrames (h.processor.preAnalyzerFifo, &frame), 1);
        EXPECT_NEAR (frame[1000], chan == 2 ? 0.0f : ramp (0, 1000), 1e-6);
    }
}

TEST (AudioBlock, MetersAndCorrelation)
{
    ProcessorHarness h (48000.0, 512);
    h.set ("g_os", 0);
    h.prepare();
    auto opposite = [] (int channel, int index)
    { return (channel == 0 ? 0.5f : -0.5f) * (float) std::sin (0.01 * index); };
    h.run (512, opposite);
    // Reading by exchange clears the peak, so a later reading covers only what came after. The
    // sine reaches its top near index 157, inside this first block.
    EXPECT_NEAR (h.processor.inputPeak[0].exchange (0.0f), 0.5f, 1e-3);
    EXPECT_NEAR (h.processor.inputPeak[1].exchange (0.0f), 0.5f, 1e-3);
    // Sixty more blocks, 0.64 s, give the correlation time to settle near -1 for channels of
    // opposite sign.
    h.run (512 * 60, opposite);
    EXPECT_LT (h.processor.correlation.load(), -0.99f);
    EXPECT_GT (h.processor.outputPeak[0].exchange (0.0f), 0.4f);

    // Mono: both meter channels take the one channel's peak; correlation is 1.
    ProcessorHarness mono (48000.0, 512, 1);
    mono.run (512 * 30, [] (int, int i) { return 0.25f * (float) std::sin (0.01 * i); });
    EXPECT_NEAR (mono.processor.inputPeak[1].load(), mono.processor.inputPeak[0].load(), 1e-9);
    EXPECT_NEAR (mono.processor.correlation.load(), 1.0f, 1e-6);
}

TEST (AudioBlock, NonFiniteInputNeverSticks)
{
    for (const int osIndex : { 0, 1, 2 })
    {
        SCOPED_TRACE (osIndex);
        ProcessorHarness h (48000.0, 256);
        h.set ("g_os", (float) osIndex);
        h.set ("b2_gain", 6.0f);
        h.prepare();
        auto clean = sine (1000.0, 48000.0);
        h.run (4096, clean);
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        // Every seventh sample of the stream is bad, -inf at even indices and NaN at odd ones:
        // 4102 is -inf, 4109 is NaN.
        auto poisoned = h.run (256, [&] (int c, int i) { return i % 7 == 0 ? (i % 2 ? nan : -inf) : clean (c, i); });
        for (auto& channel : poisoned)
            for (float x : channel)
                ASSERT_TRUE (std::isfinite (x));
        auto after = h.run (4096, clean);
        // Finite output alone would also be met by a processor that had gone silent, so the sine
        // has to be back at level after 1024 samples.
        EXPECT_GT (rmsDb (after[0], 1024, 4096), -10.0);
        std::vector<float> frame;
        // The 8448 samples run so far make 13 frames, fewer than the queue holds, so those that
        // cover the bad block are still in it.
        while (h.processor.preAnalyzerFifo.pull (frame))
            for (float x : frame)
                ASSERT_TRUE (std::isfinite (x));
    }
}

TEST (AudioBlock, DeltaOfFlatBandsIsSilentAtEveryOversamplingFactor)
{
    for (const int osIndex : { 0, 1, 2 })
    {
        SCOPED_TRACE (osIndex);
        ProcessorHarness h (48000.0, 512);
        h.set ("g_os", (float) osIndex);
        h.prepare();
        h.processor.deltaActive = true;
        auto signal = noise();
        auto out = h.run (24000, signal);
        const auto reference = delayedInput (signal, 0, 24000, h.latency());
        // Delta is the difference between wet and dry, and with flat bands it cancels only if the
        // dry path is delayed exactly like the oversampled one.
        EXPECT_LT (rmsDb (out[0], 4800, 24000) - rmsDb (reference, 4800, 24000), -90.0);
    }
}

// The equaliser reads its settings again only after a parameter has changed: a change made between
// blocks, by the host as by the editor, must still be heard from the next block on. After the glide,
// the stream sounds like an instance that had the new value from the start.
TEST (AudioBlock, ASettingChangedBetweenBlocksEndsWhereItWouldHaveStarted)
{
    struct Change
    {
        const char* id;
        float before, after;
    };
    const Change changes[] = {
        {"b1_gain", 0.0f, 12.0f}, {"b1_freq", 1000.0f, 150.0f}, {"b1_q", 1.0f, 6.0f},
        {"b1_type", 2.0f, 0.0f},  {"b1_on", 0.0f, 1.0f},        {"b1_byp", 1.0f, 0.0f},
        {"b1_chan", 0.0f, 3.0f},  {"g_propq", 0.0f, 1.0f},
    };
    const int length = 48000, changeAt = 12288, block = 256;
    for (const auto& change : changes)
    {
        // The common settings come first and the tested one last, so it wins where both touch the
        // same parameter: for b1_gain the 9 dB give way to 0 or 12. Band 1 is on with gain, so
        // that a change of frequency, Q or type can be heard at all.
        const auto setUp = [&] (ProcessorHarness& h, float value)
        {
            h.set ("g_os", 0);
            h.prepare();
            h.set ("b1_on", 1.0f);
            h.set ("b1_gain", 9.0f);
            h.set ("b1_q", 2.0f);
            h.set (change.id, value);
        };
        ProcessorHarness changed (48000.0, block), fresh (48000.0, block);
        setUp (changed, change.before);
        setUp (fresh, change.after);

        auto signal = noise (0.3f);
        auto before = changed.run (changeAt, signal);
        // Sample 12288 is the end of the 48th block of 256, so the change falls between two
        // blocks.
        changed.set (change.id, change.after);
        auto after = changed.run (length - changeAt, signal);
        auto reference = fresh.run (length, signal);

        std::vector<float> left (before[0]);
        left.insert (left.end(), after[0].begin(), after[0].end());
        // The comparison starts at sample 36000, about half a second after the change, when the
        // glide is over. Any setting the equaliser had failed to read again would leave a lasting
        // difference.
        EXPECT_LT (nullDb (left, reference[0], length - 12000, length), -60.0) << change.id;
    }
}
