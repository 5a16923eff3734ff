/*
 * Fits bands to a drawn curve by repeated subtraction. Grid::target starts as the sketch in dB and
 * turns into a residual: each chosen band has its level subtracted, and the next choice reads what
 * is left. The order in fit therefore matters: sample, bridge holes, take off the bands that stay,
 * smooth, place edge bands, place bells, refine. fittedLevels supplies both the levels subtracted
 * and those by which a cut is weighed against a shelf, so a change to it moves every later choice.
 */
#include "ui/canvas/CurveFit.h"
#include "ui/canvas/CascadeResponse.h"

#include "engine/BandParameters.h"
#include "engine/EqBand.h"
#include "engine/LinearPhaseEngine.h"

#include <algorithm>
#include <cmath>

namespace vellumbrix::ui
{
namespace
{
constexpr int N = CurveFit::kGridSize;
constexpr float edgeQ = 0.707f;

// Zero, negative and NaN magnitudes all fail the comparison and give -100 dB, so no infinity
// reaches the residual.
float levelDb (double magnitude)
{
    return magnitude > 0.0 ? std::max ((float) (20.0 * std::log10 (magnitude)), -100.0f) : -100.0f;
}

// The factor on a bell's Q is 0.55 at 0 dB, 0.775 at 7.5 dB and 1 from 15 dB up, alike for boost
// and cut. In minimum phase fittedLevels multiplies by it what fit has divided by it, so the two
// must keep using the same curve.
float proportionalFactor (float gainDb) { return std::min (std::abs (gainDb), 15.0f) * 0.45f / 15.0f + 0.55f; }

// The sketch on the grid: what was drawn, which points carry it, and which lie on the floor of the board.
struct Grid
{
    std::array<float, N> f {}, target {};
    std::array<bool, N> valid {}, floor {};

    // A point drawn on the floor asks for "this low or lower": once the bands are below it, it is met.
    void meetFloor()
    {
        // With a floor point at -24 dB and a band reaching -40 dB there, the subtraction leaves
        // +16 dB; without this reset a bell would be spent on lifting it.
        for (int k = 0; k < N; ++k)
            if (floor[k] && target[k] > 0.0f)
                target[k] = 0.0f;
    }
};

// Returns false when no grid point falls on a drawn column; points without one stay invalid and
// their target must not be read.
bool sample (const CurveFit::Sketch& sketch, Grid& grid)
{
    const auto& trace = *sketch.trace;
    const float h = std::max (sketch.height, 1.0f), range = sketch.range;
    bool any = false;
    for (int k = 0; k < N; ++k)
    {
        const float f = grid.f[k];
        // Position on a logarithmic axis from 20 Hz (0) to 40 kHz (1), the same span as
        // gridFrequency.
        const double x = f < 20.0f ? 0.0 : std::log10 ((double) std::min (f, 40000.0f) / 20.0) / std::log10 (2000.0);
        // The top grid point maps to column `width` itself, so it is read only if the trace has
        // more than `width` entries; the bounds check below skips it otherwise.
        const long col = std::lround ((double) sketch.width * x);
        if (col < 0 || col >= (long) trace.size() || std::isnan (trace[(size_t) col]))
            continue;
        const float y = trace[(size_t) col];
        // The top edge is +range, the middle 0 dB and the bottom -range: at range 24 and height
        // 400, y = 100 gives 24 - 48 × 100 / 400 = 12 dB.
        grid.target[k] = range - 2.0f * range * y / h;
        grid.valid[k] = true;
        grid.floor[k] = y >= sketch.height - 2.0f;
        any = true;
    }
    return any;
}

// Holes of up to seven grid points between drawn points are bridged by a straight line.
void fillGaps (Grid& grid)
{
    int previous = -1;
    for (int k = 0; k < N; ++k)
    {
        if (!grid.valid[k])
            continue;
        // Drawn points 10 and 14 leave a gap of 3, filled at t = 0.25, 0.5 and 0.75. Longer holes
        // stay invalid, and nothing is bridged before the first drawn point or after the last.
        const int gap = k - previous - 1;
        if (previous >= 0 && gap >= 1 && gap <= 7)
            for (int i = previous + 1; i < k; ++i)
            {
                const float t = (float) (i - previous) / (float) (k - previous);
                grid.target[i] = grid.target[previous] + (grid.target[k] - grid.target[previous]) * t;
                grid.valid[i] = true;
                // A bridged point counts as floor only between two floor points; a line that rises
                // from the floor is an ordinary target.
                grid.floor[i] = grid.floor[previous] && grid.floor[k];
            }
        previous = k;
    }
}

// Weighted mean over five points (1, 2, 3, 2, 1, summing to 9). Results go to a copy, so no point
// is averaged from neighbours already smoothed.
void smooth (Grid& grid, int first, int last)
{
    auto t = grid.target;
    // The limits keep k - 2 and k + 2 inside the grid whatever region is passed in.
    for (int k = std::max (first, 2); k <= std::min (last, N - 3); ++k)
    {
        bool all = true;
        for (int i = k - 2; i <= k + 2; ++i)
            all = all && grid.valid[i];
        // Next to a hole or an end of the sketch the point keeps its value, since an invalid
        // neighbour has no drawn level to average.
        if (all)
            t[k] = (grid.target[k - 2] + 2.0f * grid.target[k - 1] + 3.0f * grid.target[k] + 2.0f * grid.target[k + 1]
                    + grid.target[k + 2])
                   / 9.0f;
    }
    grid.target = t;
}

float meanOfValid (const Grid& grid, int from, int to)
{
    double sum = 0.0;
    int count = 0;
    for (int k = from; k <= to; ++k)
        if (grid.valid[k])
            sum += (double) grid.target[k], ++count;
    // With no valid point the mean is 0 dB, which addEdgeBand treats as no edge band needed.
    return count > 0 ? (float) (sum / count) : 0.0f;
}
} // namespace

float CurveFit::gridFrequency (int k) { return (float) (20.0 * std::pow (2000.0, (double) k / (N - 1))); }

bool CurveFit::staysOutside (int type, float frequency, float lowHz, float highHz)
{
    using vellumbrix::FilterType;
    // The clamp keeps an out-of-range type from reaching the switch as an unknown value. Cuts and
    // shelves sitting exactly on their end of the region stay, while a bell, notch or band pass
    // exactly on an end is replaced.
    switch ((FilterType) std::clamp (type, 0, 7))
    {
        case FilterType::LowCut:
        case FilterType::LowShelf: return frequency <= lowHz;
        case FilterType::HighShelf:
        case FilterType::HighCut: return frequency >= highHz;
        case FilterType::Tilt: return true;
        case FilterType::Bell:
        case FilterType::Notch:
        case FilterType::BandPass: return frequency < lowHz || frequency > highHz;
    }
    return false;
}

void CurveFit::fittedLevels (const FittedBand& band, const ResponseContext& response, const float* frequencies,
                             float* out, int count)
{
    using vellumbrix::FilterType;
    const auto type = (FilterType) std::clamp (band.type, 0, 7);
    // The linear-phase levels come from the FIR engine itself, with kernel rate and length taken
    // from the context. It receives the plain Q and the proportional-Q flag, so the factor is not
    // applied here as well.
    if (response.linearPhase)
    {
        vellumbrix::BandParameters p;
        p.type = type;
        p.freq = band.frequency;
        p.gain = band.gain;
        p.q = band.q;
        p.slope = 1;
        p.proportionalQ = response.proportionalQ;
        std::vector<double> f (frequencies, frequencies + count), magnitude ((size_t) count);
        vellumbrix::LinearPhaseEngine::firBandMagnitudes (p, f.data(), magnitude.data(), count, response.hostRate,
                                                          response.taps);
        for (int i = 0; i < count; ++i)
            out[i] = levelDb (magnitude[(size_t) i]);
        return;
    }

    const double fs = response.rate > 0.0 ? response.rate : 96000.0;
    // The frequency is held to 45 % of the rate and to 40 kHz: at 48 kHz the limit is 21.6 kHz, at
    // 96 kHz it is 40 kHz.
    const float fd = std::clamp (band.frequency, 20.0f, (float) std::min (0.45 * fs, 40000.0));
    vellumbrix::Section sections[vellumbrix::EqBand::kMaxSections];
    int n = 0;
    if (type == FilterType::Bell)
    {
        const float k = response.proportionalQ ? proportionalFactor (band.gain) : 1.0f;
        // Only bells take the gain-dependent factor, and the clamp comes after it, so it bounds
        // the Q the section is really built with.
        sections[0] = vellumbrix::EqBand::matchedBell (fs, fd, std::clamp (band.q * k, 0.1f, 18.0f), band.gain);
        n = 1;
    }
    else
    {
        vellumbrix::EqBand::buildCascade (type, fs, fd, std::clamp (band.q, 0.1f, 18.0f), band.gain, 1, sections, n);
    }

    cascadeLevelsDb (sections, n, fs, frequencies, out, (size_t) count);
}

CurveFit::Result CurveFit::fit (const Sketch& sketch, const std::array<ExistingBand, 24>& bands,
                                const ExistingLevels& levelOfExisting, const ResponseContext& response)
{
    Result result;
    if (sketch.trace == nullptr)
        return result;

    Grid grid;
    for (int k = 0; k < N; ++k)
        grid.f[k] = gridFrequency (k);
    if (!sample (sketch, grid))
        return result;
    fillGaps (grid);

    int first = -1, last = -1;
    for (int k = 0; k < N; ++k)
        if (grid.valid[k])
            last = k, first = first < 0 ? k : first;
    // Fewer than nine grid points from end to end, about 0.37 octave, is too little to fit; region
    // is still false, so the caller applies nothing.
    if (first < 0 || last - first < 8)
        return result;

    result.region = true;
    result.lowHz = grid.f[first];
    result.highHz = grid.f[last];

    // What the bands that stay already do, within ±6 dB, is no longer asked of the fit.
    std::array<float, N> levels {};
    for (int b = 0; b < (int) bands.size(); ++b)
    {
        const auto& band = bands[(size_t) b];
        if (!band.on)
            continue;
        if (!staysOutside (band.type, band.frequency, result.lowHz, result.highHz))
        {
            // Listed before the bypass test, so a bypassed band inside the region is replaced too;
            // one that is off is left out altogether.
            result.inside.push_back (b);
            continue;
        }
        if (band.bypassed || !levelOfExisting)
            continue;
        levelOfExisting (b, grid.f.data(), levels.data(), N);
        for (int k = first; k <= last; ++k)
            if (grid.valid[k])
                grid.target[k] -= std::clamp (levels[k], -6.0f, 6.0f);
    }

    smooth (grid, first, last);

    auto subtract = [&] (const FittedBand& band) {
        // `levels` is scratch shared with missLeftBy, so the band is evaluated afresh here rather
        // than reusing what the last comparison left.
        fittedLevels (band, response, grid.f.data(), levels.data(), N);
        for (int k = 0; k < N; ++k)
            grid.target[k] -= levels[k];
        grid.meetFloor();
    };
    auto firstValidFrom = [&] (int k, auto&& accept) {
        for (; k <= last; ++k)
            if (grid.valid[k] && accept (grid.target[k]))
                return k;
        return last;
    };
    auto stepDownFromLast = [&] (auto&& keepStepping) {
        int i = last;
        while (i > first && (!grid.valid[i] || keepStepping (grid.target[i])))
            --i;
        return i;
    };

    // An edge the sketch pulls far down is a cut only when a cut follows it better than a shelf: a sketch
    // that levels off above the floor would have the cut fall on below it, and the bells would then cancel
    // that fall with giant gains that nobody drew.
    auto missLeftBy = [&] (const FittedBand& band)
    {
        fittedLevels (band, response, grid.f.data(), levels.data(), N);
        double sum = 0.0;
        for (int k = first; k <= last; ++k)
            if (grid.valid[k])
            {
                const double miss = (double) (grid.target[k] - levels[k]);
                // On the floor only a band that stays above the target counts as a miss; one that
                // goes lower is free, which lets a steep cut win there.
                const double e = grid.floor[k] ? std::min (miss, 0.0) : miss;
                sum += e * e;
            }
        return sum;
    };
    auto addEdgeBand = [&] (float m, const FittedBand& cut, const FittedBand& shelf)
    {
        // Below -14 dB both candidates are tried and a tie goes to the cut. From there a shelf
        // serves any mean beyond ±1.5 dB, and a smaller one adds nothing.
        if (m < -14.0f)
            result.bands.push_back (missLeftBy (shelf) < missLeftBy (cut) ? shelf : cut);
        else if (std::abs (m) > 1.5f)
            result.bands.push_back (shelf);
        else
            return;
        subtract (result.bands.back());
    };

    // The low edge is handled only if the sketch starts within the first 13 grid points, up to
    // about 29 Hz. The cut goes where the target first reaches -6 dB, the shelf where it first
    // falls to half the mean: for -10 dB, at 5 dB or less.
    if (first <= 12)
    {
        const float m = meanOfValid (grid, first, std::min (first + 12, last));
        addEdgeBand (
            m,
            {(int) vellumbrix::FilterType::LowCut,
             grid.f[firstValidFrom (first, [] (float t) { return t >= -6.0f; })], 0.0f, edgeQ},
            {(int) vellumbrix::FilterType::LowShelf,
             grid.f[firstValidFrom (first, [m] (float t) { return std::abs (t) <= std::abs (m) / 2.0f; })],
             std::clamp (m, -30.0f, 30.0f), edgeQ});
    }

    // Mirror of the low edge, for sketches reaching about 27.3 kHz or more. It reads the residual,
    // so what the low band already does up here is not asked for twice.
    if (last >= N - 13)
    {
        const float m = meanOfValid (grid, std::max (last - 12, first), last);
        addEdgeBand (m,
                     {(int) vellumbrix::FilterType::HighCut,
                      grid.f[stepDownFromLast ([] (float t) { return t < -6.0f; })], 0.0f, edgeQ},
                     {(int) vellumbrix::FilterType::HighShelf,
                      grid.f[stepDownFromLast ([m] (float t) { return std::abs (t) > std::abs (m) / 2.0f; })],
                      std::clamp (m, -30.0f, 30.0f), edgeQ});
    }

    const size_t firstBell = result.bands.size();
    for (int round = 0; round < 10; ++round)
    {
        int p = -1;
        for (int k = first; k <= last; ++k)
            if (grid.valid[k] && (p < 0 || std::abs (grid.target[k]) > std::abs (grid.target[p])))
                p = k;
        // Once the largest deviation is under 0.75 dB no further bell is worth a band.
        if (p < 0 || std::abs (grid.target[p]) < 0.75f)
            break;

        // The span where the residual stays above half its peak sets the Q; a hole or an end of
        // the region stops the search.
        const float half = std::abs (grid.target[p]) / 2.0f;
        int a = p, b = p;
        while (a > first && grid.valid[a - 1] && std::abs (grid.target[a - 1]) > half)
            --a;
        while (b < last && grid.valid[b + 1] && std::abs (grid.target[b + 1]) > half)
            ++b;

        const float gain = std::clamp (grid.target[p], -30.0f, 30.0f);
        const float v = response.proportionalQ ? proportionalFactor (gain) : 1.0f;
        // For an 8 dB peak at 1000 Hz that stays above 4 dB from 800 to 1250 Hz, the width is 450
        // Hz and Q is 2.22, or 2.81 after dividing by the factor 0.79. The 5 % minimum avoids a
        // zero width when a equals b.
        const float width = std::max (0.05f * grid.f[p], grid.f[b] - grid.f[a]);
        result.bands.push_back ({(int) vellumbrix::FilterType::Bell, grid.f[p], gain,
                                 std::clamp (grid.f[p] / width / v, 0.4f, 12.0f)});
        subtract (result.bands.back());
    }

    // Refinement: each bell takes 70 % of what is still missing at its frequency, three times over.
    for (int pass = 0; pass < 3; ++pass)
        for (size_t i = firstBell; i < result.bands.size(); ++i)
        {
            auto& bell = result.bands[i];
            // Inverse of gridFrequency; rounding brings back the grid point the bell was placed
            // on.
            const int k = std::clamp ((int) std::lround ((N - 1) * std::log ((double) bell.frequency / 20.0) / std::log (2000.0)),
                                      0, N - 1);
            const float d = 0.7f * grid.target[k];
            if (!grid.valid[k] || std::abs (d) < 0.05f)
                continue;
            bell.gain = std::clamp (bell.gain + d, -30.0f, 30.0f);
            // Only the added share is subtracted, as a bell of gain d, because the rest of this
            // bell has already left the residual.
            subtract ({(int) vellumbrix::FilterType::Bell, bell.frequency, d, bell.q});
        }

    // Refinement can shrink a bell to almost nothing. The search starts at firstBell because an
    // edge cut has gain 0 and would be removed as well.
    result.bands.erase (std::remove_if (result.bands.begin() + (std::ptrdiff_t) firstBell, result.bands.end(),
                                        [] (const FittedBand& b) { return std::abs (b.gain) < 0.5f; }),
                        result.bands.end());
    return result;
}
} // namespace vellumbrix::ui
