/*
 * Checks the filter sections that EqBand designs against gain formulas written out separately
 * here. A test calls design() for a cascade, gets its gain from processedDb(), which runs a cosine
 * through real filters, or straight from the coefficients, and compares that with prototypeDb()
 * for bells and shelves or with the bilinear formulas for cuts, band-pass and notch. The formulas
 * work on squared magnitudes, so they turn into dB with 10 log10. Frequencies named w are in
 * radians per sample, with kPi as Nyquist.
 */
#include "Response.h"

#include "engine/EqBand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using namespace vellumbrix;
using response::kPi;
using response::toDb;

namespace
{
// The high rates are the hard ones for low bands: 20 Hz at 768 kHz is only about 0.00016 radians
// per sample, which puts the poles very close to z = 1.
constexpr double kRates[] = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 768000.0};

// Only the first `count` sections belong to the design; the others stay zero and must not be run.
struct Cascade
{
    Section sections[EqBand::kMaxSections]{};
    int count = 0;
};

// The order here is frequency, Q, gain, whereas EngineFixture::band takes gain before Q.
Cascade design (FilterType type, double rate, float freq, float q, float gain, int slope = 0)
{
    Cascade c;
    EqBand::buildCascade (type, rate, freq, q, gain, slope, c.sections, c.count);
    return c;
}

// Gain in dB of the cascade at w, measured by running a cosine through double biquads.
double processedDb (const Cascade& c, double w)
{
    // New filters for every measurement, so no state carries over from an earlier frequency.
    std::vector<StereoSection> filters (static_cast<size_t> (c.count));
    for (int i = 0; i < c.count; ++i)
        filters[static_cast<size_t> (i)].setCoefficients (c.sections[i]);
    // Captured by reference because the filters must keep their state from one sample to the next.
    // One lane is enough for a gain.
    auto run = [&filters] (double x)
    {
        for (auto& f : filters)
            x = f.processSample (0, x);
        return x;
    };
    // The settling time depends on the sections themselves, since narrow, low bands ring far
    // longer than wide ones.
    return toDb (response::measureGain (run, w, response::settleSamples (c.sections, c.count)));
}

// The types that prototypeDb() has a formula for; typeOf() maps them back to FilterType.
enum class Matched
{
    Bell,
    LowShelf,
    HighShelf
};

// The analog prototype the matched designs must reproduce at DC, w0 and Nyquist, in dB.
double prototypeDb (Matched kind, double rate, double freq, double q, double gainDb, double W)
{
    // A is the square root of the linear gain: +12 dB gives A = 1.995 and A * A = 3.98. The clamp
    // follows the 72 dB limit of the design.
    const double A = std::pow (10.0, std::clamp (gainDb, -72.0, 72.0) / 40.0);
    // The frequency is not prewarped: a matched design has to meet the analog curve at the true
    // w0. The upper clamp is 23880 Hz at 48 kHz.
    const double w0 = std::clamp (2.0 * kPi * freq / rate, 1e-6, 0.995 * kPi);
    const double x = w0 * w0 - W * W, cross = A * w0 * w0 * W * W / (q * q);
    double num = 0, den = 1;
    switch (kind)
    {
        case Matched::Bell:
            // At W = w0, x is 0 and the ratio becomes A^4, the full gain in power. At W = 0 both
            // sides are w0^4, which is 0 dB.
            num = x * x + std::pow (W * w0 * A / q, 2.0);
            den = x * x + std::pow (W * w0 / (q * A), 2.0);
            break;
        case Matched::LowShelf:
            // The ratio is A^4 at DC (full gain), A^2 at w0 (half the gain in dB) and tends to 1
            // far above.
            num = A * A * (std::pow (A * w0 * w0 - W * W, 2.0) + cross);
            den = std::pow (w0 * w0 - A * W * W, 2.0) + cross;
            break;
        case Matched::HighShelf:
            // The low shelf with its two squared terms swapped: 0 dB at DC, and the full gain is
            // approached far above w0.
            num = A * A * (std::pow (w0 * w0 - A * W * W, 2.0) + cross);
            den = std::pow (A * w0 * w0 - W * W, 2.0) + cross;
            break;
    }
    return 10.0 * std::log10 (num / den);
}

FilterType typeOf (Matched kind)
{
    return kind == Matched::Bell ? FilterType::Bell
                                 : (kind == Matched::LowShelf ? FilterType::LowShelf : FilterType::HighShelf);
}

// Analog Butterworth-style section magnitude squared at the prewarped frequency ratio x.
double highPassSq (double x, double Q)
{
    // At x = 1 the first term vanishes and the result is Q * Q, so Q = 0.7071 gives 0.5, or -3.01
    // dB.
    return x * x * x * x / (std::pow (1.0 - x * x, 2.0) + std::pow (x / Q, 2.0));
}

double lowPassSq (double x, double Q)
{
    return 1.0 / (std::pow (1.0 - x * x, 2.0) + std::pow (x / Q, 2.0));
}
} // namespace

// Measured by processing, so it covers both the coefficients and the precision of the double
// filters that run them.
TEST (BandDesign, MatchedDesignsHitTheirPrototypeAtEveryRate)
{
    struct Case
    {
        Matched kind;
        float freq, q, gain;
    };
    const Case cases[] = {
        {Matched::Bell, 20.0f, 18.0f, 12.0f},        {Matched::Bell, 20.0f, 0.1f, -30.0f},
        {Matched::Bell, 1000.0f, 1.0f, 12.0f},       {Matched::Bell, 8000.0f, 1.0f, -30.0f},
        {Matched::Bell, 9000.0f, 12.0f, -30.0f},     {Matched::LowShelf, 20.0f, 0.7f, 12.0f},
        {Matched::LowShelf, 20.0f, 0.7f, -12.0f},    {Matched::LowShelf, 5000.0f, 2.0f, -30.0f},
        {Matched::HighShelf, 20.0f, 0.7f, 12.0f},    {Matched::HighShelf, 9000.0f, 0.7f, 30.0f},
        {Matched::HighShelf, 9000.0f, 0.7f, -30.0f},
    };
    for (double rate : kRates)
        for (const auto& c : cases)
        {
            const auto cascade = design (typeOf (c.kind), rate, c.freq, c.q, c.gain);
            // Stops the test at once, as the prototype describes a single section.
            ASSERT_EQ (cascade.count, 1);
            // The same upper limit as in prototypeDb(), so that the probe sits on the frequency
            // the design really uses.
            const double w0 = std::min (2.0 * kPi * static_cast<double> (c.freq) / rate, 0.995 * kPi);
            for (double w : {0.0, w0, kPi})
                EXPECT_NEAR (processedDb (cascade, w),
                             prototypeDb (c.kind, rate, static_cast<double> (c.freq), static_cast<double> (c.q),
                                          static_cast<double> (c.gain), w),
                             0.05)
                    << "kind " << static_cast<int> (c.kind) << " " << c.freq << " Hz, Q " << c.q << ", "
                    << c.gain << " dB at " << rate << " Hz, w " << w;
        }
}

TEST (BandDesign, MatchedGainsAtDcFrequencyAndNyquist)
{
    // +12 dB bell at 1 kHz, 48 kHz: full gain at its frequency, 0 dB at both ends.
    const auto bell = design (FilterType::Bell, 48000.0, 1000.0f, 1.0f, 12.0f);
    EXPECT_NEAR (processedDb (bell, 2.0 * kPi * 1000.0 / 48000.0), 12.0, 0.01);
    EXPECT_NEAR (processedDb (bell, 0.0), 0.0, 0.01);
    EXPECT_NEAR (processedDb (bell, kPi), 0.0, 0.05);

    // No cramping: a 15 kHz bell at 48 kHz still reaches its gain.
    const auto high = design (FilterType::Bell, 48000.0, 15000.0f, 1.0f, 9.0f);
    EXPECT_NEAR (processedDb (high, 2.0 * kPi * 15000.0 / 48000.0), 9.0, 0.01);

    // Shelves: full gain on their side, half the gain at the frequency, 0 dB far away.
    const double w = 2.0 * kPi * 300.0 / 48000.0;
    // Nyquist is 80 times the shelf frequency, far enough for the analog shelf itself to be within
    // 0.01 dB of flat.
    const auto low = design (FilterType::LowShelf, 48000.0, 300.0f, 0.7f, 12.0f);
    EXPECT_NEAR (processedDb (low, 0.0), 12.0, 0.01);
    EXPECT_NEAR (processedDb (low, w), 6.0, 0.01);
    EXPECT_NEAR (processedDb (low, kPi), 0.0, 0.01);
    const auto highShelf = design (FilterType::HighShelf, 48000.0, 300.0f, 0.7f, 12.0f);
    EXPECT_NEAR (processedDb (highShelf, 0.0), 0.0, 0.01);
    EXPECT_NEAR (processedDb (highShelf, w), 6.0, 0.01);
    EXPECT_NEAR (processedDb (highShelf, kPi), 12.0, 0.01);
}

TEST (BandDesign, CutsOfTheMirrorCasesReachTheirTarget)
{
    // Cases the plain matched solve cannot reach: bell and low-shelf cuts, high-shelf boosts.
    struct Case
    {
        FilterType type;
        float freq, q, gain;
        // A bell reaches its whole gain at its frequency, a shelf half of it: 30 dB gives 15.
        double expectedAtFreq;
    };
    const Case cases[] = {
        {FilterType::Bell, 8000.0f, 1.0f, -30.0f, -30.0},
        {FilterType::Bell, 20500.0f, 12.0f, -30.0f, -30.0},
        {FilterType::HighShelf, 14900.0f, 0.7f, 30.0f, 15.0},
        {FilterType::LowShelf, 15233.0f, 0.87f, -30.0f, -15.0},
    };
    for (const auto& c : cases)
    {
        const auto cascade = design (c.type, 48000.0, c.freq, c.q, c.gain);
        EXPECT_NEAR (processedDb (cascade, 2.0 * kPi * static_cast<double> (c.freq) / 48000.0),
                     c.expectedAtFreq, 0.01)
            << c.freq << " Hz, Q " << c.q << ", " << c.gain << " dB";
    }
}

// About 1.66 million designs, too many to run a cosine through each, hence the gain from the
// coefficients.
TEST (BandDesign, MatchedSweepWorstErrorAgainstPrototype)
{
    // Every gain, Q and frequency up to 0.45 x rate: the magnitude at DC, w0 and Nyquist equals the
    // analog prototype's, evaluated from the coefficients.
    double worst = 0.0;
    std::string worstCase;
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (Matched kind : {Matched::Bell, Matched::LowShelf, Matched::HighShelf})
            for (int gi = -60; gi <= 60; ++gi)
                for (int qi = 0; qi <= 24; ++qi)
                    for (int fi = 0; fi <= 60; ++fi)
                    {
                        // Half-dB steps from -30 to +30 dB.
                        const float gain = 0.5f * static_cast<float> (gi);
                        // Q in equal ratios from 0.1 to 18, since 0.1 * 180 = 18 at the last step.
                        const float q = static_cast<float> (0.1 * std::pow (180.0, qi / 24.0));
                        const float freq =
                            static_cast<float> (20.0 * std::pow (0.45 * rate / 20.0, fi / 60.0));
                        const auto c = design (typeOf (kind), rate, freq, q, gain);
                        const double w0 =
                            std::min (2.0 * kPi * static_cast<double> (freq) / rate, 0.995 * kPi);
                        for (double w : {0.0, w0, kPi})
                        {
                            // One section is enough, as bells and shelves are designed as a single
                            // one.
                            const double err =
                                std::abs (toDb (response::cascadeMagnitude (c.sections, 1, w)) -
                                          prototypeDb (kind, rate, static_cast<double> (freq),
                                                      static_cast<double> (q), static_cast<double> (gain), w));
                            // Keeps only the worst case, so a failure prints one setting to
                            // reproduce instead of thousands of lines.
                            if (err > worst)
                            {
                                worst = err;
                                char text[160];
                                std::snprintf (text, sizeof text,
                                               "kind %d, %.1f dB, Q %.3f, %.1f Hz at %.0f Hz, w %.4f",
                                               static_cast<int> (kind), static_cast<double> (gain),
                                               static_cast<double> (q), static_cast<double> (freq), rate, w);
                                worstCase = text;
                            }
                        }
                    }
    std::printf ("worst matched design error %.3g dB (%s)\n", worst, worstCase.c_str());
    RecordProperty ("worstMatchedErrorDb", std::to_string (worst));
    // Much tighter than the 0.05 dB of the processed test, because no settling or fitting enters
    // the result.
    EXPECT_LT (worst, 0.001) << worstCase;
}

// At 0 dB the numerator must equal the denominator, so that poles and zeros cancel at every
// frequency.
TEST (BandDesign, ZeroGainBellIsUnity)
{
    for (double rate : kRates)
    {
        const Section s = EqBand::matchedBell (rate, 1000.0f, 1.0f, 0.0f);
        EXPECT_NEAR (s[0], 1.0, 1e-9);
        EXPECT_NEAR (s[1], s[4], 1e-9);
        EXPECT_NEAR (s[2], s[5], 1e-9);
    }
}

// Compared exactly: a value past a limit has to give the very same coefficients as the limit.
TEST (BandDesign, GainsAndFrequenciesAreLimited)
{
    const Section at72 = EqBand::matchedBell (48000.0, 1000.0f, 1.0f, 72.0f);
    const Section at90 = EqBand::matchedBell (48000.0, 1000.0f, 1.0f, 90.0f);
    const Section atMinus90 = EqBand::matchedShelf (48000.0, 1000.0f, 1.0f, -90.0f, false);
    const Section atMinus72 = EqBand::matchedShelf (48000.0, 1000.0f, 1.0f, -72.0f, false);
    // 23880 Hz is 0.995 of the 24 kHz Nyquist, the highest frequency a design uses. The last
    // argument picks the high shelf.
    const Section atLimit = EqBand::matchedShelf (48000.0, 23880.0f, 1.0f, 6.0f, true);
    const Section atNyquist = EqBand::matchedShelf (48000.0, 24000.0f, 1.0f, 6.0f, true);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (at72[i], at90[i]);
        EXPECT_EQ (atMinus72[i], atMinus90[i]);
        EXPECT_EQ (atLimit[i], atNyquist[i]);
    }
}

TEST (BandDesign, ButterworthCascadesFollowTheirSectionQs)
{
    // Section Q tables of 24 and 48 dB/oct, the last section scaled by the band's Q (here 2 x 0.7071).
    struct Case
    {
        FilterType type;
        int slope;
        std::vector<double> qs;
    };
    const Case cases[] = {
        {FilterType::LowCut, 0, {1.4142}},
        {FilterType::HighCut, 1, {0.5412, 1.3066 * 2.0}},
        {FilterType::LowCut, 3, {0.5098, 0.6013, 0.9000, 2.5629 * 2.0}},
    };
    for (double rate : kRates)
        for (const auto& c : cases)
        {
            const float fc = 20.0f;
            const auto cascade = design (c.type, rate, fc, 1.4142f, 0.0f, c.slope);
            ASSERT_EQ (cascade.count, static_cast<int> (c.qs.size()));
            // The cuts are bilinear designs, so frequencies are compared after the tan() warping.
            // Dividing by K makes x = 1 at the cutoff.
            const double K = std::tan (kPi * static_cast<double> (fc) / rate);
            for (double ratio : {0.5, 1.0, 2.0})
            {
                const double w = 2.0 * kPi * static_cast<double> (fc) * ratio / rate;
                const double x = std::tan (w / 2.0) / K;
                double expected = 1.0;
                // Sections in series multiply their squared magnitudes.
                for (double Q : c.qs)
                    expected *= c.type == FilterType::LowCut ? highPassSq (x, Q) : lowPassSq (x, Q);
                EXPECT_NEAR (processedDb (cascade, w), 10.0 * std::log10 (expected), 0.05)
                    << "slope " << c.slope << " at " << rate << " Hz, ratio " << ratio;
            }
        }
}

TEST (BandDesign, CutSlopesAndQLimits)
{
    const double rate = 48000.0;
    const double octaveBelow = 2.0 * kPi * 500.0 / rate;
    // Four sections of 12 dB per octave each; a Q of 0.7071 leaves the Butterworth response
    // unscaled.
    EXPECT_NEAR (processedDb (design (FilterType::LowCut, rate, 1000.0f, 0.7071f, 0.0f, 3), octaveBelow),
                 -48.0, 0.5);
    EXPECT_NEAR (
        processedDb (design (FilterType::LowCut, rate, 1000.0f, 0.7071f, 0.0f, 0), 2.0 * kPi * 1000.0 / rate),
        -3.01, 0.01);

    // Brickwall is the 96 dB/oct cascade; band Q is limited to 0.3 ... 4 times Butterworth.
    const auto steep = design (FilterType::HighCut, rate, 1000.0f, 1.0f, 0.0f, 5);
    const auto brick = design (FilterType::HighCut, rate, 1000.0f, 1.0f, 0.0f, 6);
    ASSERT_EQ (brick.count, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (steep.sections[i], brick.sections[i]);
    const auto low = design (FilterType::LowCut, rate, 1000.0f, 0.1f, 0.0f, 0);
    const auto lowLimit = design (FilterType::LowCut, rate, 1000.0f, 0.7071f * 0.3f, 0.0f, 0);
    const auto high = design (FilterType::LowCut, rate, 1000.0f, 18.0f, 0.0f, 0);
    const auto highLimit = design (FilterType::LowCut, rate, 1000.0f, 0.7071f * 4.0f, 0.0f, 0);
    // Q 0.1 is 0.14 times Butterworth and 18 is 25 times, so both are held at a limit. The
    // tolerance covers rounding in the float products.
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_NEAR (low.sections[0][i], lowLimit.sections[0][i], 1e-6);
        EXPECT_NEAR (high.sections[0][i], highLimit.sections[0][i], 1e-6);
    }
}

TEST (BandDesign, NotchBandPassAndTilt)
{
    for (double rate : kRates)
    {
        const double w = 2.0 * kPi * 20.0 / rate;
        EXPECT_NEAR (processedDb (design (FilterType::BandPass, rate, 20.0f, 4.0f, 0.0f), w), 0.0, 0.05)
            << rate;
        // The ideal gain is zero, minus infinity in dB, so only an upper bound can be tested.
        EXPECT_LT (processedDb (design (FilterType::Notch, rate, 20.0f, 4.0f, 0.0f), w), -60.0) << rate;
        // Half the way up an octave from the centre, against the bilinear formula.
        const double wOff = 2.0 * w, x = std::tan (wOff / 2.0) / std::tan (w / 2.0);
        // x is close to 2 here: 0.25 / (9 + 0.25) = 0.027, about -15.7 dB.
        const double bpSq = std::pow (x / 4.0, 2.0) / (std::pow (1.0 - x * x, 2.0) + std::pow (x / 4.0, 2.0));
        EXPECT_NEAR (processedDb (design (FilterType::BandPass, rate, 20.0f, 4.0f, 0.0f), wOff),
                     10.0 * std::log10 (bpSq), 0.05);
        // Notch and band-pass share a denominator and their squared magnitudes add up to 1.
        EXPECT_NEAR (processedDb (design (FilterType::Notch, rate, 20.0f, 4.0f, 0.0f), wOff),
                     10.0 * std::log10 (1.0 - bpSq), 0.05);
    }

    const auto tilt = design (FilterType::Tilt, 48000.0, 1000.0f, 5.0f, 6.0f);
    ASSERT_EQ (tilt.count, 2);
    // The 6 dB is split into a low shelf of +3 and a high shelf of -3, and the band's Q of 5 is
    // ignored. At the centre their halves, +1.5 and -1.5, cancel.
    EXPECT_EQ (tilt.sections[0], EqBand::matchedShelf (48000.0, 1000.0f, 0.707f, 3.0f, false));
    EXPECT_EQ (tilt.sections[1], EqBand::matchedShelf (48000.0, 1000.0f, 0.707f, -3.0f, true));
    EXPECT_NEAR (processedDb (tilt, 0.0), 3.0, 0.01);
    EXPECT_NEAR (processedDb (tilt, kPi), -3.0, 0.05);
    EXPECT_NEAR (processedDb (tilt, 2.0 * kPi * 1000.0 / 48000.0), 0.0, 0.05);
}

TEST (BandDesign, OutOfRangeTypeAndSlopeAreSafe)
{
    const auto bell = design (FilterType::Bell, 48000.0, 1000.0f, 1.0f, 6.0f);
    const auto unknown = design (static_cast<FilterType> (11), 48000.0, 1000.0f, 1.0f, 6.0f);
    EXPECT_EQ (unknown.count, 1);
    // An unknown type falls back to the bell.
    EXPECT_EQ (unknown.sections[0], bell.sections[0]);
    // Slopes are clamped to the nearest end: 42 gives the eight sections of the brickwall, -3 the
    // single section of slope 0.
    EXPECT_EQ (design (FilterType::LowCut, 48000.0, 1000.0f, 1.0f, 0.0f, 42).count, 8);
    EXPECT_EQ (design (FilterType::LowCut, 48000.0, 1000.0f, 1.0f, 0.0f, -3).count, 1);
}
