#pragma once

#include "BenchSandbox.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

// What every editor benchmark starts from: a stereo processor prepared as a host leaves it, and a main
// that runs the benchmarks with the framework's GUI side up and the user's files out of reach.
inline void prepareStereo (QuilmoraQAudioProcessor& processor, double rate = 48000.0, int block = 512)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
}

template <typename AtExit>
int runEditorBenchmarks (int argc, char** argv, AtExit&& atExit)
{
    BenchSandbox sandbox;
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    atExit();
    return 0;
}

inline int runEditorBenchmarks (int argc, char** argv)
{
    return runEditorBenchmarks (argc, argv, [] {});
}
