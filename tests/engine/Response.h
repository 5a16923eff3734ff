#pragma once

#include "engine/EqBand.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>

// Measuring tools shared by the engine tests: responses come from running signals through filters.
namespace response
{
constexpr double kPi = 3.14159265358979323846;

inline double toDb (double magnitude)
{
    return 20.0 * std::log10 (magnitude);
}

// Magnitude of a cascade on the unit circle, evaluated from its coefficients.
inline double cascadeMagnitude (const vellumbrix::Section* s, int count, double w)
{
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
    std::complex<double> h = 1.0;
    for (int i = 0; i < count; ++i)
        h *= (s[i][0] + s[i][1] * z1 + s[i][2] * z2) / (s[i][3] + s[i][4] * z1 + s[i][5] * z2);
    return std::abs (h);
}

// Samples until the slowest pole of the cascade has decayed by `decay`.
inline long settleSamples (const vellumbrix::Section* s, int count, double decay = 1e-5)
{
    double radius = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double a1 = s[i][4], a2 = s[i][5], disc = a1 * a1 - 4.0 * a2;
        const double r = disc < 0.0 ? std::sqrt (a2) : (std::abs (a1) + std::sqrt (disc)) / 2.0;
        radius = std::max (radius, r);
    }
    if (radius <= 0.0)
        return 64;
    return std::clamp (static_cast<long> (std::log (decay) / std::log (radius)), 64L, 20'000'000L);
}

using Processor = std::function<double (double)>;

// Steady-state gain at w (radians per sample, 0 and pi allowed): a cosine after `settle` samples,
// then a least-squares fit of sine and cosine to the output.
inline double measureGain (const Processor& process, double w, long settle)
{
    const long periods = w > 0.0 ? static_cast<long> (std::ceil (4.0 * 2.0 * kPi / w)) : 0;
    const long window = std::max (4096L, std::min (periods, 400'000L));
    for (long n = 0; n < settle; ++n)
        process (std::cos (w * static_cast<double> (n)));

    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (long n = settle; n < settle + window; ++n)
    {
        const double c = std::cos (w * static_cast<double> (n)), s = std::sin (w * static_cast<double> (n));
        const double y = process (c);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
    }
    if (ss < 1e-9 * cc) // DC or Nyquist: the cosine alone
        return std::abs (yc / cc);
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return std::hypot (a, b);
}

} // namespace response

namespace response
{
// Amplitude of the component at w (radians per sample) in y[start ... start + count), by a
// least-squares fit of a sine and a cosine (a constant alone at DC, the alternating sign at Nyquist).
template <typename Sample> double fitAmplitude (const Sample* y, long start, long count, double w)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (long n = start; n < start + count; ++n)
    {
        const double c = std::cos (w * static_cast<double> (n)), s = std::sin (w * static_cast<double> (n));
        const double v = static_cast<double> (y[n]);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += v * s;
        yc += v * c;
    }
    if (ss < 1e-9 * cc)
        return std::abs (yc / cc);
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return std::hypot (a, b);
}
} // namespace response
