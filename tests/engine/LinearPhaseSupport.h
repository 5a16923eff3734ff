#pragma once

#include "engine/LinearPhaseEngine.h"

#include <array>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

// Helpers of the linear-phase tests: kernels installed into an engine and signals run through its lanes.
namespace linphase
{
using vellumbrix::BandParameters;
using vellumbrix::ChannelMode;
using vellumbrix::FilterType;
using vellumbrix::kNumBands;
using vellumbrix::LinearPhaseEngine;

struct BandSet
{
    std::array<BandParameters, kNumBands> bands{};
    std::array<bool, kNumBands> eligible{};

    BandSet& add (int index, BandParameters band)
    {
        band.on = true;
        bands[static_cast<size_t> (index)] = band;
        eligible[static_cast<size_t> (index)] = true;
        return *this;
    }
};

inline BandParameters band (FilterType type, float freq, float gain, float q, int slope = 0,
                            ChannelMode channel = ChannelMode::Stereo)
{
    BandParameters p;
    p.on = true;
    p.type = type;
    p.freq = freq;
    p.gain = gain;
    p.q = q;
    p.slope = slope;
    p.channel = channel;
    return p;
}

struct KernelPair
{
    juce::AudioBuffer<float> mid, side;
};

inline KernelPair design (const BandSet& set, double fs, int taps)
{
    KernelPair k;
    LinearPhaseEngine::buildKernel (set.bands.data(), set.eligible.data(), 0, fs, taps, k.mid);
    LinearPhaseEngine::buildKernel (set.bands.data(), set.eligible.data(), 1, fs, taps, k.side);
    return k;
}

// A kernel that only scales: `gain` at its centre.
inline juce::AudioBuffer<float> gainKernel (int taps, float gain)
{
    juce::AudioBuffer<float> k (1, taps);
    k.clear();
    k.setSample (0, taps / 2, gain);
    return k;
}

// Runs `left`/`right` through renderBlock in blocks of `blockSize`; returns the processed channels.
inline std::array<std::vector<float>, 2> render (LinearPhaseEngine& engine, std::vector<float> left,
                                                 std::vector<float> right, int blockSize, int channels = 2)
{
    const int n = static_cast<int> (left.size());

    for (int pos = 0; pos < n; pos += blockSize)
    {
        const int len = std::min (blockSize, n - pos);
        float* chans[2] = {left.data() + pos, right.data() + pos};
        juce::AudioBuffer<float> block (chans, channels, len);
        engine.renderBlock (block, channels);
    }

    return {left, right};
}

// White noise in [-0.5, 0.5) over both vectors, left and right drawn in turn from `random`.
inline void fillStereoNoise (std::mt19937& random, std::vector<float>& left, std::vector<float>& right)
{
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = noise (random);
        right[i] = noise (random);
    }
}

inline std::vector<float> impulse (int length, int at = 0, float value = 1.0f)
{
    std::vector<float> x (static_cast<size_t> (std::max (length, at + 1)), 0.0f);
    x.data()[at] = value;
    return x;
}

// Magnitude of a response `h` at `freq`, by a direct transform in double precision.
inline double magnitudeAt (const std::vector<float>& h, double freq, double fs)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * freq / fs;
    std::complex<double> sum = 0.0;
    const std::complex<double> step = std::polar (1.0, -w);
    std::complex<double> z = 1.0;

    for (size_t n = 0; n < h.size(); ++n)
    {
        sum += static_cast<double> (h[n]) * z;
        z *= step;

        if ((n & 1023) == 1023)
            z = std::polar (1.0, -w * static_cast<double> (n + 1));
    }

    return std::abs (sum);
}

inline double toDb (double magnitude)
{
    return 20.0 * std::log10 (std::max (magnitude, 1.0e-30));
}

} // namespace linphase
