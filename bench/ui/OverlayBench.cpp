#include "BenchSupport.h"
#include "processor/PluginProcessor.h"
#include "ui/editor/PluginEditor.h"
#include "ui/editor/UserSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

// The four overlays: each one's paint alone, a whole editor frame under each with the analyzer
// running, the editor's first frame with the lesson, and the timetable opened over 500 user presets.
namespace
{
enum Overlay
{
    none = 0,
    savePrompt = 1,
    cheatSheet = 2,
    lesson = 3,
    timetable = 4
};

void writeUserPresets (QuilmoraQAudioProcessor& processor, int count)
{
    auto folder = processor.userPresetDirectory();
    folder.deleteRecursively();
    folder.createDirectory();
    juce::XmlElement root ("Parameters");
    for (int i = 0; i < count; ++i)
        root.writeTo (
            folder.getChildFile ("User preset " + juce::String (i).paddedLeft ('0', 3) + ".eqpreset"));
}

struct Rig
{
    Rig()
    {
        prepareStereo (processor);
        set ("g_analyzer", 3.0f);
        turnOnEveryBand (processor);
        writeUserPresets (processor, 13);
        editor = std::make_unique<QuilmoraQAudioProcessorEditor> (processor);
    }

    void set (const juce::String& id, float plain) { setPlain (processor, id, plain); }

    void open (Overlay overlay)
    {
        switch (overlay)
        {
            case savePrompt:
                editor->openSavePrompt ("Lead vocal, bright");
                break;
            case cheatSheet:
                editor->toggleCheatSheet();
                break;
            case lesson:
                editor->replayLesson();
                break;
            case timetable:
                editor->toggleTimetable();
                break;
            case none:
                break;
        }
    }

    juce::Component& overlayComponent (Overlay overlay)
    {
        switch (overlay)
        {
            case savePrompt:
                return editor->getSavePrompt();
            case cheatSheet:
                return editor->getHelpOverlay();
            case lesson:
                return editor->getLesson();
            case timetable:
                return editor->getTimetable();
            case none:
                break;
        }
        return editor->getContent();
    }

    // One tick's worth of audio (33 ms) and the canvas's tick.
    void step()
    {
        juce::AudioBuffer<float> buffer (2, 528);
        juce::MidiBuffer midi;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.2f);
        for (int block = 0; block < 3; ++block)
            processor.processBlock (buffer, midi);
        editor->getCanvas().timerCallback();
    }

    QuilmoraQAudioProcessor processor;
    std::unique_ptr<QuilmoraQAudioProcessorEditor> editor;
    juce::Random random{5};
};

float scaleOf (const benchmark::State& state)
{
    return (float)state.range (0) / 10.0f;
}

juce::Image frameImage (float scale)
{
    return juce::Image (juce::Image::RGB, juce::roundToInt (1400 * scale), juce::roundToInt (680 * scale),
                        true, juce::SoftwareImageType());
}

// The overlay's own drawing (children included) over its whole area: the first frame after it opens
// (its picture drawn anew), or any later one (the picture kept).
void overlayPaint (benchmark::State& state)
{
    const float scale = scaleOf (state);
    const auto overlay = (Overlay)state.range (1);
    const bool firstFrame = state.range (2) == 0;
    Rig rig;
    rig.open (overlay);
    auto& component = rig.overlayComponent (overlay);
    auto image = frameImage (scale);
    for (auto _ : state)
    {
        if (firstFrame)
        {
            state.PauseTiming();
            component.setVisible (false); // drops the kept picture
            component.setVisible (true);
            state.ResumeTiming();
        }
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, false);
    }
}
BENCHMARK (overlayPaint)
    ->ArgsProduct ({{10, 16}, {savePrompt, cheatSheet, lesson, timetable}, {0, 1}})
    ->ArgNames ({"scale_x10", "overlay", "kept"})
    ->Unit (benchmark::kMillisecond);

// A whole editor frame at 1.6 while the analyzer moves under an open overlay: audio and the tick
// outside the timing, the paint of the editor inside.
void editorFrameUnderOverlay (benchmark::State& state)
{
    const auto overlay = (Overlay)state.range (0);
    Rig rig;
    rig.editor->setSize (2240, 1088);
    rig.open (overlay);
    for (int i = 0; i < 30; ++i)
        rig.step();
    auto image = frameImage (1.6f);
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.step();
        state.ResumeTiming();
        juce::Graphics g (image);
        rig.editor->paintEntireComponent (g, false);
    }
}
BENCHMARK (editorFrameUnderOverlay)
    ->DenseRange (none, timetable)
    ->ArgName ("overlay")
    ->Unit (benchmark::kMillisecond);

// Editor open to the end of its first paint for a first-time user, the lesson on top.
void editorOpenWithLesson (benchmark::State& state)
{
    QuilmoraQAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    vellumbrix::ui::UserSettings::file().deleteFile();
    timeEditorOpening (state, processor, [&state] (QuilmoraQAudioProcessorEditor& editor) {
        if (!editor.getLesson().isVisible())
            state.SkipWithError ("the lesson did not show");
    });
    vellumbrix::ui::UserSettings::markLessonDone();
}
BENCHMARK (editorOpenWithLesson)
    ->Iterations (1)
    ->Repetitions (10)
    ->ReportAggregatesOnly (true)
    ->Unit (benchmark::kMillisecond);

// The timetable opened over 500 user presets: the folder listed, the layout made, the first frame.
void timetableOpen (benchmark::State& state)
{
    Rig rig;
    writeUserPresets (rig.processor, (int)state.range (0));
    for (auto _ : state)
    {
        rig.editor->toggleTimetable();
        auto image = rig.editor->createComponentSnapshot (rig.editor->getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize (image);
        state.PauseTiming();
        rig.editor->toggleTimetable();
        state.ResumeTiming();
    }
}
BENCHMARK (timetableOpen)->Arg (500)->ArgName ("users")->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return runEditorBenchmarks (argc, argv);
}
