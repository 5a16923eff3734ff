/*
 * Feeds synthetic sketches to CurveFit::fit and checks the bands it returns. A level function in
 * dB becomes a trace of one pixel height per board column, the fit turns that trace into bands,
 * and the bands' summed levels are then measured against the same trace. The fit and the
 * measurement must share one response context, or they would judge the bands by different filters.
 * The last test checks fittedLevels against the transfer function of the filter sections, because
 * the residuals of the other tests rest on it.
 */
#include "ui/canvas/CanvasGeometry.h"
#include "ui/canvas/CurveFit.h"

#include "engine/BandParameters.h"
#include "engine/EqBand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

using vellumbrix::FilterType;
using vellumbrix::ui::CurveFit;
using vellumbrix::ui::FittedBand;

namespace
{
// Heights run from +range at y = 0 to -range at y = height, so 0 dB lies at y = 286 and one dB is
// about 11.9 px.
constexpr float width = 1300.0f, height = 572.0f, range = 24.0f;

// A stroke across every column of the board, at the level `level(f)`.
std::vector<float> traceOf (const std::function<double (double)>& level)
{
    std::vector<float> trace ((size_t) width);
    for (size_t x = 0; x < trace.size(); ++x)
    {
        // Column x stands at x / width, so the last of the 1300 columns is at 1299 / 1300, just
        // short of the right edge.
        const double f = vellumbrix::ui::geometry::freqAt (std::clamp ((double) x / (double) width, 0.0, 1.0));
        trace[x] = vellumbrix::ui::geometry::gainToY ((float) level (f), range, height);
    }
    return trace;
}

double octavesFrom (double f, double ref) { return std::log2 (f / ref); }

// A peak of 6 dB at 1 kHz whose sides are straight per octave: 3 dB at 1414 Hz, 0 from 2 kHz up
// and from 500 Hz down.
const std::function<double (double)> triangle = [] (double f) {
    const double x = octavesFrom (f, 1000.0);
    return std::abs (x) >= 1.0 ? 0.0 : 6.0 * (1.0 - std::abs (x));
};
// Three smooth shapes in one sketch: a hill of 5 dB at 1 kHz, a dip of 4 dB at 150 Hz, and a step
// that has risen 1.5 dB at 6 kHz and tends to 3 dB above.
const std::function<double (double)> landscape = [] (double f) {
    const double x = octavesFrom (f, 1000.0), y = octavesFrom (f, 150.0), z = octavesFrom (f, 6000.0);
    return 5.0 * std::exp (-x * x / 0.5) - 4.0 * std::exp (-y * y / 0.32) + 3.0 / (1.0 + std::exp (-3.0 * z));
};
// Flat, then 6 dB over one octave, then flat again. The two corners, at 4 and 8 kHz, are what
// smooth filters can follow least exactly.
const std::function<double (double)> ramp = [] (double f) {
    return f <= 4000.0 ? 0.0 : (f >= 8000.0 ? 6.0 : 6.0 * octavesFrom (f, 4000.0));
};

CurveFit::ResponseContext context (double rate, bool linear = false, bool propQ = false)
{
    CurveFit::ResponseContext c;
    c.rate = rate;
    // The host rate stays fixed while c.rate varies, so context (96000.0) stands for evaluation at
    // twice the host's rate.
    c.hostRate = 48000.0;
    c.taps = 2048;
    c.linearPhase = linear;
    c.proportionalQ = propQ;
    return c;
}

// Both values are in dB, and max is the largest absolute error, whatever its sign.
struct Residual
{
    double rms = 0.0, max = 0.0;
};

// The fitted bands' summed level against the sketched level, at the grid frequencies the sketch covers. A
// point drawn on the floor of the board is met by any level at or below the floor.
Residual residualOf (const CurveFit::Result& fit, const std::vector<float>& trace, const CurveFit::ResponseContext& c)
{
    // sum must start at zero because the bands accumulate in it; level is scratch, refilled for
    // each band. The trace needs a value in every column read here, since one NaN would make the
    // rms NaN.
    std::array<float, CurveFit::kGridSize> f {}, sum {}, level {};
    for (int k = 0; k < CurveFit::kGridSize; ++k)
        f[(size_t) k] = CurveFit::gridFrequency (k);
    // Filters in series multiply their magnitudes, so their dB levels add. With no bands the sum
    // stays 0 dB, and the residual is that of a flat curve.
    for (const auto& band : fit.bands)
    {
        CurveFit::fittedLevels (band, c, f.data(), level.data(), CurveFit::kGridSize);
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += level[k];
    }
    Residual r;
    for (size_t k = 0; k < sum.size(); ++k)
    {
        // The way back from frequency to column. Rounding at the right edge can give 1300, one
        // past the end, so the next line limits the index to 1299.
        const auto col = (size_t) std::lround (width * vellumbrix::ui::geometry::xNorm ((double) f[k]));
        const auto y = (double) trace[std::min (col, trace.size() - 1)];
        // Turns a pixel height back into dB: y = 143 gives 24 - 48 * 143 / 572 = 12 dB.
        const double sketched = (double) range - 2.0 * (double) range * y / (double) height;
        // The last 2 px count as floor, which is every sketched level of about -23.8 dB or lower.
        const bool floor = y >= (double) height - 2.0;
        // On the floor only an excess counts: a sum of -40 dB against a sketched -24 dB is no
        // error, a sum of -20 dB is an error of 4 dB.
        const double e = floor ? std::max (0.0, (double) sum[k] - sketched) : (double) sum[k] - sketched;
        r.rms += e * e;
        r.max = std::max (r.max, std::abs (e));
    }
    // Up to here r.rms holds the sum of the squares.
    r.rms = std::sqrt (r.rms / (double) sum.size());
    return r;
}

CurveFit::Result fitAlone (const std::vector<float>& trace, const CurveFit::ResponseContext& c)
{
    // The sketch holds a pointer to the trace, which therefore has to live through the call. No
    // existing bands are passed, so the result depends on the sketch and the context alone.
    return CurveFit::fit ({&trace, width, height, range}, {}, {}, c);
}
} // namespace

TEST (CurveFit, FollowsTheSketchWithinHalfADecibel)
{
    struct Case
    {
        const char* name;
        const std::function<double (double)>* level;
        CurveFit::ResponseContext response;
    };
    const Case cases[] = {
        {"triangle", &triangle, context (96000.0)},
        {"landscape", &landscape, context (96000.0)},
        {"ramp", &ramp, context (96000.0)},
        {"landscape, linear phase", &landscape, context (96000.0, true)},
        {"landscape, proportional Q", &landscape, context (96000.0, false, true)},
    };
    for (const auto& c : cases)
    {
        const auto trace = traceOf (*c.level);
        const auto fit = fitAlone (trace, c.response);
        // Without a region there is no fit to measure, so the test stops here, and the cases after
        // it do not run.
        ASSERT_TRUE (fit.region) << c.name;
        const auto r = residualOf (fit, trace, c.response);
        EXPECT_LE (r.rms, 0.5) << c.name;
        EXPECT_LE (r.max, 1.0) << c.name;
    }
}

TEST (CurveFit, RampBellDependsOnTheEvaluationRate)
{
    // The two expected Q values lie 0.16 apart, eight times the tolerance, so a fit that ignored
    // the rate would fail at one of them.
    for (const auto& [rate, q] : {std::pair {96000.0, 2.44f}, {48000.0, 2.60f}})
    {
        const auto fit = fitAlone (traceOf (ramp), context (rate));
        // Points into fit.bands and so is valid only while fit lives. If several bells match, the
        // last one is taken.
        const FittedBand* bell = nullptr;
        for (const auto& b : fit.bands)
            if (b.type == (int) FilterType::Bell && std::abs (b.frequency - 3900.0f) < 200.0f)
                bell = &b;
        ASSERT_NE (bell, nullptr) << rate;
        EXPECT_NEAR (bell->q, q, 0.02f) << rate;
    }
}

TEST (CurveFit, RegionRuleDecidesWhatIsReplaced)
{
    // A sketch from 500 Hz to 2 kHz: bands inside go, the others and every tilt stay.
    std::vector<float> trace ((size_t) width, std::nanf (""));
    // Columns outside from..to keep their NaN, which marks them as not drawn.
    const auto from = (size_t) (width * vellumbrix::ui::geometry::xNorm (500.0));
    const auto to = (size_t) (width * vellumbrix::ui::geometry::xNorm (2000.0));
    for (size_t x = from; x <= to; ++x)
        trace[x] = height / 2.0f;

    std::array<CurveFit::ExistingBand, 24> bands {};
    const std::pair<FilterType, float> board[] = {
        {FilterType::Bell, 1000.0f},  {FilterType::Bell, 100.0f},     {FilterType::Tilt, 1000.0f},
        {FilterType::LowCut, 300.0f}, {FilterType::LowCut, 800.0f},   {FilterType::HighShelf, 5000.0f},
        {FilterType::Notch, 1500.0f}, {FilterType::HighCut, 1000.0f},
    };
    // The second flag marks a band as bypassed; only band 0 has it, to show that bypassing does
    // not protect a band.
    for (size_t b = 0; b < std::size (board); ++b)
        bands[b] = {true, b == 0, (int) board[b].first, board[b].second};
    // Its frequency is inside the sketch, but its first flag is false: the band is off and must
    // not be listed.
    bands[8] = {false, false, (int) FilterType::Bell, 1000.0f};

    const auto fit = CurveFit::fit ({&trace, width, height, range}, bands, {}, context (96000.0));
    ASSERT_TRUE (fit.region);
    // The comparison also fixes the ascending order of the indices. Band 2 shares its 1 kHz with
    // band 0 and stays only because it is a tilt.
    EXPECT_EQ (fit.inside, (std::vector<int> {0, 4, 6, 7})) << "bypassed inside bands go too; off ones are not touched";
    EXPECT_TRUE (fit.bands.empty()) << "a flat sketch adds nothing";
}

TEST (CurveFit, ShortOrEmptySketchesApplyNothing)
{
    std::vector<float> trace ((size_t) width, std::nanf (""));
    EXPECT_FALSE (fitAlone (trace, context (96000.0)).region);
    for (size_t x = 600; x < 640; ++x) // 40 px: fewer than 8 grid steps
        trace[x] = 100.0f;
    EXPECT_FALSE (fitAlone (trace, context (96000.0)).region);
    for (size_t x = 600; x < 650; ++x) // 50 px: a region
        trace[x] = 100.0f;
    EXPECT_TRUE (fitAlone (trace, context (96000.0)).region);
}

TEST (CurveFit, IsolatedPeakGivesItsHalfHeightQ)
{
    // +6 dB at 1 kHz falling to 0 one sixth of an octave either side: half height a third of an octave
    // wide. Without smoothing the rule gives f / (f(b) − f(a)); the smoothing lowers and widens the peak.
    const auto trace = traceOf ([] (double f) { return std::max (0.0, 6.0 * (1.0 - 3.0 * std::abs (octavesFrom (f, 1000.0)))); });
    // By the formula the level is 3 dB a sixth of an octave either side, at 891 and 1122 Hz, so
    // the unsmoothed rule would give 1000 / 231.6 = 4.32. The expected 3.92 and 5.5 dB include the
    // smoothing.
    for (const bool propQ : {false, true})
    {
        const auto fit = fitAlone (trace, context (96000.0, false, propQ));
        ASSERT_FALSE (fit.bands.empty());
        const auto& bell = fit.bands.front();
        EXPECT_EQ (bell.type, (int) FilterType::Bell);
        EXPECT_NEAR (bell.frequency, 1000.0f, 40.0f);
        EXPECT_NEAR (bell.gain, 5.5f, 0.1f);
        // With proportional Q the written value is 3.92 / 0.71 = 5.52.
        EXPECT_NEAR (bell.q, propQ ? 3.92f / 0.71f : 3.92f, 0.05f) << "the written Q is divided by the factor";
    }
}

TEST (CurveFit, SketchesToTheFloorAreMetByAnyLevelBelowIt)
{
    // The floor below 50 Hz rising to 0 dB at 100 Hz, and 0 dB to 8 kHz falling to the floor at 16 kHz.
    constexpr double floorDb = (double) range;
    // Both slopes are 24 dB per octave: the first sketch is at -12 dB at 70.7 Hz, the second at
    // 11.3 kHz.
    const std::function<double (double)> sketches[] = {
        [] (double f) { return f <= 50.0 ? -floorDb : (f >= 100.0 ? 0.0 : -floorDb * (1.0 - octavesFrom (f, 50.0))); },
        [] (double f) { return f <= 8000.0 ? 0.0 : (f >= 16000.0 ? -floorDb : -floorDb * octavesFrom (f, 8000.0)); },
    };
    for (double rate : {96000.0, 48000.0})
        for (size_t s = 0; s < std::size (sketches); ++s)
        {
            const auto trace = traceOf (sketches[s]);
            const auto response = context (rate);
            const auto fit = fitAlone (trace, response);
            ASSERT_FALSE (fit.bands.empty());
            // The cut has to come first in the list, ahead of the bells that correct it.
            EXPECT_EQ (fit.bands.front().type, (int) (s == 0 ? FilterType::LowCut : FilterType::HighCut));
            // At 48 kHz the high sketch's steep fall right below the output limit is the hardest: about 1 dB.
            EXPECT_LE (residualOf (fit, trace, response).max, rate == 48000.0 && s == 1 ? 1.05 : 1.0)
                << "sketch " << s << " at " << rate;
            if (rate == 96000.0)
            {
                EXPECT_EQ (fit.bands.size(), 4u) << "the cut and three bells";
                // The loop covers the cut as well as the bells. The bound is one-sided: it limits
                // boosts, not how far a bell may go down.
                for (const auto& b : fit.bands)
                    EXPECT_LE (b.gain, 4.0f) << "sketch " << s << ": bell at " << b.frequency;
            }
        }
}

TEST (CurveFit, LevelsOfNarrowLowBandsHoldAtHighRates)
{
    // The fit weighs every band by these levels: a narrow bell at 20 Hz, evaluated at four times 96 kHz,
    // must read what its sections do, or the fit stacks bells there that cancel nothing.
    const FittedBand bands[] = {
        {(int) FilterType::Bell, 20.0f, -1.93f, 5.8f},       {(int) FilterType::Bell, 21.0f, 6.0f, 12.0f},
        {(int) FilterType::Bell, 1000.0f, 6.0f, 1.0f},       {(int) FilterType::Bell, 15000.0f, -6.0f, 2.0f},
        {(int) FilterType::LowShelf, 30.0f, -18.0f, 0.707f}, {(int) FilterType::LowCut, 40.0f, 0.0f, 0.707f},
    };
    // Dense around the narrow low bells, and kept below 24 kHz, half of the lowest rate tested.
    const float at[] = {20.0f, 20.5f, 21.0f, 25.0f, 40.0f, 100.0f, 1000.0f, 10000.0f, 20000.0f};
    for (const double rate : {48000.0, 96000.0, 192000.0, 384000.0})
        for (const auto& band : bands)
        {
            vellumbrix::Section sections[vellumbrix::EqBand::kMaxSections];
            // A bell is a single section; for the other types buildCascade overwrites n with its
            // own count.
            int n = 1;
            if (band.type == (int) FilterType::Bell)
                sections[0] = vellumbrix::EqBand::matchedBell (rate, band.frequency, band.q, band.gain);
            else
                vellumbrix::EqBand::buildCascade ((FilterType) band.type, rate, band.frequency, band.q,
                                                  band.gain, 1, sections, n);
            float levels[std::size (at)];
            CurveFit::fittedLevels (band, context (rate), at, levels, (int) std::size (at));
            for (size_t i = 0; i < std::size (at); ++i)
            {
                // At 20 Hz and 384 kHz the cosine of w differs from 1 by only 5.4e-8, less than
                // one float step, so the reference is computed in double.
                const double w = 2.0 * 3.14159265358979323846 * (double) at[i] / rate;
                const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
                std::complex<double> h = 1.0;
                // Entries 0 to 2 are the numerator and 4 and 5 the denominator, whose leading
                // coefficient is taken as 1; entry 3 is not read.
                for (int k = 0; k < n; ++k)
                    h *= (sections[k][0] + sections[k][1] * z1 + sections[k][2] * z2) /
                         (1.0 + sections[k][4] * z1 + sections[k][5] * z2);
                EXPECT_NEAR ((double) levels[i], 20.0 * std::log10 (std::abs (h)), 0.01)
                    << "type " << band.type << " at " << band.frequency << " Hz, rate " << rate << ", "
                    << at[i] << " Hz";
            }
        }
}
