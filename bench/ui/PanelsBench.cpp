/*
 * Times how long the top bar, context bar and meter take to paint into a software image at scales
 * 1.0 and 1.6. One rig, built on first use and resized by each benchmark, holds a processor and an
 * editor already fed with loud audio. Each region benchmark passes a function that picks a
 * rectangle to one shared template, which clips the image to it and paints the whole editor
 * through that clip. The first-paint benchmark builds a fresh editor per iteration on the same
 * processor.
 */
#include "BenchSupport.h"
#include "processor/PluginProcessor.h"
#include "ui/editor/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

// The three panels as the window repaints them: whole, and the small strips their timers repaint.
// The argument is the editor scale times ten.
namespace
{
struct Rig
{
    Rig()
    {
        prepareStereo (processor);
        editor = std::make_unique<QuilmoraQAudioProcessorEditor> (processor);
        editor->getContextBar().setHint ("Drag to move the band - Shift for fine steps");

        // Loud audio: three full bars with their hold lines and a clip.
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // The buffer is refilled for each block because processBlock works in place. The phase
        // runs on through block * 512 + i, so the sine has no jump between blocks. The left
        // channel peaks at 1.1, over full scale, and the right is inverted.
        for (int block = 0; block < 20; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (
                        c, i, 1.1f * std::sin (0.05f * (float)(block * 512 + i)) * (c == 0 ? 1.0f : -0.95f));
            processor.processBlock (buffer, midi);
            // The constructor does not return to a message loop between blocks, so the meter's
            // timer is ticked by hand.
            editor->getMeter().timerCallback();
        }
        editor->getTopBar().timerCallback();
    }

    // Paints the editor window's region r (design units) at the scale, as the window's repaint does.
    void paintRegion (juce::Image& image, float scale, juce::Rectangle<int> r)
    {
        // No transform is set here: rig() has already sized the editor in scaled pixels, so only
        // the clip needs scaling. It is rounded outwards, so a strip from y = 0 to 44 at 1.6 ends
        // at 70.4 and is clipped at 71.
        juce::Graphics g (image);
        g.reduceClipRegion (
            r.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer());
        editor->paintEntireComponent (g, true);
    }

    // Declared before the editor, and therefore destroyed after it.
    QuilmoraQAudioProcessor processor;
    std::unique_ptr<QuilmoraQAudioProcessorEditor> editor;
};

// One rig for all benchmarks; main drops it before the framework shuts down.
std::unique_ptr<Rig>& sharedRig()
{
    static std::unique_ptr<Rig> shared;
    return shared;
}

// The resize happens on every call, because the previous benchmark may have left the shared editor
// at another scale. The reference is valid until the shared pointer is reset.
Rig& rig (float scale)
{
    auto& shared = sharedRig();
    if (shared == nullptr)
        shared = std::make_unique<Rig>();
    shared->editor->setSize (juce::roundToInt (1400 * scale), juce::roundToInt (680 * scale));
    return *shared;
}

template <typename Region> void paintRegionBench (benchmark::State& state, Region region)
{
    const float scale = (float)state.range (0) / 10.0f;
    auto& r = rig (scale);
    juce::Image image (juce::Image::RGB, juce::roundToInt (1400 * scale), juce::roundToInt (680 * scale),
                       true, juce::SoftwareImageType());
    // Asked for once, after rig() has laid the editor out at this scale and outside the timed
    // loop.
    const auto area = region (*r.editor);
    r.paintRegion (image, scale, area); // caches filled once, as after the first frame
    for (auto _ : state)
        r.paintRegion (image, scale, area);
}

// Converts a rectangle in c's own coordinates to those of the editor's content, the space
// paintRegion scales from.
juce::Rectangle<int> inEditor (QuilmoraQAudioProcessorEditor& e, juce::Component& c,
                               juce::Rectangle<int> local)
{
    return e.getContent().getLocalArea (&c, local);
}

void topBarPaint (benchmark::State& s)
{
    paintRegionBench (s, [] (auto& e) { return e.getTopBar().getBounds(); });
}
void contextBarPaint (benchmark::State& s)
{
    paintRegionBench (s, [] (auto& e) { return e.getContextBar().getBounds(); });
}
void meterPaint (benchmark::State& s)
{
    paintRegionBench (s, [] (auto& e) { return e.getMeter().getBounds(); });
}
void corrStrip (benchmark::State& s)
{
    paintRegionBench (s,
                      [] (auto& e) {
                          // Anchored to the right edge: it starts 110 units before it and is 102
                          // wide, which leaves 8 units free.
                          return inEditor (e, e.getTopBar(), {e.getTopBar().getWidth() - 110, 0, 102, 44});
                      });
}
void hintStrip (benchmark::State& s)
{
    paintRegionBench (s, [] (auto& e)
                      { return inEditor (e, e.getContextBar(), e.getContextBar().hintStrip()); });
}
void latencyStrip (benchmark::State& s)
{
    paintRegionBench (
        s, [] (auto& e)
        { return inEditor (e, e.getContextBar(), e.getContextBar().getLatencyArea().expanded (4)); });
}
void abKnobFrame (benchmark::State& s)
{
    // These are literal top bar coordinates, so they do not follow a change of its layout.
    paintRegionBench (s, [] (auto& e) { return inEditor (e, e.getTopBar(), {839, 10, 56, 24}); });
}

// The panels' first paint, caches empty, as in the editor's first frame (each panel alone, so the
// canvas's own first paint is not counted here).
void panelsFirstPaint (benchmark::State& state)
{
    const float scale = (float)state.range (0) / 10.0f;
    auto& r = rig (scale);
    juce::Image image (juce::Image::RGB, juce::roundToInt (1400 * scale), juce::roundToInt (680 * scale),
                       true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        state.PauseTiming();
        auto editor = std::make_unique<QuilmoraQAudioProcessorEditor> (r.processor);
        editor->setSize (image.getWidth(), image.getHeight());
        state.ResumeTiming();
        for (auto* panel : std::initializer_list<juce::Component*>{
                 &editor->getTopBar(), &editor->getContextBar(), &editor->getMeter()})
        {
            // Each panel gets its own Graphics, so no transform carries over from the one before.
            // The scale comes before the origin, so positions stay in design units: an x of 100
            // lands on pixel 160 at 1.6.
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.setOrigin (panel->getPosition());
            panel->paintEntireComponent (g, true);
        }
        state.PauseTiming();
        // Destroyed by hand while timing is paused; left to the end of the scope, the destruction
        // would be timed.
        editor.reset();
        state.ResumeTiming();
    }
}

#define PANEL_BENCH(name)                                                                                    \
    BENCHMARK (name)->Arg (10)->Arg (16)->ArgName ("scale10")->Unit (benchmark::kMicrosecond)
PANEL_BENCH (topBarPaint);
PANEL_BENCH (contextBarPaint);
PANEL_BENCH (meterPaint);
PANEL_BENCH (corrStrip);
PANEL_BENCH (hintStrip);
PANEL_BENCH (latencyStrip);
PANEL_BENCH (abKnobFrame);
BENCHMARK (panelsFirstPaint)
    ->Arg (10)
    ->Arg (16)
    ->ArgName ("scale10")
    ->Unit (benchmark::kMillisecond)
    ->Iterations (10);
} // namespace

int main (int argc, char** argv)
{
    return runEditorBenchmarks (argc, argv, [] { sharedRig().reset(); });
}
