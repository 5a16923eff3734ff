/*
 * Compares the cost of two stereo oversamplers, JUCE's and HalfBandOversampler, by timing the same
 * up-and-down round trip on each. Each benchmark builds and initialises its own oversampler, then
 * hands it to the shared template, so both get identical noise and the same timed loop.
 */
#include "engine/HalfBandOversampler.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

using namespace vellumbrix;

namespace
{
// A stereo up-and-down round trip per block, the processing in between left out: ns per stereo host
// frame for JUCE's polyphase IIR oversampler (as the processor used to build it) and for ours.
template <typename Oversampler>
void roundTrip (benchmark::State& state, Oversampler& oversampler)
{
    const auto block = static_cast<size_t> (state.range (1));
    std::vector<float> left (block), right (block);
    std::minstd_rand random (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (auto* channel : { &left, &right })
        for (auto& v : *channel)
            v = noise (random);

    // Flushes denormals for the whole loop, since very small filter values could otherwise slow
    // the arithmetic and distort the timing.
    juce::ScopedNoDenormals noDenormals;
    float* channels[] = { left.data(), right.data() };
    juce::dsp::AudioBlock<float> hostBlock (channels, 2, block);
    for (auto _ : state)
    {
        auto up = oversampler.processSamplesUp (hostBlock);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        // Writes its result into hostBlock, which the next iteration then takes as input.
        oversampler.processSamplesDown (hostBlock);
        benchmark::ClobberMemory();
    }
    // Elapsed time divided by frames, so blocks of 64 and 512 can be compared directly.
    state.counters["ns_per_frame"] =
        benchmark::Counter (static_cast<double> (state.iterations() * block),
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void juceOversampler (benchmark::State& state)
{
    // JUCE takes the order as an exponent: 1 means 2x and 2 means 4x.
    juce::dsp::Oversampling<float> oversampler (2, static_cast<size_t> (state.range (0)),
                                                juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                true, true);
    oversampler.initProcessing (static_cast<size_t> (state.range (1)));
    roundTrip (state, oversampler);
}

void halfBandOversampler (benchmark::State& state)
{
    HalfBandOversampler oversampler (2, static_cast<int> (state.range (0)));
    oversampler.initProcessing (static_cast<size_t> (state.range (1)));
    roundTrip (state, oversampler);
}
} // namespace

// The product gives four runs, each order with each block size.
BENCHMARK (juceOversampler)->ArgNames ({ "order", "block" })->ArgsProduct ({ { 1, 2 }, { 64, 512 } });
BENCHMARK (halfBandOversampler)->ArgNames ({ "order", "block" })->ArgsProduct ({ { 1, 2 }, { 64, 512 } });
