#include "EightBells.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
enum class Road
{
    wet,
    bypassed,
    delta
};

// ns per stereo frame of processBlock with eight bells, at a host rate of 48 kHz.
void runEightBells (benchmark::State& state, int block, int osIndex, bool linear, Road road,
                    bool afterOtherWork = false)
{
    juce::ScopedJuceInitialiser_GUI juce;
    QuilmoraQAudioProcessor processor;
    auto set = [&] (const juce::String& id, float plain)
    { vellumbrix::setPlainValue (processor.apvts, id, plain); };
    setEightBells (processor);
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

    if (road == Road::bypassed)
        set ("g_bypass", 1.0f);
    processor.deltaActive = road == Road::delta;
    // Past the bypass crossfade, so the timed blocks take the steady road.
    for (int done = 0; done < 4800; done += block)
        processor.processBlock (buffer, midi);

    if (! afterOtherWork)
    {
        for (auto _ : state)
        {
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }
    else
    {
        // A host runs other plug-ins between our blocks: their data pushes ours out of the core's
        // own caches (here 2 MiB, four times this machine's L2), so every block starts cold there.
        std::vector<char> otherWork (2u << 20);
        for (auto _ : state)
        {
            for (size_t at = 0; at < otherWork.size(); at += 64)
                otherWork[at] = static_cast<char> (otherWork[at] + 1);
            benchmark::ClobberMemory();
            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            state.SetIterationTime (took.count());
        }
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter (static_cast<double> (state.iterations()) * block,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void processEightBells (benchmark::State& state)
{
    runEightBells (state, static_cast<int> (state.range (0)), static_cast<int> (state.range (1)),
                   state.range (2) != 0, Road::wet);
}

// The same block fully bypassed, or with the delta monitor on, without oversampling.
void processEightBellsRoad (benchmark::State& state)
{
    runEightBells (state, static_cast<int> (state.range (0)), 0, false, static_cast<Road> (state.range (1)));
}
// Each block after other work has evicted our data from the core's caches, as in a busy session.
void processEightBellsAfterOtherWork (benchmark::State& state)
{
    runEightBells (state, static_cast<int> (state.range (0)), static_cast<int> (state.range (1)), false,
                   Road::wet, true);
}
} // namespace

BENCHMARK (processEightBellsAfterOtherWork)
    ->ArgNames ({ "block", "os" })
    ->ArgsProduct ({ { 64, 512 }, { 0, 1 } })
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (processEightBells)
    ->ArgNames ({ "block", "os", "linear" })
    ->ArgsProduct ({ { 64, 512 }, { 0, 1, 2 }, { 0 } })
    ->Args ({ 512, 0, 1 })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (processEightBellsRoad)
    ->ArgNames ({ "block", "road" })
    ->ArgsProduct ({ { 64, 512 }, { static_cast<int> (Road::bypassed), static_cast<int> (Road::delta) } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
