#pragma once

#include "engine/EqBand.h"

#include <cmath>

namespace vellumbrix
{

// One second-order section in transposed direct form II with coefficients and state in double
// precision: poles a few hertz from DC at 768 kHz need every bit of it.
class Biquad
{
public:
    void setCoefficients (const Section& c) noexcept
    {
        b0 = c[0];
        b1 = c[1];
        b2 = c[2];
        a1 = c[4];
        a2 = c[5];
    }

    void reset() noexcept { s1 = s2 = 0.0; }

    double processSample (double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    bool stateIsFinite() const noexcept { return std::isfinite (s1) && std::isfinite (s2); }

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;
};

static_assert (sizeof (Section) == 6 * sizeof (double));

} // namespace vellumbrix
