/*
 * Checks the FIR kernels that LinearPhaseEngine designs and plays, against the minimum-phase
 * cascades of the same bands and against fixed limits. The first tests cover the rules that choose
 * a kernel's length and the bands it may carry. Others design a mid and a side kernel from a
 * BandSet, install them, send an impulse through the engine and read gains from the recorded
 * response. The engine is prepared for its rate before kernels are installed, and reset between
 * measurements so that an earlier impulse can't ring into the next. The last test asks for a
 * band's magnitude directly, without rendering audio.
 */
#include "LinearPhaseSupport.h"
#include "Response.h"

#include <gtest/gtest.h>

#include <iostream>
#include <limits>

using namespace vellumbrix;
using namespace linphase;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Impulse response of the installed kernels, measured through the lanes and cut around the latency.
std::vector<float> measuredResponse (LinearPhaseEngine& engine, bool side = false)
{
    // The result has getMaxTaps() + 1 samples with the response's centre at index half. At 48 kHz
    // half is 4096 and the latency 4608, so the cut starts at sample 512. With side set, left and
    // right get 1 and -1, which leaves mid at 0 and side at 1, and the left output is then the
    // side lane's response alone. The engine's history has to be clear on entry.
    const int latency = engine.getLatencySamples();
    const int half = engine.getMaxTaps() / 2;
    const int length = latency + half + 1;
    auto left = impulse (length);
    auto right = impulse (length, 0, side ? -1.0f : 1.0f);
    auto out = render (engine, left, right, 512);

    std::vector<float> h (out[0].begin() + (latency - half), out[0].end());
    return h;
}

// buildCascade fills the sections and sets their count; the magnitude is then taken at the angular
// frequency, so 1000 Hz at 48 kHz is evaluated at about 0.131 radians per sample.
double minimumPhaseDb (const BandParameters& p, double fs, double freq)
{
    Section sections[EqBand::kMaxSections];
    int count = 0;
    EqBand::buildCascade (p.type, fs, p.freq, p.q, p.gain, p.slope, sections, count);
    return response::toDb (response::cascadeMagnitude (sections, count, 2.0 * response::kPi * freq / fs));
}
} // namespace

TEST (FirRules, KernelLengthFollowsRateMultipleAndResolution)
{
    struct Case
    {
        double fs;
        int resolution, taps;
    };

    // The length is 1024 × 2^resolution × a rate multiple of 1, 2 or 4. 96 kHz at resolution 3
    // gives 1024 × 8 × 2 = 16384; 120 kHz already counts as 4, and 384 kHz still does: 1024 × 2 ×
    // 4 = 8192. Resolutions outside 0 to 3 are clamped, so -5 acts as 0 and 9 as 3. A rate that is
    // zero, negative or not a number takes the multiple 1.
    const Case cases[] = {
        {44100.0, 0, 1024},   {48000.0, 3, 8192},
        {71999.0, 1, 2048},   {88200.0, 1, 4096},
        {96000.0, 3, 16384},  {120000.0, 0, 4096},
        {144000.0, 2, 16384}, {192000.0, 3, 32768},
        {384000.0, 1, 8192},  {48000.0, -5, 1024},
        {48000.0, 9, 8192},   {0.0, 1, 2048},
        {-1.0, 2, 4096},      {std::numeric_limits<double>::quiet_NaN(), 3, 8192},
    };

    for (const auto& c : cases)
        EXPECT_EQ (tapsAtRate (c.fs, c.resolution), c.taps) << c.fs << " Hz, resolution " << c.resolution;

    // The maximum is the length at resolution 3: 1024 × 8 × 4 = 32768 at 176.4 kHz.
    EXPECT_EQ (LinearPhaseEngine::maxTapsAtRate (44100.0), 8192);
    EXPECT_EQ (LinearPhaseEngine::maxTapsAtRate (88200.0), 16384);
    EXPECT_EQ (LinearPhaseEngine::maxTapsAtRate (176400.0), 32768);
}

TEST (FirRules, EligibilityNeedsLinearModeAndAPlainBand)
{
    const auto plain = band (FilterType::Bell, 1000.0f, 6.0f, 1.0f);
    EXPECT_TRUE (isFirEligible (plain, true));
    EXPECT_FALSE (isFirEligible (plain, false));

    // Changes one field of a fresh copy of the eligible band, so a different answer can only come
    // from that field.
    auto variant = [&] (auto change)
    {
        auto p = plain;
        change (p);
        return isFirEligible (p, true);
    };

    EXPECT_FALSE (variant ([] (BandParameters& p) { p.on = false; }));
    EXPECT_FALSE (variant ([] (BandParameters& p) { p.bypass = true; }));
    EXPECT_FALSE (variant ([] (BandParameters& p) { p.dynOn = true; }));
    // The lanes filter mid and side separately. A filter on left or right alone would mix the two,
    // so it can't be expressed as one kernel per lane.
    EXPECT_FALSE (variant ([] (BandParameters& p) { p.channel = ChannelMode::Left; }));
    EXPECT_FALSE (variant ([] (BandParameters& p) { p.channel = ChannelMode::Right; }));
    // A drive of 0.001 still counts as none while 0.002 does not, and a drive that is not a number
    // rules the band out.
    EXPECT_FALSE (variant ([] (BandParameters& p) { p.satDrive = 0.002f; }));
    EXPECT_FALSE (variant ([] (BandParameters& p) { p.satDrive = kNaN; }));
    EXPECT_TRUE (variant ([] (BandParameters& p) { p.satDrive = 0.001f; }));
    EXPECT_TRUE (variant ([] (BandParameters& p) { p.channel = ChannelMode::Mid; }));
    EXPECT_TRUE (variant ([] (BandParameters& p) { p.channel = ChannelMode::Side; }));
}

TEST (LinearPhaseKernel, WithoutContributingBandsIsACentredUnitImpulse)
{
    struct Case
    {
        const char* what;
        BandSet set;
        int lane, taps;
    };

    // Each set is a different reason for a lane to have nothing to do. The low cut at 30 kHz lies
    // above the 24 kHz Nyquist frequency and has to be left out; applied literally, it would
    // remove the whole audible range.
    BandSet none;
    BandSet sideOnly;
    sideOnly.add (0, band (FilterType::Bell, 1000.0f, 6.0f, 1.0f, 0, ChannelMode::Side));
    BandSet aboveNyquist;
    aboveNyquist.add (3, band (FilterType::LowCut, 30000.0f, 0.0f, 0.7f, 1));
    BandSet notEligible;
    notEligible.bands[0] = band (FilterType::Bell, 1000.0f, 6.0f, 1.0f);
    BandSet notANumber;
    notANumber.add (5, band (FilterType::Bell, kNaN, 6.0f, 1.0f));

    const Case cases[] = {
        {"no band", none, 0, 1024},
        {"no band", none, 1, 8192},
        {"side band in mid lane", sideOnly, 0, 2048},
        {"low cut above Nyquist", aboveNyquist, 0, 4096},
        {"band not eligible", notEligible, 1, 1024},
        {"frequency not a number", notANumber, 0, 1024},
    };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> kernel;
        LinearPhaseEngine::buildKernel (c.set.bands.data(), c.set.eligible.data(), c.lane, 48000.0, c.taps,
                                        kernel);
        ASSERT_EQ (kernel.getNumSamples(), c.taps) << c.what;

        // The centre is sample taps / 2, so 512 of 1024. A unit impulse there is a pure delay: a
        // lane without bands passes its signal unchanged and stays in time with the other lane.
        for (int k = 0; k < c.taps; ++k)
            ASSERT_NEAR (kernel.getSample (0, k), k == c.taps / 2 ? 1.0f : 0.0f, 1.0e-6f)
                << c.what << " at " << k;
    }
}

// Through the lanes at every rate and resolution: the impulse comes out maxTaps/2 + 512 samples late,
// silent before, and the response is symmetric about that sample (linear phase) within -80 dB.
TEST (LinearPhaseKernel, ImpulseLandsAtTheLatencyAndIsSymmetric)
{
    BandSet set;
    set.add (0, band (FilterType::Bell, 1000.0f, 6.0f, 1.0f));
    set.add (1, band (FilterType::LowCut, 40.0f, 0.0f, 0.7f, 1));
    set.add (2, band (FilterType::HighShelf, 8000.0f, -4.0f, 0.7f, 0, ChannelMode::Side));

    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        LinearPhaseEngine engine;
        engine.prepare (fs);
        // The latency depends on the rate but not on the resolution: 8192 / 2 + 512 = 4608 at 48
        // kHz and 16896 at 192 kHz. The loop below holds every kernel length to this value, so
        // shorter kernels must be centred within the longest one's span.
        const int latency = engine.getMaxTaps() / 2 + 512;
        ASSERT_EQ (engine.getLatencySamples(), latency);

        for (int resolution = 0; resolution < 4; ++resolution)
        {
            const int taps = tapsAtRate (fs, resolution);
            auto kernels = design (set, fs, taps);
            engine.reset();
            engine.installKernel (kernels.mid, kernels.side, set.eligible.data(), taps);

            const int length = latency + engine.getMaxTaps() / 2 + 64;
            const int blockSize = 64 + 137 * resolution;
            // With 1 on the left and 0.5 on the right, mid is 0.75 and side 0.25, so both lanes
            // contribute to both output channels.
            auto out = render (engine, impulse (length), impulse (length, 0, 0.5f), blockSize);

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto& y = out[static_cast<size_t> (ch)];
                const auto peakAt =
                    std::max_element (y.begin(), y.end(),
                                      [] (float a, float b) { return std::abs (a) < std::abs (b); }) -
                    y.begin();
                ASSERT_EQ (peakAt, latency) << fs << " Hz, resolution " << resolution << ", channel " << ch;

                const float peak = std::abs (y[static_cast<size_t> (latency)]);
                float asymmetry = 0.0f;

                // At 48 kHz this reads from latency - 4095 to latency + 4095, which stays inside
                // the recorded length.
                for (int k = 1; k < engine.getMaxTaps() / 2; ++k)
                    asymmetry = std::max (asymmetry, std::abs (y[static_cast<size_t> (latency + k)] -
                                                               y[static_cast<size_t> (latency - k)]));

                EXPECT_LT (asymmetry, peak * 1.0e-4f) << fs << " Hz, resolution " << resolution;

                // The longest kernel reaches back maxTaps / 2 from the latency, which is sample
                // 512. The samples before that precede any kernel output, so they are compared
                // with an exact zero.
                for (int k = 0; k < 512; ++k)
                    ASSERT_EQ (y[static_cast<size_t> (k)], 0.0f);
            }
        }
    }
}

// A 1 kHz, +6 dB, Q 1 bell against its minimum-phase design, 20 Hz to 20 kHz at 48 kHz.
TEST (LinearPhaseKernel, BellFollowsTheMinimumPhaseDesign)
{
    const auto bell = band (FilterType::Bell, 1000.0f, 6.0f, 1.0f);
    BandSet set;
    set.add (0, bell);
    const double fs = 48000.0;
    const char* names[] = {"Low", "Medium", "High", "Maximum"};
    // Looser for the shortest kernel: at 48 kHz, 1024 taps put the frequency bins 46.9 Hz apart,
    // against 5.9 Hz for 8192, so it follows the curve less closely.
    const double limitsDb[] = {0.1, 0.02, 0.02, 0.02};

    LinearPhaseEngine engine;
    engine.prepare (fs);

    for (int resolution = 0; resolution < 4; ++resolution)
    {
        const int taps = tapsAtRate (fs, resolution);
        auto kernels = design (set, fs, taps);
        engine.reset();
        engine.installKernel (kernels.mid, kernels.side, set.eligible.data(), taps);
        const auto h = measuredResponse (engine);

        // Signed, so the printed figures show the direction of the error; the search below takes
        // its magnitude.
        auto errorAt = [&] (double f)
        { return toDb (magnitudeAt (h, f, fs)) - minimumPhaseDb (bell, fs, f); };
        double worst = 0.0, worstAt = 0.0;

        // 301 points at equal ratios: i = 0 is 20 Hz, i = 150 about 632 Hz and i = 300 is 20 kHz.
        for (int i = 0; i <= 300; ++i)
        {
            const double f = 20.0 * std::pow (1000.0, i / 300.0);
            const double e = std::abs (errorAt (f));

            if (e > worst)
            {
                worst = e;
                worstAt = f;
            }
        }

        std::cout << "[bell 1 kHz +6 dB Q1] " << names[resolution] << " (" << taps
                  << " taps): error at 100 Hz " << errorAt (100.0) << " dB, at 30 Hz " << errorAt (30.0)
                  << " dB, worst " << worst << " dB at " << worstAt << " Hz\n";
        EXPECT_LT (worst, limitsDb[resolution]) << names[resolution] << ", worst at " << worstAt << " Hz";
    }
}

// A 24 dB/oct low cut at 30 Hz: the long kernel resolves the low end closer to the cut than the short one.
TEST (LinearPhaseKernel, LongerKernelsResolveALowCutBetter)
{
    const auto cut = band (FilterType::LowCut, 30.0f, 0.0f, 0.7071f, 1);
    BandSet set;
    set.add (0, cut);
    const double fs = 48000.0;
    LinearPhaseEngine engine;
    engine.prepare (fs);
    double errors[2]{};

    for (int i = 0; i < 2; ++i)
    {
        // The short kernel's bins lie 46.9 Hz apart, wider than the cut frequency itself; the long
        // one's lie 5.9 Hz apart.
        const int taps = i == 0 ? 1024 : 8192;
        auto kernels = design (set, fs, taps);
        engine.reset();
        engine.installKernel (kernels.mid, kernels.side, set.eligible.data(), taps);
        const auto h = measuredResponse (engine);

        for (double f : {30.0, 60.0, 120.0})
            errors[i] =
                std::max (errors[i], std::abs (toDb (magnitudeAt (h, f, fs)) - minimumPhaseDb (cut, fs, f)));

        std::cout << "[low cut 30 Hz 24 dB/oct] " << taps << " taps: worst error at 30/60/120 Hz "
                  << errors[i] << " dB\n";
    }

    // A relative limit: the long kernel has to more than halve the short one's worst error,
    // whatever that error is.
    EXPECT_LT (errors[1], 0.5 * errors[0]);
}

// A brickwall high cut at 10 kHz, Q 0.1: flat below the edge, -90 dB beyond the transition.
TEST (LinearPhaseKernel, BrickwallReachesItsStopBand)
{
    BandSet set;
    set.add (0, band (FilterType::HighCut, 10000.0f, 0.0f, 0.1f, 6));
    const double fs = 48000.0;
    LinearPhaseEngine engine;
    engine.prepare (fs);

    for (int resolution = 0; resolution < 4; ++resolution)
    {
        const int taps = tapsAtRate (fs, resolution);
        auto kernels = design (set, fs, taps);
        engine.reset();
        engine.installKernel (kernels.mid, kernels.side, set.eligible.data(), taps);
        const auto h = measuredResponse (engine);

        // The window widens the designed edge by its main lobe, four of its bins either side.
        const double smear = 4.0 * fs / taps;
        double stop = -1000.0, pass = 0.0;

        // With 1024 taps smear is 4 × 48000 / 1024 = 187.5 Hz, so the search starts at 10217.5 Hz;
        // with 8192 taps it is only 23.4 Hz. Longer kernels are thus held to the same limits
        // closer to the edge.
        for (double f = 10000.0 + smear + 30.0; f < 24000.0; f += 37.0)
            stop = std::max (stop, toDb (magnitudeAt (h, f, fs)));

        for (double f = 20.0; f < 10000.0 - smear; f *= 1.05)
            pass = std::max (pass, std::abs (toDb (magnitudeAt (h, f, fs))));

        std::cout << "[brickwall 10 kHz] " << taps << " taps: stop band peak " << stop << " dB, pass band "
                  << pass << " dB\n";
        EXPECT_LT (stop, -89.0) << taps << " taps";
        EXPECT_LT (pass, 0.01) << taps << " taps";
        // The smoothed step is symmetric about the edge, so the amplitude there is one half, about
        // -6.02 dB, at each kernel length.
        EXPECT_NEAR (toDb (magnitudeAt (h, 10000.0, fs)), -6.0, 0.5);
    }
}

TEST (LinearPhaseKernel, SideBandShapesOnlyTheSideLane)
{
    const double fs = 48000.0;

    for (auto channel : {ChannelMode::Side, ChannelMode::Mid, ChannelMode::Stereo})
    {
        BandSet set;
        set.add (4, band (FilterType::Bell, 1000.0f, 6.0f, 1.0f, 0, channel));
        LinearPhaseEngine engine;
        engine.prepare (fs);
        auto kernels = design (set, fs, 4096);
        engine.installKernel (kernels.mid, kernels.side, set.eligible.data(), 4096);

        const double midGain = toDb (magnitudeAt (measuredResponse (engine, false), 1000.0, fs));
        // Clears the first impulse from the history. The kernels are not installed again, so the
        // second measurement also relies on reset keeping them.
        engine.reset();
        const double sideGain = toDb (magnitudeAt (measuredResponse (engine, true), 1000.0, fs));

        // The 6 dB must appear in the lane the band acts on and leave the other at 0 dB; a stereo
        // band acts on both.
        EXPECT_NEAR (midGain, channel == ChannelMode::Side ? 0.0 : 6.0, 0.01);
        EXPECT_NEAR (sideGain, channel == ChannelMode::Mid ? 0.0 : 6.0, 0.01);
    }
}

TEST (LinearPhaseKernel, BandMagnitudeForTheCanvas)
{
    const double fs = 48000.0;
    const auto bell = band (FilterType::Bell, 1000.0f, 6.0f, 1.0f);
    // The value at 100 Hz has to match the cascade within 1e-6 dB, far tighter than the limits for
    // rendered kernels above, so for a bell this curve carries no error from the kernel's finite
    // length.
    EXPECT_NEAR (toDb (LinearPhaseEngine::firBandMagnitude (bell, 1000.0, fs, 2048)), 6.0, 1.0e-3);
    EXPECT_NEAR (toDb (LinearPhaseEngine::firBandMagnitude (bell, 100.0, fs, 2048)),
                 minimumPhaseDb (bell, fs, 100.0), 1.0e-6);

    auto proportional = bell;
    proportional.proportionalQ = true;
    proportional.gain = 3.0f;
    auto narrower = proportional;
    narrower.proportionalQ = false;
    narrower.q = 0.64f; // 1 × (0.55 + 0.45 × 3 / 15)
    // Compared away from the centre, since at 1000 Hz a bell's gain is the same for any Q and a
    // wrong Q would go unnoticed.
    EXPECT_NEAR (LinearPhaseEngine::firBandMagnitude (proportional, 700.0, fs, 2048),
                 LinearPhaseEngine::firBandMagnitude (narrower, 700.0, fs, 2048), 1.0e-6);

    // With 1024 taps the transition reaches 187.5 Hz either side of 10 kHz. 9 and 11 kHz lie clear
    // of it, giving exactly 1 below and the -90 dB floor above, with one half at the edge.
    const auto brickwall = band (FilterType::HighCut, 10000.0f, 0.0f, 0.1f, 6);
    EXPECT_NEAR (LinearPhaseEngine::firBandMagnitude (brickwall, 10000.0, fs, 1024), 0.5, 1.0e-3);
    EXPECT_DOUBLE_EQ (LinearPhaseEngine::firBandMagnitude (brickwall, 9000.0, fs, 1024), 1.0);
    EXPECT_NEAR (toDb (LinearPhaseEngine::firBandMagnitude (brickwall, 11000.0, fs, 1024)), -90.0, 1.0e-6);

    // Cases without a usable response count as unity gain: a cut above Nyquist, a band frequency
    // that is not a number, and a queried frequency that is not a number.
    EXPECT_DOUBLE_EQ (LinearPhaseEngine::firBandMagnitude (band (FilterType::LowCut, 30000.0f, 0.0f, 0.7f, 2),
                                                           100.0, fs, 1024),
                      1.0);
    EXPECT_DOUBLE_EQ (
        LinearPhaseEngine::firBandMagnitude (band (FilterType::Bell, kNaN, 6.0f, 1.0f), 100.0, fs, 1024),
        1.0);
    EXPECT_DOUBLE_EQ (LinearPhaseEngine::firBandMagnitude (bell, std::nan (""), fs, 1024), 1.0);
}
