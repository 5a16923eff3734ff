#pragma once

#include "engine/Double2.h"

namespace vellumbrix
{

// tanh(v) and tanh(v / 2) of four or eight floats from one exponential and one division each, for
// the saturation shaper. Accurate to float rounding (relative error below 1e-6) over the whole real
// line; std::tanh is many times slower and the shaper needs up to four a sample and lane.
template <typename V> struct TanhPair
{
    V full; // tanh(v)
    V half; // tanh(v / 2)
};

namespace detail
{
template <typename V> struct IntVector;
template <> struct IntVector<Single4>
{
    using type = SingleBits4;
};
template <> struct IntVector<Single8>
{
    using type = SingleBits8;
};

// e^-a - 1 for a in [0, 40], relative error about 1e-7 even for tiny a: range reduction
// a = -k ln 2 - r, then 2^k (e^r - 1) + (2^k - 1) with e^r - 1 = r q(r) from its series.
template <typename V> [[gnu::always_inline]] inline void expm1Negative (const V& a, V& result) noexcept
{
    using I = typename IntVector<V>::type;
    constexpr float log2e = 1.44269504f;
    constexpr float ln2Hi = 0.693145752f; // ln 2 split so that k * ln2Hi is exact
    constexpr float ln2Lo = 1.42860677e-6f;
    constexpr float roundMagic = 12582912.0f; // 1.5 * 2^23: adding it rounds to an integer

    const V x = -a;
    const V kShifted = x * log2e + roundMagic;
    const V k = kShifted - roundMagic;
    const V r = (x - k * ln2Hi) - k * ln2Lo;

    V q = r * (1.0f / 5040.0f) + 1.0f / 720.0f;
    q = q * r + 1.0f / 120.0f;
    q = q * r + 1.0f / 24.0f;
    q = q * r + 1.0f / 6.0f;
    q = q * r + 0.5f;
    q = q * r + 1.0f;

    // 2^k from the integer held in the low bits of kShifted.
    const I exponentBits = ((I)kShifted - 0x4b400000 + 127) << 23;
    const V scale = (V)exponentBits;
    result = scale * (r * q) + (scale - 1.0f);
}
} // namespace detail

// Vectors are passed by reference: a 32-byte vector passed by value would change the calling
// convention between the baseline and the AVX builds of a caller.
template <typename V>
[[gnu::always_inline]] inline void fastTanhPair (const V& v, TanhPair<V>& result) noexcept
{
    using I = typename detail::IntVector<V>::type;
    constexpr int signBit = static_cast<int> (0x80000000U);
    const I sign = (I)v & signBit;
    V a = (V)((I)v & ~signBit);
    const V limit = V{} + 40.0f;
    a = a < limit ? a : limit; // also turns NaN into 40

    // With E1 = e^-a - 1 and E2 = e^-2a - 1 = E1 (E1 + 2): tanh a = -E2 / (2 + E2) and
    // tanh a/2 = -E1 / (2 + E1), sharing one division. No difference of near-equal values anywhere.
    V e1;
    detail::expm1Negative (a, e1);
    const V e2 = e1 * (e1 + 2.0f);
    const V d1 = 2.0f + e1, d2 = 2.0f + e2;
    const V reciprocal = 1.0f / (d1 * d2);
    const V full = -e2 * d1 * reciprocal;
    const V half = -e1 * d2 * reciprocal;
    result.full = (V)((I)full ^ sign);
    result.half = (V)((I)half ^ sign);
}

inline float fastTanh (float v) noexcept
{
    TanhPair<Single4> t;
    fastTanhPair (Single4{v, v, v, v}, t);
    return t.full[0];
}

} // namespace vellumbrix
