#pragma once

#include "BenchSandbox.h"
#include "processor/ParameterWrites.h"
#include "processor/PluginProcessor.h"
#include "ui/editor/PluginEditor.h"
#include "ui/editor/UserSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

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

// Times an editor opened to the end of its first paint at scale 1, as a host first shows it; then, untimed,
// hands it to `afterOpening` and closes it. The image cache is emptied around each opening, so each one
// decodes its pictures as the first does.
template <typename AfterOpening>
void timeEditorOpening (benchmark::State& state, QuilmoraQAudioProcessor& processor, AfterOpening&& afterOpening)
{
    juce::ImageCache::releaseUnusedImages();
    for (auto _ : state)
    {
        auto editor = std::make_unique<QuilmoraQAudioProcessorEditor> (processor);
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize (image);
        state.PauseTiming();
        afterOpening (*editor);
        editor.reset();
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();
    }
}

inline void timeEditorOpening (benchmark::State& state, QuilmoraQAudioProcessor& processor)
{
    timeEditorOpening (state, processor, [] (QuilmoraQAudioProcessorEditor&) {});
}

inline void setPlain (QuilmoraQAudioProcessor& processor, const juce::String& id, float plain)
{
    vellumbrix::setPlainValue (processor.apvts, id, plain);
}

// A busy board: all 24 bands on, every type in turn, spread over the range with gains of 2 to 5 dB.
inline void turnOnEveryBand (QuilmoraQAudioProcessor& processor)
{
    for (int b = 0; b < 24; ++b)
    {
        const auto id = "b" + juce::String (b + 1) + "_";
        setPlain (processor, id + "on", 1.0f);
        setPlain (processor, id + "type", (float) (b % 8));
        setPlain (processor, id + "freq", 25.0f * std::pow (2.0f, (float) b * 0.42f));
        setPlain (processor, id + "gain", (b % 2 == 0 ? 1.0f : -1.0f) * (float) (2 + b % 4));
    }
}

template <typename AtExit>
int runEditorBenchmarks (int argc, char** argv, AtExit&& atExit)
{
    BenchSandbox sandbox;
    juce::ScopedJuceInitialiser_GUI juce;
    // A returning user's editor: the first-run lesson over it is measured on its own.
    vellumbrix::ui::UserSettings::markLessonDone();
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
