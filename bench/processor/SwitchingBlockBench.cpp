#include "EightBells.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

// The block in which the oversampling factor switches, or the delta monitor starts, restarts filters
// on the audio thread: at 192 kHz in 64-sample blocks such a block has 333 us, like any other.
namespace
{
enum class Event
{
    none,
    factorSwitch,
    deltaStart
};

void switchingBlock (benchmark::State& state)
{
    constexpr double rate = 192000.0;
    constexpr int block = 64;
    const auto event = static_cast<Event> (state.range (0));

    juce::ScopedJuceInitialiser_GUI juce;
    QuilmoraQAudioProcessor processor;
    auto set = [&] (const juce::String& id, float plain)
    { vellumbrix::setPlainValue (processor.apvts, id, plain); };
    setEightBells (processor);
    set ("g_os", 1);
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random random (1);
    auto fill = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
    };
    for (int b = 0; b < 200; ++b)
    {
        fill();
        processor.processBlock (buffer, midi);
    }

    std::vector<double> took;
    int factorIndex = 1;
    for (auto _ : state)
    {
        // Untimed: the change itself, and a block that lets the previous event settle.
        processor.deltaActive = false;
        fill();
        processor.processBlock (buffer, midi);
        if (event == Event::factorSwitch)
        {
            factorIndex = factorIndex == 1 ? 2 : 1;
            set ("g_os", (float) factorIndex);
        }
        processor.deltaActive = event == Event::deltaStart;
        fill();

        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (elapsed.count());
        took.push_back (elapsed.count() * 1e6);
    }

    std::sort (took.begin(), took.end());
    if (! took.empty())
    {
        state.counters["median_us"] = took[took.size() / 2];
        state.counters["max_us"] = took.back();
        state.counters["budget_percent"] = 100.0 * took[took.size() / 2] / (1e6 * block / rate);
    }
}
} // namespace

// Event 0 is a plain block, 1 the block where the factor switches between 2x and 4x, 2 the block where
// the delta monitor starts.
BENCHMARK (switchingBlock)
    ->ArgName ("event")
    ->DenseRange (0, 2)
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
