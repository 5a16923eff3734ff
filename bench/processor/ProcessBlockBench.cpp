#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// ns per stereo frame of processBlock with eight bells, at a host rate of 48 kHz.
void processEightBells (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    const int osIndex = static_cast<int> (state.range (1));
    const bool linear = state.range (2) != 0;

    juce::ScopedJuceInitialiser_GUI juce;
    QuilmoraQAudioProcessor processor;
    auto set = [&] (const juce::String& id, float plain)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    };
    const float freqs[] = { 60, 150, 400, 1000, 2500, 5000, 8000, 12000 };
    for (int b = 0; b < 8; ++b)
    {
        const auto n = juce::String (b + 1);
        set ("b" + n + "_on", 1);
        set ("b" + n + "_type", 2);
        set ("b" + n + "_freq", freqs[b]);
        set ("b" + n + "_gain", b % 2 == 0 ? 6.0f : -6.0f);
        set ("b" + n + "_q", 1);
    }
    set ("g_os", (float) osIndex);
    set ("g_phase", linear ? 1.0f : 0.0f);
    processor.setRateAndBufferSizeDetails (48000.0, block);
    processor.prepareToPlay (48000.0, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter (static_cast<double> (state.iterations()) * block,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (processEightBells)
    ->ArgNames ({ "block", "os", "linear" })
    ->ArgsProduct ({ { 64, 512 }, { 0, 1, 2 }, { 0 } })
    ->Args ({ 512, 0, 1 })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
