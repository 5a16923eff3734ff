#include "engine/EqEngine.h"

#include "engine/CpuDispatch.h"
#include "engine/LevelFollower.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The bands' dynamics: their detector levels over a block and the gains that follow from them.
namespace vellumbrix
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// The dynamics' 6 dB soft knee: 0 below -3 dB, o above +3 dB, a quadratic blend between.
inline double softKnee (double o) noexcept
{
    if (o <= -3.0)
        return 0.0;
    if (o >= 3.0)
        return o;
    const double t = (o + 3.0) / 6.0;
    return o * t * t;
}

// Returns whether the band was at rest already.
bool decay (double& envelope, std::atomic<float>& gainDb, double factor) noexcept
{
    // A band at rest stays as it is (the steps below would keep both at +0): most bands are.
    const float gain = gainDb.load (relaxed);
    std::uint32_t gainBits;
    std::memcpy (&gainBits, &gain, sizeof gainBits);
    if (envelope == 0.0 && gainBits == 0)
    {
        envelope = 0.0;
        return true;
    }

    envelope *= factor;
    if (envelope < 1e-8)
        envelope = 0.0;
    double g = static_cast<double> (gain) * factor;
    if (std::abs (g) < 1e-4 || !std::isfinite (g))
        g = 0.0;
    gainDb.store (static_cast<float> (g), relaxed);
    return false;
}
} // namespace

// The levels of `count` bands over the block: each band's detector band-pass on the input, a wild
// reading counting as 0, followed by its envelope. The bands' recursions are independent, so one pass
// over the block runs them side by side. Leaves each band's envelope (made valid) and detector state,
// and the raw envelopes in `envelopes`.
template <int count>
[[gnu::always_inline]] inline void EqEngine::measureLevels (const int* which, const LevelFollower* follows,
                                                           double* envelopes, const float* left,
                                                           const float* right, int n) noexcept
{
    const auto reading = [] (double y) noexcept { return std::abs (y) <= 10.0 ? std::abs (y) : 0.0; };
    StereoSection det[count]; // local copies keep the recursions in registers
    Double2 envelope[count];
    for (int c = 0; c < count; ++c)
    {
        det[c] = bands[which[c]].detector;
        envelope[c] = Double2{bands[which[c]].envelope, bands[which[c]].envelope};
    }
    if (right != nullptr)
    {
        for (int i = 0; i < n; ++i)
        {
            const Double2 frame{static_cast<double> (left[i]), static_cast<double> (right[i])};
            for (int c = 0; c < count; ++c)
            {
                const Double2 y = det[c].processStereo (frame);
                envelope[c] = follows[c] (envelope[c], std::max (reading (y[0]), reading (y[1])));
            }
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < count; ++c)
                envelope[c] = follows[c] (envelope[c],
                                          reading (det[c].processSample (0, static_cast<double> (left[i]))));
    }
    for (int c = 0; c < count; ++c)
    {
        envelopes[c] = envelope[c][0];
        bands[which[c]].envelope = LevelFollower::valid (envelopes[c]);
        bands[which[c]].detector = det[c];
    }
}

// measureLevels for stereo blocks, two bands to a four-wide vector: {left, right} of one band beside
// those of the next, each lane with exactly the operations the two-wide step gives it. Half the
// instructions, and `pairs` vectors' recursions overlap.
template <int pairs>
[[gnu::always_inline]] inline void
EqEngine::measureStereoLevels (const int* which, const LevelFollower* follows, double* envelopes,
                               const float* left, const float* right, int n) noexcept
{
    // Two bands' values side by side (four-wide vectors never pass by value: the baseline and the AVX
    // builds would call differently).
    const auto lanes = [] (Double4& out, const Double2& first, const Double2& second) noexcept
    { out = __builtin_shufflevector (first, second, 0, 1, 2, 3); };
    const auto both = [] (Double4& out, double first, double second) noexcept
    { out = __builtin_shufflevector (Double2{first, first}, Double2{second, second}, 0, 1, 2, 3); };

    Double4 b0[pairs], b1[pairs], b2[pairs], a1[pairs], a2[pairs], s1[pairs], s2[pairs];
    Double4 attack[pairs], release[pairs], slowRelease[pairs], envelope[pairs];
    for (int k = 0; k < pairs; ++k)
    {
        const EqBand& first = bands[which[2 * k]];
        const EqBand& second = bands[which[2 * k + 1]];
        lanes (b0[k], first.detector.b0, second.detector.b0);
        lanes (b1[k], first.detector.b1, second.detector.b1);
        lanes (b2[k], first.detector.b2, second.detector.b2);
        lanes (a1[k], first.detector.a1, second.detector.a1);
        lanes (a2[k], first.detector.a2, second.detector.a2);
        lanes (s1[k], first.detector.s1, second.detector.s1);
        lanes (s2[k], first.detector.s2, second.detector.s2);
        both (attack[k], follows[2 * k].attack, follows[2 * k + 1].attack);
        both (release[k], follows[2 * k].release, follows[2 * k + 1].release);
        both (slowRelease[k], follows[2 * k].slowRelease, follows[2 * k + 1].slowRelease);
        both (envelope[k], first.envelope, second.envelope);
    }

    constexpr long long magnitudeBits = 0x7fffffffffffffffLL;
    for (int i = 0; i < n; ++i)
    {
        const double l = static_cast<double> (left[i]), r = static_cast<double> (right[i]);
        const Double4 x{l, r, l, r};
        for (int k = 0; k < pairs; ++k)
        {
            // StereoSection::processStereo, then the reading: a wild one (or NaN) counts as 0.
            const Double4 y = b0[k] * x + s1[k];
            s1[k] = b1[k] * x - a1[k] * y + s2[k];
            s2[k] = b2[k] * x - a2[k] * y;
            const Double4 magnitude = reinterpret_cast<Double4> (reinterpret_cast<Int4> (y) & magnitudeBits);
            const Double4 reading = magnitude <= 10.0 ? magnitude : Double4{};
            // The louder channel of each band in both of its lanes, as std::max picks it.
            const Double4 other = __builtin_shufflevector (reading, reading, 1, 0, 3, 2);
            const Double4 louder = reading < other ? other : reading;
            // LevelFollower's step.
            const Double4 falling = louder + louder < envelope[k] ? slowRelease[k] : release[k];
            const Double4 factor = louder > envelope[k] ? attack[k] : falling;
            envelope[k] = louder + factor * (envelope[k] - louder);
        }
    }

    for (int k = 0; k < pairs; ++k)
        for (int half = 0; half < 2; ++half)
        {
            EqBand& band = bands[which[2 * k + half]];
            const int at = 2 * half;
            envelopes[2 * k + half] = envelope[k][at];
            band.envelope = LevelFollower::valid (envelope[k][at]);
            band.detector.s1 = Double2{s1[k][at], s1[k][at + 1]};
            band.detector.s2 = Double2{s2[k][at], s2[k][at + 1]};
        }
}

VELLUMBRIX_CLONES
bool EqEngine::runDynamics (const BandParameters (&params)[kNumBands], const bool (&active)[kNumBands],
                            const float* left, const float* right, int n, double fs, double blockDecay,
                            int selected, double programLevel) noexcept
{
    bool atRest = true;
    // The bands whose level is measured in this block, in band order.
    int metered[kNumBands], numMetered = 0;
    LevelFollower follows[kNumBands];
    double attacks[kNumBands], releases[kNumBands]; // in samples
    for (int b = 0; b < kNumBands; ++b)
    {
        const BandParameters& p = params[b];
        EqBand& band = bands[b];
        auto& gainDb = dynGainDb[static_cast<size_t> (b)];

        if (!active[b])
        {
            bandInactive[b] = true;
            atRest &= decay (band.envelope, gainDb, blockDecay);
            continue;
        }
        if (bandInactive[b])
        {
            band.reset();
            atRest = false;
        }
        bandInactive[b] = false;

        if (!p.dynOn && b != selected)
        {
            band.detector.reset();
            band.referenceLearned = false;
            atRest &= decay (band.envelope, gainDb, blockDecay);
            continue;
        }
        atRest = false;

        double attackMs = 4.0, releaseMs = 60.0;
        if (p.dynOn && !p.dynAuto)
        {
            if (std::isfinite (p.dynAttack))
                attackMs = std::clamp (static_cast<double> (p.dynAttack), 0.1, 200.0);
            if (std::isfinite (p.dynRelease))
                releaseMs = std::clamp (static_cast<double> (p.dynRelease), 5.0, 2000.0);
        }
        attacks[numMetered] = attackMs * fs * 0.001;
        releases[numMetered] = releaseMs * fs * 0.001;
        follows[numMetered] = LevelFollower (attacks[numMetered], releases[numMetered]);
        metered[numMetered++] = b;
    }

    // Band levels from the detector band-passes on the block's input, several bands to a pass: their
    // recursions overlap.
    double envelopes[kNumBands];
    int m = 0;
    if (right != nullptr)
        for (; m + 4 <= numMetered; m += 4)
            measureStereoLevels<2> (metered + m, follows + m, envelopes + m, left, right, n);
    for (; m + 2 <= numMetered; m += 2)
        measureLevels<2> (metered + m, follows + m, envelopes + m, left, right, n);
    if (m < numMetered)
        measureLevels<1> (metered + m, follows + m, envelopes + m, left, right, n);

    for (int j = 0; j < numMetered; ++j)
    {
        const int b = metered[j];
        const BandParameters& p = params[b];
        EqBand& band = bands[b];
        auto& gainDb = dynGainDb[static_cast<size_t> (b)];
        const double attackSamples = attacks[j], releaseSamples = releases[j];
        const double env = envelopes[j];

        const double bandLevel = levelDb (env);
        bandLevelDb[static_cast<size_t> (b)].store (static_cast<float> (bandLevel), relaxed);
        const double relative = bandLevel - programLevel;

        // Automatic reference: learned relative to the programme, slow to follow, forgotten after 3 s away.
        if (programLevel >= -70.0 && !band.referenceLearned)
        {
            band.autoReference = relative;
            band.referenceLearned = true;
            band.belowCount = 0;
        }
        else if (programLevel >= -70.0 && relative >= band.autoReference - 15.0)
        {
            band.belowCount = 0;
            const double seconds = relative > band.autoReference ? 20.0 : 2.0;
            const double f = std::exp (-static_cast<double> (n) / std::max (1.0, seconds * fs));
            band.autoReference = band.autoReference * f + relative * (1.0 - f);
        }
        else
        {
            band.belowCount += n;
            if (static_cast<double> (band.belowCount) > 3.0 * fs)
                band.referenceLearned = false;
        }

        if (!p.dynOn)
        {
            // Selected for display only: keep the level current, let the gain go.
            const double g = static_cast<double> (gainDb.load (relaxed)) * blockDecay;
            gainDb.store (std::abs (g) < 1e-4 || !std::isfinite (g) ? 0.0f : static_cast<float> (g), relaxed);
            continue;
        }

        const double range = std::isfinite (p.dynRange) ? static_cast<double> (p.dynRange) : -6.0;
        const bool cut = range <= 0.0;
        double threshold, value;
        bool tooQuiet;
        if (p.dynAuto)
        {
            threshold = std::clamp (band.autoReference + (cut ? 3.5 : -3.5), -80.0, 12.0);
            value = relative;
            tooQuiet = programLevel < -70.0;
        }
        else
        {
            threshold = std::isfinite (p.dynThreshold) ? static_cast<double> (p.dynThreshold) : -20.0;
            value = bandLevel;
            tooQuiet = bandLevel < -70.0;
        }

        double target = 0.0;
        if (!tooQuiet)
        {
            // The knee's sign is clamped: inside the knee a cut never boosts and a boost never cuts.
            if (cut)
                target = std::max (std::min (-softKnee (value - threshold), 0.0), range);
            else
                target = std::min (std::max (softKnee (threshold - value), 0.0), range);
        }

        double g = static_cast<double> (gainDb.load (relaxed));
        const double timeConstant = std::abs (g) < std::abs (target) ? std::max (1.0, 0.4 * attackSamples)
                                                                     : std::max (1.0, releaseSamples);
        const double k = std::exp (-static_cast<double> (n) / timeConstant);
        g = g * k + (1.0 - k) * target;
        gainDb.store (std::isfinite (g) ? static_cast<float> (g) : 0.0f, relaxed);
    }
    return atRest;
}
} // namespace vellumbrix
