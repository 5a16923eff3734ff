#include "engine/RealPairFft.h"
#include "engine/RealFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace vellumbrix;

namespace
{
constexpr int kOrder = 10;
constexpr int kSize = 1 << kOrder;
constexpr int kBins = kSize / 2 + 1;
constexpr int kImagOffset = 528; // padded, as the lanes use it

std::vector<float> noise (unsigned seed, float level)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    std::vector<float> x (kSize);

    for (auto& v : x)
        v = dist (random);

    return x;
}

// The real transform's spectrum of `x`, rearranged into the split layout.
std::vector<float> realSpectrum (const std::vector<float>& x)
{
    RealFft fft (kOrder);
    std::copy (x.begin(), x.end(), fft.data());
    fft.forward();
    std::vector<float> split (2 * kImagOffset, 0.0f);

    for (int k = 0; k < kBins; ++k)
    {
        split[static_cast<size_t> (k)] = fft.data()[2 * k];
        split[static_cast<size_t> (kImagOffset + k)] = fft.data()[2 * k + 1];
    }

    return split;
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = 0.0f;

    for (int k = 0; k < kBins; ++k)
    {
        worst = std::max (worst, std::abs (a[static_cast<size_t> (k)] - b[static_cast<size_t> (k)]));
        worst = std::max (worst, std::abs (a[static_cast<size_t> (kImagOffset + k)] -
                                           b[static_cast<size_t> (kImagOffset + k)]));
    }

    return worst;
}
} // namespace

// Two signals through one complex transform give each signal's own real spectrum, however unequal their
// levels; without a second destination the first spectrum comes out alone, whatever the second signal.
TEST (RealPairFft, ForwardSeparatesTheSpectraOfBothSignals)
{
    struct Case
    {
        float firstLevel, secondLevel;
        bool withSecond;
    };

    for (const Case& c : {Case{1.0f, 1.0f, true}, Case{1.0f, 1.0e-3f, true}, Case{1.0e-3f, 1.0f, true},
                          Case{0.0f, 1.0f, true}, Case{1.0f, 1.0f, false}})
    {
        SCOPED_TRACE (testing::Message() << c.firstLevel << " / " << c.secondLevel << " / " << c.withSecond);
        const auto a = noise (1, c.firstLevel), b = noise (2, c.secondLevel);
        RealPairFft fft (kOrder, kImagOffset);
        std::copy (a.begin(), a.end(), fft.firstSignal());
        std::copy (b.begin(), b.end(), fft.secondSignal());

        std::vector<float> first (2 * kImagOffset, 0.0f), second (first.size(), 0.0f);
        fft.forward (first.data(), c.withSecond ? second.data() : nullptr);

        // Rounding follows the larger of the two signals, which share the transform.
        const float tolerance = 2.0e-5f * std::max (c.firstLevel, c.secondLevel) * kSize / 64.0f;
        EXPECT_LT (largestDifference (first, realSpectrum (a)), tolerance);

        if (c.withSecond)
        {
            EXPECT_LT (largestDifference (second, realSpectrum (b)), tolerance);
        }

        // The input is kept for the next transform.
        EXPECT_TRUE (std::equal (a.begin(), a.end(), fft.firstSignal()));
        EXPECT_TRUE (std::equal (b.begin(), b.end(), fft.secondSignal()));
    }
}

// The inverse returns both signals from their spectra, scaled back, from any start; a missing second
// spectrum is silence, and the imaginary parts of the first and last bins are ignored.
TEST (RealPairFft, InverseReturnsBothSignals)
{
    for (int from : {0, 512})
    {
        for (bool withSecond : {true, false})
        {
            SCOPED_TRACE (testing::Message() << "from " << from << ", second " << withSecond);
            const auto a = noise (3, 1.0f), b = noise (4, 0.5f);
            auto first = realSpectrum (a), second = realSpectrum (b);
            first[static_cast<size_t> (kImagOffset)] = 5.0f;
            first[static_cast<size_t> (kImagOffset + kBins - 1)] = -5.0f;
            second[static_cast<size_t> (kImagOffset)] = 3.0f;

            RealPairFft fft (kOrder, kImagOffset);
            std::vector<float> outA (static_cast<size_t> (kSize - from)), outB (outA.size(), 99.0f);
            fft.inverse (first.data(), withSecond ? second.data() : nullptr, from, outA.data(),
                         withSecond ? outB.data() : nullptr);

            for (int n = from; n < kSize; ++n)
            {
                ASSERT_NEAR (outA[static_cast<size_t> (n - from)], a[static_cast<size_t> (n)], 1.0e-5f) << n;

                // Unless asked for, the second signal's destination is left alone.
                ASSERT_NEAR (outB[static_cast<size_t> (n - from)],
                             withSecond ? b[static_cast<size_t> (n)] : 99.0f, 1.0e-5f)
                    << n;
            }
        }
    }
}
