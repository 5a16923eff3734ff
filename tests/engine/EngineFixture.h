#pragma once

#include "Response.h"

#include "engine/EqEngine.h"

#include <memory>
#include <vector>

// An engine bound to parameter values owned by the test, as the processor binds it to its tree.
class EngineFixture
{
public:
    explicit EngineFixture (double rate) : sampleRate (rate)
    {
        for (int b = 0; b < vellumbrix::kNumBands; ++b)
        {
            const float defaults[vellumbrix::kFieldsPerBand] = {0, 0, 1000, 0,  1, 2,   0, 0,
                                                                0, 1, -20,  -6, 2, 100, 0, 0.5f};
            for (int f = 0; f < vellumbrix::kFieldsPerBand; ++f)
            {
                values[b][f].store (defaults[f]);
                engine->bandParams[b][f] = &values[b][f];
            }
        }
        engine->proportionalQParam = &proportionalQ;
        engine->parameterVersion = &version;
        engine->prepare (sampleRate);
    }

    // As the processor's parameter listener does, every change raises the count the engine watches.
    void set (int band, int field, float value)
    {
        values[band][field].store (value);
        ++version;
    }

    void setProportionalQ (bool on)
    {
        proportionalQ.store (on ? 1.0f : 0.0f);
        ++version;
    }

    // Switches a band on with the given settings.
    void band (int index, vellumbrix::FilterType type, float freq, float gain, float q, int slope = 0,
               vellumbrix::ChannelMode channel = vellumbrix::ChannelMode::Stereo)
    {
        set (index, vellumbrix::fieldOn, 1.0f);
        set (index, vellumbrix::fieldType, static_cast<float> (type));
        set (index, vellumbrix::fieldFreq, freq);
        set (index, vellumbrix::fieldGain, gain);
        set (index, vellumbrix::fieldQ, q);
        set (index, vellumbrix::fieldSlope, static_cast<float> (slope));
        set (index, vellumbrix::fieldChannel, static_cast<float> (channel));
    }

    // Processes the channels in place in blocks of `blockSize`; `right` may be null (mono).
    void process (float* left, float* right, long numSamples, int blockSize = 512, const bool* fir = nullptr)
    {
        for (long start = 0; start < numSamples; start += blockSize)
        {
            const int n = static_cast<int> (std::min<long> (blockSize, numSamples - start));
            float* channels[2] = {left + start, right != nullptr ? right + start : nullptr};
            juce::dsp::AudioBlock<float> block (channels, right != nullptr ? 2u : 1u,
                                                static_cast<size_t> (n));
            engine->process (block, sampleRate, fir);
        }
    }

    void process (std::vector<float>& left, std::vector<float>& right, int blockSize = 512,
                  const bool* fir = nullptr)
    {
        process (left.data(), right.data(), static_cast<long> (left.size()), blockSize, fir);
    }

    // Steady-state gain in dB at `freq` of both channels fed the same cosine, after `settle` samples.
    double gainDb (double freq, long settle, int channel = 0)
    {
        const double w = 2.0 * response::kPi * freq / sampleRate;
        const long window =
            std::max (4096L, static_cast<long> (std::ceil (4.0 * sampleRate / std::max (freq, 1.0))));
        std::vector<float> l (static_cast<size_t> (settle + window)), r;
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = static_cast<float> (0.5 * std::cos (w * static_cast<double> (i)));
        r = l;
        process (l, r);
        const auto& out = channel == 0 ? l : r;
        return response::toDb (response::fitAmplitude (out.data(), settle, window, w) / 0.5);
    }

    double sampleRate;
    std::atomic<float> values[vellumbrix::kNumBands][vellumbrix::kFieldsPerBand];
    std::atomic<float> proportionalQ{0.0f};
    std::atomic<unsigned> version{0};
    std::unique_ptr<vellumbrix::EqEngine> engine = std::make_unique<vellumbrix::EqEngine>();
};

inline std::vector<float> sine (double freq, double rate, long n, double amplitude = 0.5, double phase = 0.0)
{
    std::vector<float> v (static_cast<size_t> (n));
    for (long i = 0; i < n; ++i)
        v[static_cast<size_t> (i)] = static_cast<float> (
            amplitude * std::sin (2.0 * response::kPi * freq * static_cast<double> (i) / rate + phase));
    return v;
}

// One band's cascade as the engine designs it, run section after section in double precision: the
// reference the engine's own signal path is held to.
struct ReferenceCascade
{
    ReferenceCascade (vellumbrix::FilterType type, double rate, float freq, float q, float gain, int slope)
    {
        vellumbrix::Section design[vellumbrix::EqBand::kMaxSections];
        vellumbrix::EqBand::buildCascade (type, rate, freq, q, gain, slope, design, count);
        for (int k = 0; k < count; ++k)
            sections[k].setCoefficients (design[k]);
    }

    double process (int lane, double x)
    {
        for (int k = 0; k < count; ++k)
            x = sections[k].processSample (lane, x);
        return x;
    }

    vellumbrix::StereoSection sections[vellumbrix::EqBand::kMaxSections];
    int count = 0;
};
