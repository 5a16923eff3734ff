#pragma once

#include "engine/Double2.h"

namespace vellumbrix
{

// tanh(v) and tanh(v / 2) of two values from one exponential and one division each, for the
// saturation shaper. Relative error below 1e-9 over the whole real line; std::tanh is several
// times slower and the shaper needs up to four a sample and lane.
struct TanhPair2
{
    Double2 full; // tanh(v)
    Double2 half; // tanh(v / 2)
};

namespace detail
{
// e^-a - 1 for a in [0, 40] with a relative error of about 1e-12 even for tiny a: range reduction
// a = -k ln 2 - r, then 2^k (e^r - 1) + (2^k - 1) with e^r - 1 = r q(r) from its series.
inline Double2 expm1Negative (Double2 a) noexcept
{
    constexpr double log2e = 1.4426950408889634;
    constexpr double ln2Hi = 0.6931471803691238; // ln 2 split so that k * ln2Hi is exact
    constexpr double ln2Lo = 1.9082149292705877e-10;
    constexpr double roundMagic = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

    const Double2 x = -a;
    const Double2 kShifted = x * log2e + roundMagic;
    const Double2 k = kShifted - roundMagic;
    const Double2 r = (x - k * ln2Hi) - k * ln2Lo;

    Double2 q = r * (1.0 / 39916800.0) + 1.0 / 3628800.0;
    q = q * r + 1.0 / 362880.0;
    q = q * r + 1.0 / 40320.0;
    q = q * r + 1.0 / 5040.0;
    q = q * r + 1.0 / 720.0;
    q = q * r + 1.0 / 120.0;
    q = q * r + 1.0 / 24.0;
    q = q * r + 1.0 / 6.0;
    q = q * r + 0.5;
    q = q * r + 1.0;

    // 2^k from the integer held in the low bits of kShifted.
    const Int2 exponentBits = ((Int2) kShifted - 0x4338000000000000LL + 1023) << 52;
    const Double2 scale = (Double2) exponentBits;
    return scale * (r * q) + (scale - 1.0);
}
} // namespace detail

inline TanhPair2 fastTanhPair (Double2 v) noexcept
{
    constexpr long long signBit = static_cast<long long> (0x8000000000000000ULL);
    const Int2 sign = (Int2) v & signBit;
    Double2 a = (Double2) ((Int2) v & ~signBit);
    a = a < 40.0 ? a : Double2 { 40.0, 40.0 }; // also turns NaN into 40

    // With E1 = e^-a - 1 and E2 = e^-2a - 1 = E1 (E1 + 2): tanh a = -E2 / (2 + E2) and
    // tanh a/2 = -E1 / (2 + E1), sharing one division. No difference of near-equal values anywhere.
    const Double2 e1 = detail::expm1Negative (a);
    const Double2 e2 = e1 * (e1 + 2.0);
    const Double2 d1 = 2.0 + e1, d2 = 2.0 + e2;
    const Double2 reciprocal = 1.0 / (d1 * d2);
    const Double2 full = -e2 * d1 * reciprocal;
    const Double2 half = -e1 * d2 * reciprocal;
    return { (Double2) ((Int2) full ^ sign), (Double2) ((Int2) half ^ sign) };
}

inline double fastTanh (double v) noexcept
{
    return fastTanhPair (Double2 { v, v }).full[0];
}

} // namespace vellumbrix
