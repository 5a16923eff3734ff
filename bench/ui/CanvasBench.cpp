#include "BenchSupport.h"
#include "processor/PluginProcessor.h"
#include "ui/canvas/EqDisplay.h"
#include "ui/editor/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

// The canvas as the editor's timer and the host drive it: a prepared processor fed audio between ticks.
namespace
{
enum Scene
{
    allBandsWithAnalyzer = 0, // 24 bands on, Pre+Post analyzer fed noise
    resonanceMarks = 1,       // the same with the resonance hunter offering marks
    dynamicBands = 2          // 24 bands with dynamics at work
};

struct Rig
{
    explicit Rig (double rate, Scene scene)
    {
        prepareStereo (processor, rate);

        set ("g_analyzer", 3.0f);
        turnOnEveryBand (processor);
        for (int b = 0; b < 24; ++b)
        {
            const auto id = "b" + juce::String (b + 1) + "_";
            set (id + "chan", (float) (b % 5));
            if (scene == dynamicBands)
            {
                set (id + "type", 2.0f);
                set (id + "dyn_on", 1.0f);
                set (id + "dyn_auto", 0.0f);
                set (id + "dyn_thr", -50.0f);
                set (id + "dyn_rng", -9.0f);
            }
        }
        tones = scene == resonanceMarks;

        canvas = std::make_unique<vellumbrix::ui::EqDisplay> (processor);
        canvas->setSize (1300, 572);
        if (tones)
            canvas->setResonanceHunter (true);
        canvas->setAnalyzerPeakHold (true);
        for (int t = 0; t < 60; ++t)
            step();
    }

    void set (const juce::String& id, float plain) { setPlain (processor, id, plain); }

    // One tick's worth of audio (33 ms), then the canvas's tick.
    void feed()
    {
        const int n = (int) std::lround (processor.getSampleRate() * 0.033);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int start = 0; start < n; start += 512)
        {
            const int count = std::min (512, n - start);
            buffer.setSize (2, count, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < count; ++i)
                {
                    float v = (random.nextFloat() * 2.0f - 1.0f) * 0.2f;
                    if (tones)
                        v += 0.3f * (float) std::sin (0.0576 * (position + i)) + 0.2f * (float) std::sin (0.41 * (position + i));
                    buffer.setSample (c, i, v);
                }
            processor.processBlock (buffer, midi);
            position += count;
        }
    }

    void step()
    {
        feed();
        canvas->timerCallback();
    }

    QuilmoraQAudioProcessor processor;
    std::unique_ptr<vellumbrix::ui::EqDisplay> canvas;
    juce::Random random { 3 };
    juce::int64 position = 0;
    bool tones = false;
};

float scaleOf (const benchmark::State& state) { return (float) state.range (0) / 10.0f; }

// One frame of the canvas at a scale: audio and the tick outside the timing, the paint inside.
void canvasPaint (benchmark::State& state)
{
    const float scale = scaleOf (state);
    Rig rig (48000.0, (Scene) state.range (1));
    juce::Image image (juce::Image::RGB, juce::roundToInt (1300 * scale), juce::roundToInt (572 * scale), true,
                       juce::SoftwareImageType());
    auto paint = [&] {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        rig.canvas->paintEntireComponent (g, false);
    };
    paint(); // the first frame builds the still pictures for this scale; steady frames are measured
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.step();
        state.ResumeTiming();
        paint();
    }
}
BENCHMARK (canvasPaint)
    ->ArgsProduct ({{10, 16}, {allBandsWithAnalyzer, resonanceMarks, dynamicBands}})
    ->ArgNames ({"scale_x10", "scene"})
    ->Unit (benchmark::kMillisecond);

// The canvas tick with the analyzer taking one tick's frames, at 48 and 192 kHz.
void canvasTimer (benchmark::State& state)
{
    Rig rig ((double) state.range (0), allBandsWithAnalyzer);
    rig.canvas->setResonanceHunter (true);
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.feed();
        state.ResumeTiming();
        rig.canvas->timerCallback();
    }
}
BENCHMARK (canvasTimer)->Arg (48000)->Arg (192000)->ArgName ("rate")->Unit (benchmark::kMillisecond);

// Editor open to the end of its first paint at scale 1, as a host shows it.
void editorOpen (benchmark::State& state)
{
    QuilmoraQAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    timeEditorOpening (state, processor);
}
BENCHMARK (editorOpen)->Iterations (1)->Repetitions (10)->ReportAggregatesOnly (true)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return runEditorBenchmarks (argc, argv);
}
