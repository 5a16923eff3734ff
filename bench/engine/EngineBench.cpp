#include "engine/EqEngine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

using namespace vellumbrix;

namespace
{
constexpr double kHostRate = 48000.0;
constexpr int kHostBlock = 512;

// An engine bound to its own parameter values, fed stereo noise in blocks of `hostBlock` host
// frames at `factor` times the host rate (the processor's oversampling).
struct Rig
{
    explicit Rig (int oversampling, int block = kHostBlock)
        : factor (oversampling), hostBlock (block), rate (kHostRate * oversampling)
    {
        for (int b = 0; b < kNumBands; ++b)
        {
            const float defaults[kFieldsPerBand] = {0, 0, 1000, 0,  1, 2,   0, 0,
                                                    0, 1, -20,  -6, 2, 100, 0, 0.5f};
            for (int f = 0; f < kFieldsPerBand; ++f)
            {
                values[b][f].store (defaults[f]);
                engine->bandParams[b][f] = &values[b][f];
            }
        }
        engine->proportionalQParam = &propQ;
        engine->parameterVersion = &version; // as the processor binds it
        engine->prepare (rate);

        const size_t n = static_cast<size_t> (hostBlock * factor);
        std::minstd_rand random (7);
        std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
        for (auto* channel : {&left, &right})
        {
            channel->resize (n);
            for (auto& v : *channel)
                v = noise (random);
        }
        sourceLeft = left;
        sourceRight = right;
    }

    void set (int band, int field, float v)
    {
        values[band][field].store (v);
        ++version;
    }

    void runBlock()
    {
        std::copy (sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy (sourceRight.begin(), sourceRight.end(), right.begin());
        float* channels[2] = {left.data(), right.data()};
        juce::dsp::AudioBlock<float> block (channels, 2, left.size());
        engine->process (block, rate, nullptr);
    }

    int factor, hostBlock;
    double rate;
    std::atomic<float> values[kNumBands][kFieldsPerBand];
    std::atomic<float> propQ{0.0f};
    std::atomic<unsigned> version{0};
    std::unique_ptr<EqEngine> engine = std::make_unique<EqEngine>();
    std::vector<float> left, right, sourceLeft, sourceRight;
};

void report (benchmark::State& state, const Rig& rig)
{
    const auto frames = static_cast<double> (state.iterations()) * rig.hostBlock;
    state.counters["ns_per_host_frame"] =
        benchmark::Counter (frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["processing_rate"] = rig.rate;
}

// The engine's own cost per block with every band off (programme level, guards, snapshots).
// Arguments: oversampling factor, host block size.
void noBands (benchmark::State& state)
{
    Rig rig (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
    for (auto _ : state)
        rig.runBlock();
    report (state, rig);
}

// (a) Eight bells of +-6 dB at Q 1, the other bands off.
void eightBells (benchmark::State& state)
{
    Rig rig (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));
    for (int b = 0; b < 8; ++b)
    {
        rig.set (b, fieldOn, 1.0f);
        rig.set (b, fieldFreq, 60.0f * static_cast<float> (1 << b));
        rig.set (b, fieldGain, b % 2 == 0 ? 6.0f : -6.0f);
    }
    for (auto _ : state)
        rig.runBlock();
    report (state, rig);
}

// (b) All 24 bands as 96 dB/oct cuts and bells alike with dynamics and saturation on every band.
void everyBandSteepWithDynamicsAndSaturation (benchmark::State& state)
{
    Rig rig (static_cast<int> (state.range (0)));
    for (int b = 0; b < kNumBands; ++b)
    {
        rig.set (b, fieldOn, 1.0f);
        rig.set (b, fieldType, static_cast<float> (b % 2 == 0 ? FilterType::LowCut : FilterType::HighCut));
        rig.set (b, fieldFreq,
                 b % 2 == 0 ? 20.0f + static_cast<float> (b) : 20000.0f - 100.0f * static_cast<float> (b));
        rig.set (b, fieldSlope, 5.0f);
        rig.set (b, fieldDynOn, 1.0f);
        rig.set (b, fieldSatDrive, 0.6f);
        rig.set (b, fieldSatCharacter, 0.7f);
    }
    for (auto _ : state)
        rig.runBlock();
    report (state, rig);
    state.counters["percent_of_core"] =
        benchmark::Counter (static_cast<double> (state.iterations()) * kHostBlock / kHostRate / 100.0,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// Short host blocks weigh the per-block work: snapshots, band updates, dynamics, pipeline fill.
BENCHMARK (noBands)->Args ({1, 512})->Args ({1, 64})->Unit (benchmark::kMicrosecond);
BENCHMARK (eightBells)
    ->Args ({1, 512})
    ->Args ({2, 512})
    ->Args ({4, 512})
    ->Args ({1, 64})
    ->Args ({4, 64})
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (everyBandSteepWithDynamicsAndSaturation)
    ->Arg (1)
    ->Arg (2)
    ->Arg (4)
    ->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
