/*
 * Checks the spectrum analyzer from audio frames to drawn columns. The Scope tests push sine
 * frames into two queues and run a tick by hand: frames become smoothed bin levels, the peak trace
 * and hunter follow those levels, and needsRepaint then decides whether the canvas must redraw.
 * The Columns tests skip the audio and map given levels onto a logarithmic 20 Hz to 40 kHz axis,
 * comparing the result with a plain reference version. Levels rest at -120 dB, whereas the peak
 * trace and the columns use -90 dB.
 */
#include "ui/canvas/SpectrumAnalyzer.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using vellumbrix::ui::SpectrumAnalyzer;
using Queue = Fifo<std::vector<float>>;

namespace
{
constexpr int kFrame = SpectrumAnalyzer::kFrameSize;
constexpr int kBins = SpectrumAnalyzer::kBins;

// A whole number of cycles per frame puts the sine exactly on that bin's centre, so 100.0 peaks at
// bin 100.
std::vector<float> sineFrame (double cyclesPerFrame, float amplitude = 1.0f)
{
    std::vector<float> frame (static_cast<size_t> (kFrame));
    for (int i = 0; i < kFrame; ++i)
        frame[static_cast<size_t> (i)] =
            amplitude * static_cast<float> (
                            std::sin (2.0 * juce::MathConstants<double>::pi * cyclesPerFrame * i / kFrame));
    return frame;
}

// The canvas timer's analyzer steps, driven by hand: both queues, the peak trace, the hunter, the repaint.
struct Scope
{
    Scope()
    {
        post.prepare (kFrame);
        pre.prepare (kFrame);
    }

    // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper, not the
    // calling test. It fails if a queue has no room, so count must fit in what prepare set aside.
    void push (const std::vector<float>& frame, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            ASSERT_TRUE (post.push (frame));
            ASSERT_TRUE (pre.push (frame));
        }
    }

    // The order matters: the peak trace and the hunter read the spectra just updated, and the
    // repaint decision comes last so that it sees this tick's levels.
    bool tick (bool freeMode = false)
    {
        analyzer.processScope (post, analyzer.postSpectrum, in.mode);
        analyzer.processScope (pre, analyzer.preSpectrum, in.mode);
        analyzer.updatePeakTrace (in);
        analyzer.updateResonanceHunter (in);
        return analyzer.needsRepaint (in, freeMode);
    }

    // Sets both the input flag that later ticks read and the analyzer's own state. Passing the
    // current mode and channel keeps the next tick from taking them for a change and restarting
    // the trace.
    void holdPeaks()
    {
        in.peakHold = true;
        analyzer.setPeakHold (true, in.mode, in.channel);
    }

    SpectrumAnalyzer analyzer;
    Queue post, pre;
    SpectrumAnalyzer::Inputs in;
};

//==============================================================================
TEST (SpectrumAnalyzerWindow, IsASymmetricHannWithAMeanOfOne)
{
    SpectrumAnalyzer analyzer;
    const auto& window = analyzer.getWindow();
    ASSERT_EQ (window.size(), static_cast<size_t> (kFrame));

    double sum = 0.0;
    for (size_t i = 0; i < window.size(); ++i)
    {
        sum += static_cast<double> (window[i]);
        // Dividing by 2047 makes the first and last samples both zero. Over 2048 points the cosine
        // completes one period plus one extra sample of 1, so the Hann sums to 1024 - 0.5 =
        // 1023.5, and the factor 2048 / 1023.5 brings the mean to one.
        const double hann =
            0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * static_cast<double> (i) / 2047.0);
        ASSERT_NEAR (window[i], hann * 2048.0 / 1023.5, 1.0e-5) << "sample " << i; // the Hann's sum is 1023.5
    }
    EXPECT_NEAR (sum / kFrame, 1.0, 1.0e-5); // summed in single precision
}

TEST (SpectrumAnalyzerScope, FullScaleSineCentredOnABinReadsSixDb)
{
    Scope s;
    // One tick takes all 30 frames. The gap to the target shrinks by 0.6 each time, so the 126 dB
    // from the floor is down to about 0.00003 dB and the reading has settled.
    s.push (sineFrame (100.0), 30);
    s.tick();

    // 6.02 dB is 20 log10 (2): a sine of amplitude one reads as a magnitude of two.
    EXPECT_NEAR (s.analyzer.postSpectrum[100], 6.02f, 0.05f);
    EXPECT_NEAR (s.analyzer.preSpectrum[100], 6.02f, 0.05f);
    // The Hann window's leakage: half the amplitude one bin away, nothing beyond.
    EXPECT_NEAR (s.analyzer.postSpectrum[99], 0.0f, 0.1f);
    EXPECT_LT (s.analyzer.postSpectrum[97], -60.0f);
    EXPECT_LT (s.analyzer.postSpectrum[400], -60.0f);
}

TEST (SpectrumAnalyzerScope, EveryFrameSmoothesOnceRisingByFourTenthsAndFallingByOneTenth)
{
    Scope s;
    auto& level = s.analyzer.postSpectrum[100];
    s.push (sineFrame (100.0), 1);
    s.tick();
    const float afterOne = level;
    // Smoothing works on decibels: 0.4 of the 126.02 dB gap lifts the level from -120 to about
    // -69.6.
    EXPECT_NEAR (afterOne, -120.0f + (6.02f + 120.0f) * 0.4f, 0.05f);

    // Two frames waiting in one tick must count as two steps: -69.6 goes to about -39.3 and then
    // to -21.2. Smoothing once per tick would stop at -39.3.
    s.push (sineFrame (100.0), 2);
    s.tick();
    const float risen = afterOne + (6.02f - afterOne) * 0.4f;
    EXPECT_NEAR (level, risen + (6.02f - risen) * 0.4f, 0.05f);

    // At full level, a quieter frame (-20 dB) pulls the level down a tenth of the way.
    s.push (sineFrame (100.0), 30);
    s.tick();
    const float before = level;
    s.push (sineFrame (100.0, 0.1f), 1);
    s.tick();
    // From 6.02 toward -13.98 is a 20 dB gap, so one quiet frame brings the level to about 4.02.
    EXPECT_NEAR (level, before + (-13.98f - before) * 0.1f, 0.05f);
}

TEST (SpectrumAnalyzerScope, WithoutFramesLevelsFallToTheFloorAndAskForOneLastRepaint)
{
    Scope s;
    auto& a = s.analyzer;
    s.push (sineFrame (100.0), 30);
    EXPECT_TRUE (s.tick());

    int repaintsWhileSilent = 0;
    // At 1.5 dB a tick the peak needs about 65 ticks to pass -90 dB and about 85 to reach -120, so
    // 200 ticks cover the fall, the change to silence and a long quiet stretch.
    for (int t = 0; t < 200; ++t)
    {
        // Both are taken before the tick, because tick changes the levels and the silent flag in
        // place.
        const auto before = a.postSpectrum;
        const bool wasSilent = a.analyzerSilent;
        const bool repaint = s.tick();

        for (size_t k = 0; k < before.size(); ++k)
            ASSERT_EQ (a.postSpectrum[k], std::max (before[k] - 1.5f, -120.0f)) << "tick " << t;

        // Silence is judged on both spectra together, at -90 dB, well before the levels reach
        // their own floor.
        const float loudest = std::max (*std::max_element (a.postSpectrum.begin(), a.postSpectrum.end()),
                                        *std::max_element (a.preSpectrum.begin(), a.preSpectrum.end()));
        if (loudest > -90.0f)
            ASSERT_TRUE (repaint) << "tick " << t;
        else
        {
            EXPECT_TRUE (a.analyzerSilent);
            // The tick that first falls silent still repaints, so the canvas does not keep showing
            // the last faint trace. After that, silence costs no drawing.
            EXPECT_EQ (repaint, ! wasSilent) << "tick " << t;
            repaintsWhileSilent += repaint ? 1 : 0;
        }
    }

    EXPECT_EQ (repaintsWhileSilent, 1);
    EXPECT_EQ (*std::max_element (a.postSpectrum.begin(), a.postSpectrum.end()), -120.0f);

    // Sound again: repaints resume at once.
    s.push (sineFrame (100.0), 1);
    EXPECT_TRUE (s.tick());
    EXPECT_FALSE (a.analyzerSilent);
}

TEST (SpectrumAnalyzerScope, ShortFramesAreTakenAndIgnored)
{
    SpectrumAnalyzer analyzer;
    Queue shortFrames;
    shortFrames.prepare (kFrame / 2);
    ASSERT_TRUE (shortFrames.push (std::vector<float> (static_cast<size_t> (kFrame / 2), 1.0f)));
    analyzer.postSpectrum.assign (static_cast<size_t> (kBins), -50.0f);

    analyzer.processScope (shortFrames, analyzer.postSpectrum, 2);

    // The unusable frame must still leave the queue, or it would sit in front of the frames that
    // follow.
    EXPECT_EQ (shortFrames.getNumAvailableForReading(), 0);
    EXPECT_EQ (analyzer.postSpectrum[10], -51.5f); // no usable frame: the tick decays
}

TEST (SpectrumAnalyzerScope, NonFiniteSamplesReadAsTheFloor)
{
    Scope s;
    auto frame = sineFrame (100.0);
    // One bad sample reaches all bins through the FFT, which is why the whole spectrum is checked
    // below.
    frame[5] = std::numeric_limits<float>::quiet_NaN();
    s.push (frame, 3);
    s.tick();

    // Each of the three frames reads -100 dB in every bin: the levels rise from -120 toward it.
    for (float level : s.analyzer.postSpectrum)
        ASSERT_NEAR (level, -120.0f + 20.0f * 0.4f * (1.0f + 0.6f + 0.36f), 1.0e-4f);
}

TEST (SpectrumAnalyzerScope, OffOrFrozenDropsFramesKeepsLevelsAndNeverRepaints)
{
    const struct
    {
        const char* name;
        int mode;
        bool frozen;
    } cases[] = { { "off", 0, false }, { "frozen", 2, true }, { "frozen Pre+Post", 3, true } };

    for (const auto& c : cases)
    {
        Scope s;
        s.push (sineFrame (100.0), 10);
        s.tick();
        const auto levels = s.analyzer.postSpectrum;

        s.in.mode = c.mode;
        s.analyzer.analyzerFrozen = c.frozen;
        for (int t = 0; t < 5; ++t)
        {
            // A different sine from the one before, so any frame that was processed would show up
            // as a changed level.
            s.push (sineFrame (300.0), 3);
            EXPECT_FALSE (s.tick()) << c.name;
            // Both queues are emptied even while paused, so old audio does not pile up and appear
            // when the analyzer resumes.
            EXPECT_EQ (s.post.getNumAvailableForReading() + s.pre.getNumAvailableForReading(), 0) << c.name;
        }

        EXPECT_EQ (s.analyzer.postSpectrum, levels) << c.name;
        EXPECT_FALSE (s.analyzer.analyzerSilent) << c.name;
    }
}

TEST (SpectrumAnalyzerScope, FreeModeNeverAsksForARepaint)
{
    Scope s;
    for (int t = 0; t < 100; ++t)
    {
        if (t < 3)
            s.push (sineFrame (100.0), 2);
        ASSERT_FALSE (s.tick (true)) << "tick " << t;
    }
    // The silent flag is still tracked in free mode; only the request to repaint is held back.
    EXPECT_TRUE (s.analyzer.analyzerSilent);
}

TEST (SpectrumAnalyzerScope, APeakTraceAboveTheFloorKeepsRepaintsGoingOnlyWhileShown)
{
    Scope s;
    s.holdPeaks();
    // The spectra stay below -90 dB, so this single trace bin is the one reason to repaint. Hiding
    // the trace lets the analyzer go silent, with its usual last repaint.
    s.analyzer.peakSpectrum[40] = -80.0f;

    EXPECT_TRUE (s.tick());
    EXPECT_TRUE (s.tick());

    s.in.peakHold = false;
    EXPECT_TRUE (s.tick()); // the tick that goes silent
    EXPECT_FALSE (s.tick());
}

TEST (SpectrumAnalyzerScope, ANewGenerationForgetsEverything)
{
    Scope s;
    auto& a = s.analyzer;
    s.holdPeaks();
    s.push (sineFrame (100.0), 20);
    s.tick();
    // Dirties the state by hand, so each check after the reset proves that something was really
    // cleared.
    a.candidateCount = 2;
    a.hoverResonance = 1;
    a.resonancePersistence[100] = 0.7f;
    a.resonanceFlags.set (100);
    a.spectrumColumns.assign (10, 0.0f);
    a.peakColumns.assign (10, 0.0f);
    a.postColumns.assign (10, 0.0f);
    s.push (sineFrame (100.0), 4);

    a.resetAnalyzerHistory (7u, s.post, s.pre);

    EXPECT_EQ (a.analyzerGenerationSeen, 7u);
    EXPECT_EQ (s.post.getNumAvailableForReading() + s.pre.getNumAvailableForReading(), 0);
    EXPECT_EQ (a.postSpectrum, std::vector<float> (static_cast<size_t> (kBins), -120.0f));
    EXPECT_EQ (a.preSpectrum, std::vector<float> (static_cast<size_t> (kBins), -120.0f));
    EXPECT_EQ (a.peakSpectrum, std::vector<float> (static_cast<size_t> (kBins), -90.0f));
    EXPECT_TRUE (a.spectrumColumns.empty() && a.peakColumns.empty() && a.postColumns.empty());
    EXPECT_EQ (a.resonancePersistence[100], 0.0f);
    EXPECT_TRUE (a.resonanceFlags.none());
    EXPECT_EQ (a.candidateCount, 0);
    EXPECT_EQ (a.hoverResonance, -1);
    // Leaving the flag false means the first silent tick after a reset still repaints, which wipes
    // the old picture.
    EXPECT_FALSE (a.analyzerSilent);
}

TEST (SpectrumAnalyzerScope, PeakTraceFallsATenthAsFastAsTheSpectrum)
{
    Scope s;
    s.holdPeaks();
    s.push (sineFrame (100.0), 30);
    s.tick();
    const float top = s.analyzer.postSpectrum[100];
    // A rise is taken over at once and in the same tick, so the trace equals the spectrum exactly.
    ASSERT_EQ (s.analyzer.peakSpectrum[100], top);

    // Ten ticks at 1.5 dB lower the spectrum by 15 dB; the trace loses 0.15 dB a tick, 1.5 dB in
    // all.
    for (int t = 0; t < 10; ++t)
        s.tick();

    EXPECT_NEAR (s.analyzer.postSpectrum[100], top - 15.0f, 1.0e-3f);
    EXPECT_NEAR (s.analyzer.peakSpectrum[100], top - 1.5f, 1.0e-3f);
}

TEST (SpectrumAnalyzerScope, PeakTraceRestartsFromTheFloorWhenModeOrChannelChange)
{
    const struct
    {
        const char* name;
        int mode;
        int channel;
        bool restarts;
    } cases[] = { { "unchanged", 2, 0, false }, { "mode", 3, 0, true }, { "channel", 2, 1, true } };

    for (const auto& c : cases)
    {
        Scope s;
        s.holdPeaks();
        s.push (sineFrame (100.0), 30);
        // The first tick takes the frames and the other 100 decay. The spectrum needs about 84 of
        // them to reach -120, while the trace loses only 15 dB, from about 6 to -9.
        for (int t = 0; t < 101; ++t)
            s.tick(); // the spectrum falls back to the floor, the trace stays high
        const float held = s.analyzer.peakSpectrum[100];
        ASSERT_EQ (s.analyzer.postSpectrum[100], -120.0f);
        ASSERT_GT (held, -20.0f);

        s.in.mode = c.mode;
        s.in.channel = c.channel;
        s.tick();

        // The fall is applied in the tick that restarts the trace, so it reads -90.15 and not -90.
        // The spectrum at -120 is too low to lift it.
        EXPECT_EQ (s.analyzer.peakSpectrum[100], c.restarts ? -90.0f - 0.15f : held - 0.15f) << c.name;
        EXPECT_EQ (s.analyzer.peakModeSeen, c.mode) << c.name;
        EXPECT_EQ (s.analyzer.peakChannelSeen, c.channel) << c.name;
    }
}

//==============================================================================
// Column mapping written out the plain way, column by column, to hold the fast path to.
std::vector<float> referenceColumns (const std::vector<float>& levels, int count, float canvasWidth,
                                     double sampleRate)
{
    // Columns that are skipped below keep this floor value, and so does the whole result when
    // there are fewer than four bins.
    std::vector<float> u (static_cast<size_t> (std::max (count, 0)), -90.0f);
    const int n = static_cast<int> (levels.size());
    if (n < 4)
        return u;

    const double fs = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
    const double binsPerHz = 2.0 * n / fs;
    const double nyquist = fs / 2.0;
    // Keeps the divisions below finite when the canvas has no width yet.
    const float w = std::max (canvasWidth, 1.0f);
    const auto axis = [] (float t)
    { return std::pow (10.0f, t * 3.3010299956639813f + 1.3010299956639813f); };

    for (int i = 0; i < count; ++i)
    {
        const float x = static_cast<float> (i);
        // The axis runs from 20 Hz at 0 to 40 kHz at 1, with 10 to the power 3.30103 being 2000.
        // The minimum holds columns past the canvas edge at 40 kHz.
        const float fc = axis (std::min (x / w, 1.0f));
        if (static_cast<double> (fc) > nyquist)
            continue;

        // Each column covers half a pixel to either side of its centre, with the outer edges held
        // at the ends of the axis.
        const float fHi = (x + 0.5f) / w > 1.0f ? 40000.0f : axis ((x + 0.5f) / w);
        const float fLo = (x - 0.5f) / w < 0.0f ? 20.0f : axis ((x - 0.5f) / w);
        const double bHi = static_cast<double> (fHi) * binsPerHz;
        const double bLo = static_cast<double> (fLo) * binsPerHz;

        float v = -90.0f;
        // A column narrower than one bin would repeat that bin as a step, so it interpolates at
        // its middle instead. Columns past the canvas width land here too: their upper edge stays
        // at 40 kHz while the lower one runs on, so the span is negative.
        if (bHi - bLo < 1.0)
        {
            const double mid = (bHi + bLo) / 2.0;
            // Starting at 1 keeps the DC bin out. At 48 kHz, 20 Hz falls at bin 0.85, so j becomes
            // 1, the fraction is held at 0 and the column reads bin 1 unchanged.
            const int j = std::clamp (static_cast<int> (std::floor (mid)), 1, n - 1);
            const int j2 = std::min (j + 1, n - 1);
            const auto a = levels[static_cast<size_t> (j)];
            const auto b = levels[static_cast<size_t> (j2)];
            v = a + (b - a) * static_cast<float> (std::clamp (mid - j, 0.0, 1.0));
        }
        else
        {
            // A wide column takes the loudest bin it touches, partly covered ones included, so a
            // narrow peak is not averaged away.
            const int from = std::clamp (static_cast<int> (std::floor (bLo)), 1, n - 1);
            const int to = std::clamp (static_cast<int> (std::ceil (bHi)), 1, n - 1);
            for (int k = from; k <= to; ++k)
                v = std::max (v, levels[static_cast<size_t> (k)]);
        }

        // Adds 4.5 dB per octave above 1 kHz, fading in between -60 and -30 dB so that the noise
        // floor is not lifted. For example, -30 dB at 8 kHz becomes -30 + 3 x 4.5 = -16.5.
        u[static_cast<size_t> (i)] = v + std::clamp ((v + 60.0f) / 30.0f, 0.0f, 1.0f) * 4.5f *
                                             std::log2 (std::max (fc, 1.0f) / 1000.0f);
    }

    // Smooths from the untouched copy u with weights 1, 2, 3, 2, 1 over 9, so no column uses an
    // already smoothed neighbour. The two columns at each end stay as they are, and with five
    // columns only the middle one changes.
    auto out = u;
    if (count > 4)
        for (int j = 2; j <= count - 3; ++j)
        {
            const auto at = [&u] (int k) { return u[static_cast<size_t> (k)]; };
            out[static_cast<size_t> (j)] =
                (at (j - 2) + 2.0f * at (j - 1) + 3.0f * at (j) + 2.0f * at (j + 1) + at (j + 2)) / 9.0f;
        }
    return out;
}

// Music-like levels: a downward slope, some peaks and dips, values on both sides of the tilt's fade.
std::vector<float> musicLevels (size_t n)
{
    std::vector<float> levels (n);
    for (size_t k = 0; k < n; ++k)
        levels[k] = -20.0f - 50.0f * static_cast<float> (k) / static_cast<float> (n) +
                    15.0f * static_cast<float> (std::sin (0.37 * static_cast<double> (k)));
    return levels;
}

// Stricter than ==, which treats 0 and -0 as equal. The float and double steps of referenceColumns
// are therefore part of the expectation: regrouping a sum or widening a type there can break the
// match.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

TEST (SpectrumAnalyzerColumns, MatchTheColumnByColumnFormulas)
{
    const struct
    {
        const char* name;
        size_t bins;
        int count;
        float width;
        double sampleRate;
    } cases[] = { { "48 kHz on 1300 px", 1024, 1300, 1300.0f, 48000.0 },
                  { "96 kHz on 2240 px", 1024, 2240, 2240.0f, 96000.0 },
                  { "44.1 kHz, fractional width", 1024, 1500, 1500.5f, 44100.0 },
                  { "more columns than width", 1024, 900, 700.0f, 192000.0 },
                  { "no width", 1024, 6, 0.0f, 48000.0 },
                  { "no rate", 1024, 1300, 1300.0f, 0.0 },
                  { "negative rate", 1024, 1300, 1300.0f, -44100.0 },
                  { "five columns", 1024, 5, 5.0f, 48000.0 },
                  { "four columns, unsmoothed", 1024, 4, 4.0f, 48000.0 },
                  { "few bins", 6, 300, 300.0f, 48000.0 },
                  { "too few bins", 3, 300, 300.0f, 48000.0 },
                  { "no columns", 1024, 0, 1300.0f, 48000.0 } };

    for (const auto& c : cases)
    {
        const auto levels = musicLevels (c.bins);
        const auto expected = referenceColumns (levels, c.count, c.width, c.sampleRate);

        // Twice: the second call reuses what the first worked out about the canvas.
        std::vector<float> out;
        for (int pass = 0; pass < 2; ++pass)
        {
            SpectrumAnalyzer::buildSpectrumColumns (levels, c.count, out, c.width, c.sampleRate);
            ASSERT_EQ (out.size(), expected.size()) << c.name;
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE (sameBits (out[i], expected[i]))
                    << c.name << ", column " << i << ": " << out[i] << " against " << expected[i]
                    << ", pass " << pass;
        }
    }
}

TEST (SpectrumAnalyzerColumns, AboveNyquistStayAtTheFloor)
{
    const std::vector<float> loud (static_cast<size_t> (kBins), 0.0f);
    std::vector<float> out;
    SpectrumAnalyzer::buildSpectrumColumns (loud, 1300, out, 1300.0f, 48000.0);

    // xNorm (24 kHz) on 1300 px, plus the two columns the smoothing reaches across.
    const int firstAbove =
        static_cast<int> (std::ceil (1300.0 * std::log10 (24000.0 / 20.0) / std::log10 (2000.0)));
    // The first column above 24 kHz is 1213, since 1300 x 0.9328 = 1212.6. Smoothing reaches two
    // columns back, so the pure floor starts at 1215; column 1210 averages 1208 to 1212, all below
    // Nyquist.
    for (int i = firstAbove + 2; i < 1300; ++i)
        ASSERT_EQ (out[static_cast<size_t> (i)], -90.0f) << "column " << i;
    EXPECT_GT (out[static_cast<size_t> (firstAbove - 3)], 0.0f);
}

TEST (SpectrumAnalyzerColumns, WideColumnsTakeTheBinMaximumButNeverDc)
{
    // Four columns are left unsmoothed; on a 4 px canvas each spans hundreds of hertz.
    std::vector<float> levels (static_cast<size_t> (kBins), -90.0f);
    levels[0] = -10.0f;   // DC
    // Just under -60 dB, where the tilt has not begun, so the bin's value comes through unchanged.
    levels[300] = -61.0f; // 7 kHz, in the fourth column (2.3 ... 15.5 kHz)
    std::vector<float> out;
    SpectrumAnalyzer::buildSpectrumColumns (levels, 4, out, 4.0f, 48000.0);

    // The first column runs from 20 to about 52 Hz, bins 0.85 to 2.2. Its lower bound is raised
    // from 0 to 1, which keeps out the loud DC bin.
    EXPECT_EQ (out, (std::vector<float>{-90.0f, -90.0f, -90.0f, -61.0f}));
}

TEST (SpectrumAnalyzerColumns, NarrowColumnsInterpolateBetweenBins)
{
    // At 1 kHz the bins are 0.49 Hz apart, while columns of a very wide canvas near 20 Hz are far narrower;
    // a ramp of 1 dB a bin, kept below the tilt's fade, reads its value between bins.
    std::vector<float> levels (static_cast<size_t> (kBins));
    for (size_t k = 0; k < levels.size(); ++k)
        levels[k] = -150.0f + static_cast<float> (k);
    std::vector<float> out;
    SpectrumAnalyzer::buildSpectrumColumns (levels, 4, out, 100000.0f, 1000.0);

    const double binsPerHz = 2.0 * kBins / 1000.0;
    const auto axis = [] (double t) { return 20.0 * std::pow (2000.0, t / 100000.0); };
    for (int i = 0; i < 4; ++i)
    {
        const double mid = (axis (std::max (i - 0.5, 0.0)) + axis (i + 0.5)) / 2.0 * binsPerHz;
        EXPECT_NEAR (out[static_cast<size_t> (i)], -150.0 + mid, 2.0e-3) << "column " << i;
    }
    EXPECT_NE (out[0], std::round (out[0])); // between bins, not snapped to one
}

TEST (SpectrumAnalyzerTilt, RaisesHighsAboveTheNoiseFloorOnly)
{
    // Below -60 dB nothing is added, and at 1 kHz the octave count is zero whatever the level. Low
    // frequencies are lowered: 250 Hz is two octaves down, hence -9 dB. A frequency of 0 is
    // treated as 1 Hz, which keeps the logarithm finite.
    const struct
    {
        float levelDb, freqHz, expectedDb;
    } cases[] = { { -60.0f, 8000.0f, -60.0f }, // fade not begun
                  { -90.0f, 16000.0f, -90.0f }, { -30.0f, 8000.0f, -16.5f }, // three octaves × 4.5
                  { -45.0f, 8000.0f, -38.25f },                             // half faded in
                  { 0.0f, 250.0f, -9.0f },      { -30.0f, 1000.0f, -30.0f }, { 6.0f, 1000.0f, 6.0f },
                  { 0.0f, 0.0f, -4.5f * std::log2 (1000.0f) } };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (SpectrumAnalyzer::tiltDb (c.levelDb, c.freqHz), c.expectedDb) << c.levelDb << " dB, "
                                                                                       << c.freqHz << " Hz";
}

TEST (SpectrumAnalyzerColumns, FlatSpectrumIsTiltedAboutOneKilohertz)
{
    const std::vector<float> flat (static_cast<size_t> (kBins), -30.0f);
    std::vector<float> out;
    SpectrumAnalyzer::buildSpectrumColumns (flat, 1300, out, 1300.0f, 48000.0);

    const auto columnAt = [] (double hz)
    { return static_cast<size_t> (std::lround (1300.0 * std::log10 (hz / 20.0) / std::log10 (2000.0))); };
    // An octave is about 119 columns wide, so rounding to the nearest column costs at most about
    // 0.02 dB. The symmetric smoothing leaves a straight slope unchanged.
    EXPECT_NEAR (out[columnAt (1000.0)], -30.0f, 0.05f);
    EXPECT_NEAR (out[columnAt (8000.0)], -16.5f, 0.05f);
    EXPECT_NEAR (out[columnAt (125.0)], -43.5f, 0.05f);
}

TEST (SpectrumAnalyzerColumns, ReuseTheOutputsStorage)
{
    const auto levels = musicLevels (static_cast<size_t> (kBins));
    std::vector<float> out;
    SpectrumAnalyzer::buildSpectrumColumns (levels, 1300, out, 1300.0f, 48000.0);
    const float* storage = out.data();

    // Fewer columns than before fit in the existing capacity, so repeated drawing needs no new
    // allocation. The contents must still be rebuilt for the new count, because smoothing now ends
    // at a different column.
    SpectrumAnalyzer::buildSpectrumColumns (levels, 1200, out, 1300.0f, 48000.0);
    EXPECT_EQ (out.data(), storage);
    EXPECT_EQ (out, referenceColumns (levels, 1200, 1300.0f, 48000.0));
}

TEST (SpectrumAnalyzerRate, UnusableRatesReadAs48k)
{
    for (double rate :
         {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ (SpectrumAnalyzer::binWidth (rate), 23.4375) << rate;
    EXPECT_EQ (SpectrumAnalyzer::binWidth (96000.0), 46.875);
}

} // namespace
