#pragma once

#include "engine/Double2.h"

namespace vellumbrix
{

// tanh(v) and tanh(v / 2) of two values from one exponential and one division each, for the
// saturation shaper.
// Relative error below 1e-9 over the whole real line; std::tanh is several times slower and the
// shaper needs up to four a sample and lane.
struct TanhPair2
{
    Double2 full; // tanh(v)
    Double2 half; // tanh(v / 2)
};

namespace detail
{
// e^-a for a in [0, 40], relative error about 1e-12: range reduction by ln 2 and a degree-10 polynomial.
inline Double2 expNegative (Double2 a) noexcept
{
    constexpr double log2e = 1.4426950408889634;
    constexpr double ln2Hi = 0.6931471803691238; // ln 2 split so that k * ln2Hi is exact
    constexpr double ln2Lo = 1.9082149292705877e-10;
    constexpr double roundMagic = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

    const Double2 x = -a;
    const Double2 kShifted = x * log2e + roundMagic;
    const Double2 k = kShifted - roundMagic;
    const Double2 r = (x - k * ln2Hi) - k * ln2Lo;

    Double2 p = r * (1.0 / 3628800.0) + 1.0 / 362880.0;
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
    const Int2 exponentBits = ((Int2) kShifted - 0x4338000000000000LL + 1023) << 52;
    return p * (Double2) exponentBits;
}

inline Double2 tanhSeries (Double2 v) noexcept
{
    const Double2 v2 = v * v;
    Double2 p = v2 * (-1382.0 / 155925.0) + 62.0 / 2835.0;
    p = p * v2 - 17.0 / 315.0;
    p = p * v2 + 2.0 / 15.0;
    p = p * v2 - 1.0 / 3.0;
    return v + v * v2 * p;
}
} // namespace detail

inline TanhPair2 fastTanhPair (Double2 v) noexcept
{
    const Double2 zero {};
    Double2 a = v < zero ? -v : v;
    a = a < 40.0 ? a : Double2 { 40.0, 40.0 }; // also turns NaN into 40
    const Double2 e = detail::expNegative (a); // e^-|v|
    const Double2 e2 = e * e;
    // tanh a = (1 - e^2) / (1 + e^2) and tanh a/2 = (1 - e) / (1 + e), sharing one division.
    const Double2 p = 1.0 + e, q = 1.0 + e2;
    const Double2 reciprocal = 1.0 / (p * q);
    // Near zero the differences cancel: the series takes over there.
    const auto small = a < 0.04;
    const Double2 full = small ? detail::tanhSeries (a) : (1.0 - e2) * p * reciprocal;
    const Double2 half = small ? detail::tanhSeries (a * 0.5) : (1.0 - e) * q * reciprocal;
    const auto negative = v < zero;
    return { negative ? -full : full, negative ? -half : half };
}

inline double fastTanh (double v) noexcept
{
    return fastTanhPair (Double2 { v, v }).full[0];
}

} // namespace vellumbrix
