#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vellumbrix
{

// tanh(v) and tanh(v / 2) from one exponential, for the saturation shaper. Relative error below 1e-9
// over the whole real line (std::tanh is several times slower and the shaper needs up to four a sample).
struct TanhPair
{
    double full = 0.0; // tanh(v)
    double half = 0.0; // tanh(v / 2)
};

namespace detail
{
// e^-a for a in [0, 40], relative error about 1e-12: range reduction by ln 2 and a degree-10 polynomial.
inline double expNegative (double a) noexcept
{
    constexpr double log2e = 1.4426950408889634;
    constexpr double ln2Hi = 0.6931471803691238; // ln 2 split so that k * ln2Hi is exact
    constexpr double ln2Lo = 1.9082149292705877e-10;
    constexpr double roundMagic = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

    const double x = -a;
    const double kShifted = x * log2e + roundMagic;
    const double k = kShifted - roundMagic;
    const double r = (x - k * ln2Hi) - k * ln2Lo;

    double p = 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;

    // 2^k from the integer held in the low bits of kShifted.
    std::int64_t bits;
    std::memcpy (&bits, &kShifted, sizeof bits);
    const std::int64_t exponentBits = (bits - 0x4338000000000000LL + 1023) << 52;
    double scale;
    std::memcpy (&scale, &exponentBits, sizeof scale);
    return p * scale;
}

inline double tanhSeries (double v) noexcept
{
    const double v2 = v * v;
    double p = -1382.0 / 155925.0;
    p = p * v2 + 62.0 / 2835.0;
    p = p * v2 - 17.0 / 315.0;
    p = p * v2 + 2.0 / 15.0;
    p = p * v2 - 1.0 / 3.0;
    return v + v * v2 * p;
}
} // namespace detail

inline TanhPair fastTanhPair (double v) noexcept
{
    const double a = std::fmin (std::fabs (v), 40.0);
    const double e = detail::expNegative (a); // e^-|v|
    const double e2 = e * e;
    double full = (1.0 - e2) / (1.0 + e2);
    double half = (1.0 - e) / (1.0 + e);
    // Near zero the differences above cancel: use the series there.
    if (a < 0.04)
        full = detail::tanhSeries (a);
    if (a < 0.04)
        half = detail::tanhSeries (0.5 * a);
    return { std::copysign (full, v), std::copysign (half, v) };
}

inline double fastTanh (double v) noexcept
{
    return fastTanhPair (v).full;
}

} // namespace vellumbrix
