/*
 * Computes the filter coefficients of a band; nothing here keeps state, so a result depends on the
 * arguments alone. buildCascade picks a design by filter type and writes sections normalised to a0
 * = 1. For bells and shelves, matchedInputs first bounds the parameters, then solveMatched fits a
 * section to an analog magnitude at DC, the band frequency and the Nyquist frequency; if that fit
 * fails, matchedDesign tries the inverse of a mirrored design. Cuts, notch and band pass use
 * bilinear formulas and take their frequency unclamped.
 */
#include "engine/EqBand.h"

#include <algorithm>
#include <cmath>

namespace vellumbrix
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Matched designs never let the band frequency reach the Nyquist frequency.
constexpr double kMaxOmega = 3.1258846903218442;       // 0.995 pi
// Applied after a shelf's poles have moved from w0 by sqrt(A). At 72 dB that factor is about 7.9,
// so w0 = 1 would otherwise land at 7.9 radians, far past pi.
constexpr double kMaxShelfPole = 3.078760800517997;    // 0.98 pi
constexpr double kMinAmplitude = 0.015848931924611134; // 10^(-72/40)

enum class MatchedKind
{
    Bell,
    LowShelf,
    HighShelf
};

struct MatchedInputs
{
    // Square root of the linear gain: +12 dB gives A = 1.995, and A * A = 3.98 is the amplitude at
    // the peak or plateau.
    double A = 1.0;
    double qc = 1.0;
    double w0 = 1.0;
};

MatchedInputs matchedInputs (double sampleRate, float freqHz, float q, float gainDb)
{
    MatchedInputs in;
    const double g = std::clamp (static_cast<double> (gainDb), -72.0, 72.0);
    in.A = std::pow (10.0, g / 40.0);
    if (!(in.A >= kMinAmplitude)) // also catches a NaN gain
        in.A = kMinAmplitude;
    in.qc = std::clamp (static_cast<double> (q), 0.001, 100.0);
    // An infinite Q has already been clamped to a bound, so this catches NaN, which passes through
    // the clamp.
    if (!std::isfinite (in.qc))
        in.qc = 1.0;
    in.w0 =
        std::clamp (2.0 * kPi * static_cast<double> (freqHz) / std::max (sampleRate, 1.0), 1e-6, kMaxOmega);
    if (!std::isfinite (in.w0))
        in.w0 = kMaxOmega;
    return in;
}

// Squared magnitude of the analog prototype at Omega (radians per sample).
double prototypeMagnitudeSquared (MatchedKind kind, const MatchedInputs& in, double W)
{
    const double A = in.A, w0 = in.w0, qc = in.qc;
    const double w02 = w0 * w0, W2 = W * W;
    switch (kind)
    {
        case MatchedKind::Bell:
        {
            // At W = w0 the d terms vanish and the ratio is A^4, the full gain squared; far from
            // w0 it tends to 1.
            const double d = w02 - W2;
            const double num = d * d + (W * w0 * A / qc) * (W * w0 * A / qc);
            const double den = d * d + (W * w0 / (qc * A)) * (W * w0 / (qc * A));
            return num / std::max (1e-300, den);
        }
        case MatchedKind::LowShelf:
        {
            // The response runs from A^4 at W = 0 to 1 far above w0. At w0 itself n and d differ
            // only in sign, which leaves A^2, half the gain in decibels.
            const double cross = A * w02 * W2 / (qc * qc);
            const double n = A * w02 - W2, d = w02 - A * W2;
            return A * A * (n * n + cross) / std::max (1e-300, d * d + cross);
        }
        case MatchedKind::HighShelf:
        {
            const double cross = A * w02 * W2 / (qc * qc);
            const double n = w02 - A * W2, d = A * w02 - W2;
            return A * A * (n * n + cross) / std::max (1e-300, d * d + cross);
        }
    }
    return 1.0;
}

struct MatchedDesign
{
    Section section{};
    bool hitsTarget = true; // false when the magnitude at w0 had no real solution
};

MatchedDesign solveMatched (MatchedKind kind, const MatchedInputs& in)
{
    const double A = in.A, w0 = in.w0;

    // Frequency and Q of the prototype's poles: a bell scales their Q by A, a shelf keeps the Q
    // and shifts the frequency.
    double wp = w0, qp = in.qc * A;
    if (kind == MatchedKind::LowShelf)
    {
        wp = std::min (w0 / std::sqrt (A), kMaxShelfPole);
        qp = in.qc;
    }
    else if (kind == MatchedKind::HighShelf)
    {
        wp = std::min (w0 * std::sqrt (A), kMaxShelfPole);
        qp = in.qc;
    }

    // Poles by impulse invariance.
    qp = std::max (qp, 1e-9);
    const double zeta = 1.0 / (2.0 * qp);
    const double alpha = wp * zeta;
    double a1;
    if (qp >= 0.5)
    {
        a1 = -2.0 * std::exp (-alpha) * std::cos (wp * std::sqrt (std::max (0.0, 1.0 - zeta * zeta)));
    }
    else
    {
        // Below a Q of 0.5 the poles are real and the cosine form no longer applies. Since beta is
        // smaller than alpha, both exponentials stay below 1 and the section is stable.
        const double beta = wp * std::sqrt (std::max (0.0, zeta * zeta - 1.0));
        a1 = -(std::exp (beta - alpha) + std::exp (-beta - alpha));
    }
    const double a2 = std::exp (-2.0 * alpha);

    const double c1 = std::cos (w0), s1 = std::sin (w0);
    const double c2 = std::cos (2.0 * w0), s2 = std::sin (2.0 * w0);

    // Squared denominator magnitudes at DC, Nyquist and w0. Multiplied by the prototype's squared
    // magnitude, they give what the numerator must reach at each point.
    const double p0 = (1.0 + a1 + a2) * (1.0 + a1 + a2);
    const double pPi = (1.0 - a1 + a2) * (1.0 - a1 + a2);
    const double re = 1.0 + a1 * c1 + a2 * c2, im = a1 * s1 + a2 * s2;
    const double pW0 = re * re + im * im;

    const double n0sq = p0 * prototypeMagnitudeSquared (kind, in, 0.0);
    const double nPisq = pPi * prototypeMagnitudeSquared (kind, in, kPi);
    const double N0 = n0sq < 0.0 ? 0.0 : std::sqrt (n0sq);
    const double NPi = nPisq < 0.0 ? 0.0 : std::sqrt (nPisq);
    const double T = std::max (0.0, pW0 * prototypeMagnitudeSquared (kind, in, w0));

    // At z = 1 and z = -1 the numerator is b0 + b1 + b2 = N0 and b0 - b1 + b2 = NPi. That fixes b1
    // and S = b0 + b2, leaving I = b0 - b2 free for the match at w0.
    const double b1 = (N0 - NPi) / 2.0;
    const double S = (N0 + NPi) / 2.0;

    MatchedDesign design;
    // (1 - cos 2w0) / 2 written as sin^2 w0: the same value without cancellation at low frequencies.
    const double D = s1 * s1;
    const double E = s2 / 2.0;
    // Equals sin^2 w0, so the lower bound of 1e-6 on w0 keeps it near 1e-12 or above, clear of the
    // threshold below.
    const double F = D * D + E * E;
    double I = 0.0;
    if (F > 1e-24)
    {
        // The squared numerator at w0 is (Kc + D I)^2 + (Ls - E I)^2; setting it equal to T gives
        // the quadratic F I^2 + P I + Kc^2 + Ls^2 - T = 0.
        const double Kc = S * (1.0 + c2) / 2.0 + b1 * c1;
        const double Ls = b1 * s1 + S * s2 / 2.0;
        const double P = 2.0 * (D * Kc - E * Ls);
        const double disc = P * P - 4.0 * F * (Kc * Kc + Ls * Ls - T);
        design.hitsTarget = disc >= 0.0;
        I = (std::sqrt (std::max (0.0, disc)) - P) / (2.0 * F);
    }

    design.section = {(S + I) / 2.0, b1, (S - I) / 2.0, 1.0, a1, a2};
    return design;
}

// True when both roots of c0 z^2 + c1 z + c2 lie strictly inside the unit circle.
bool rootsInsideUnitCircle (double c0, double c1, double c2)
{
    if (!(std::abs (c0) > 0.0))
        return false;
    const double p = c1 / c0, r = c2 / c0;
    constexpr double margin = 1e-12;
    // For 1, -1.8, 0.81 (a double root at 0.9) this passes, as 1.8 < 1.81. A NaN fails the
    // comparisons.
    return std::abs (r) < 1.0 - margin && std::abs (p) < 1.0 + r - margin;
}

Section matchedDesign (MatchedKind kind, const MatchedInputs& in)
{
    const MatchedDesign own = solveMatched (kind, in);
    if (own.hitsTarget)
        return own.section;

    // The quadratic for b0 - b2 has no real root, so this section misses its own target. Its analog
    // prototype is the exact reciprocal of the mirrored one (gain negated), which always solves: use
    // the mirror's inverse, provided the mirror's zeros (the inverse's poles) are inside the circle.
    MatchedInputs mirrored = in;
    mirrored.A = 1.0 / in.A;
    const MatchedDesign mirror = solveMatched (kind, mirrored);
    const Section& m = mirror.section;
    if (!mirror.hitsTarget || !rootsInsideUnitCircle (m[0], m[1], m[2]))
        return own.section;

    // Numerator and denominator trade places, divided by m[0] to restore a0 = 1; the root test has
    // already rejected a zero m[0].
    const double g = 1.0 / m[0];
    return {g, m[4] * g, m[5] * g, 1.0, m[1] * g, m[2] * g};
}

// Butterworth section Q values of an order-2n cascade, the last (most resonant) scaled by the band's Q.
double cutSectionQ (int k, int n, double qScale)
{
    // Two sections get 0.541 and 1.307; a qScale of 2 raises only the second, to 2.613.
    double qk = 1.0 / (2.0 * std::cos ((2.0 * k + 1.0) * kPi / (4.0 * n)));
    if (k == n - 1)
        qk *= qScale;
    return qk;
}

Section bilinearBandPass (double V, double r)
{
    const double D = 1.0 / (r + 1.0 + V * V);
    return {r * D, 0.0, -r * D, 1.0, 2.0 * D * (1.0 - V * V), (1.0 - r + V * V) * D};
}

} // namespace

Section EqBand::matchedBell (double sampleRate, float freqHz, float q, float gainDb)
{
    return matchedDesign (MatchedKind::Bell, matchedInputs (sampleRate, freqHz, q, gainDb));
}

Section EqBand::matchedShelf (double sampleRate, float freqHz, float q, float gainDb, bool high)
{
    return matchedDesign (high ? MatchedKind::HighShelf : MatchedKind::LowShelf,
                          matchedInputs (sampleRate, freqHz, q, gainDb));
}

Section EqBand::bandPassSection (double sampleRate, double freqHz, double q)
{
    // freqHz must lie strictly between 0 and half the sample rate, and q must be above 0, as
    // neither is bounded here.
    const double V = 1.0 / std::tan (freqHz * kPi / sampleRate);
    return bilinearBandPass (V, V / q);
}

void EqBand::buildCascade (FilterType type, double sampleRate, float freqHz, float q, float gainDb, int slope,
                           Section (&sections)[kMaxSections], int& count)
{
    // The single-section cases return with this value; the cuts and the tilt overwrite it.
    count = 1;
    const double f = static_cast<double> (freqHz);

    switch (type)
    {
        case FilterType::LowCut:
        case FilterType::HighCut:
        {
            const int n = kStagesForSlope[std::clamp (slope, 0, kNumSlopes - 1)];
            double qScale = static_cast<double> (q) / 0.7071;
            // A NaN Q passes both comparisons and is replaced by 1 below. A Q of 0.7071 gives a
            // scale of 1, the plain Butterworth response.
            qScale = qScale < 0.3 ? 0.3 : std::min (qScale, 4.0);
            if (!std::isfinite (qScale))
                qScale = 1.0;

            const double K = std::tan (f * kPi / sampleRate);
            for (int k = 0; k < n; ++k)
            {
                const double Q = cutSectionQ (k, n, qScale);
                if (type == FilterType::LowCut)
                {
                    const double D = 1.0 / (1.0 + K / Q + K * K);
                    sections[k] = {D, -2.0 * D, D, 1.0, 2.0 * D * (K * K - 1.0), D * (1.0 - K / Q + K * K)};
                }
                else
                {
                    const double V = 1.0 / K;
                    const double D = 1.0 / (1.0 + V / Q + V * V);
                    sections[k] = {D, 2.0 * D, D, 1.0, 2.0 * D * (1.0 - V * V), D * (1.0 - V / Q + V * V)};
                }
            }
            count = n;
            return;
        }
        case FilterType::LowShelf:
            sections[0] = matchedShelf (sampleRate, freqHz, q, gainDb, false);
            return;
        case FilterType::HighShelf:
            sections[0] = matchedShelf (sampleRate, freqHz, q, gainDb, true);
            return;
        case FilterType::Notch:
        {
            const double V = 1.0 / std::tan (f * kPi / sampleRate);
            const double r = V / static_cast<double> (q);
            const double D = 1.0 / (r + 1.0 + V * V);
            // Using a1 as the middle numerator coefficient puts the zeros on the unit circle at f
            // and keeps the gain at 1 at DC and Nyquist.
            const double b = (V * V + 1.0) * D, a1 = 2.0 * D * (1.0 - V * V);
            sections[0] = {b, a1, b, 1.0, a1, (1.0 - r + V * V) * D};
            return;
        }
        case FilterType::BandPass:
            sections[0] = bandPassSection (sampleRate, f, static_cast<double> (q));
            return;
        case FilterType::Tilt:
            // The tilt ignores the band's Q on purpose.
            sections[0] = matchedShelf (sampleRate, freqHz, 0.707f, gainDb * 0.5f, false);
            sections[1] = matchedShelf (sampleRate, freqHz, 0.707f, -gainDb * 0.5f, true);
            count = 2;
            return;
        case FilterType::Bell:
        default:
            sections[0] = matchedBell (sampleRate, freqHz, q, gainDb);
            return;
    }
}

} // namespace vellumbrix
