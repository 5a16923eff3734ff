#pragma once

#include "engine/Double2.h"

namespace vellumbrix
{

// tanh(v) and tanh(v / 2) of two values from one exponential and one division each, for the
// saturation shaper. Relative error below 1e-9 over the whole real line; std::tanh is several
// times slower and the shaper needs up to four a sample and lane.
template <typename V> struct TanhPair
{
    V full; // tanh(v)
    V half; // tanh(v / 2)
};
using TanhPair2 = TanhPair<Double2>;

namespace detail
{
template <typename V> struct IntVector;
template <> struct IntVector<Double2>
{
    using type = Int2;
};
template <> struct IntVector<Double4>
{
    using type = Int4;
};

// e^-a - 1 for a in [0, 40] with a relative error of about 1e-12 even for tiny a: range reduction
// a = -k ln 2 - r, then 2^k (e^r - 1) + (2^k - 1) with e^r - 1 = r q(r) from its series.
template <typename V> [[gnu::always_inline]] inline void expm1Negative (const V& a, V& result) noexcept
{
    using I = typename IntVector<V>::type;
    constexpr double log2e = 1.4426950408889634;
    constexpr double ln2Hi = 0.6931471803691238; // ln 2 split so that k * ln2Hi is exact
    constexpr double ln2Lo = 1.9082149292705877e-10;
    constexpr double roundMagic = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

    const V x = -a;
    const V kShifted = x * log2e + roundMagic;
    const V k = kShifted - roundMagic;
    const V r = (x - k * ln2Hi) - k * ln2Lo;

    V q = r * (1.0 / 39916800.0) + 1.0 / 3628800.0;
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
    const I exponentBits = ((I)kShifted - 0x4338000000000000LL + 1023) << 52;
    const V scale = (V)exponentBits;
    result = scale * (r * q) + (scale - 1.0);
}
} // namespace detail

// Vectors are passed by reference: a 32-byte vector passed by value would change the calling
// convention between the baseline and the AVX builds of a caller.
template <typename V>
[[gnu::always_inline]] inline void fastTanhPair (const V& v, TanhPair<V>& result) noexcept
{
    using I = typename detail::IntVector<V>::type;
    constexpr long long signBit = static_cast<long long> (0x8000000000000000ULL);
    const I sign = (I)v & signBit;
    V a = (V)((I)v & ~signBit);
    const V limit = V{} + 40.0;
    a = a < limit ? a : limit; // also turns NaN into 40

    // With E1 = e^-a - 1 and E2 = e^-2a - 1 = E1 (E1 + 2): tanh a = -E2 / (2 + E2) and
    // tanh a/2 = -E1 / (2 + E1), sharing one division. No difference of near-equal values anywhere.
    V e1;
    detail::expm1Negative (a, e1);
    const V e2 = e1 * (e1 + 2.0);
    const V d1 = 2.0 + e1, d2 = 2.0 + e2;
    const V reciprocal = 1.0 / (d1 * d2);
    const V full = -e2 * d1 * reciprocal;
    const V half = -e1 * d2 * reciprocal;
    result.full = (V)((I)full ^ sign);
    result.half = (V)((I)half ^ sign);
}

inline double fastTanh (double v) noexcept
{
    TanhPair2 t;
    fastTanhPair (Double2{v, v}, t);
    return t.full[0];
}

} // namespace vellumbrix
