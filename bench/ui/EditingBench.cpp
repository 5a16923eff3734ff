#include "BenchSupport.h"
#include "processor/PluginProcessor.h"
#include "ui/canvas/BandInspector.h"
#include "ui/canvas/EqDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

// What editing costs on the message thread: hover hit tests, one event of a 24-band group drag, a frame
// painted while dragging with the analyzer running, the band card painted mid-fade, and the tick of a
// canvas whose card is at rest. 24 bands are on; the second argument picks the phase mode.
namespace
{
struct EditRig
{
    explicit EditRig (bool linearPhase)
    {
        prepareStereo (processor);
        set ("g_analyzer", 3.0f);
        set ("g_phase", linearPhase ? 1.0f : 0.0f);
        turnOnEveryBand (processor);
        canvas = std::make_unique<vellumbrix::ui::EqDisplay> (processor);
        canvas->setSize (1300, 572);
        for (int t = 0; t < 30; ++t)
            step();
    }

    void set (const juce::String& id, float plain) { setPlain (processor, id, plain); }

    void feed()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int start = 0; start < 1584; start += 512)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.2f);
            processor.processBlock (buffer, midi);
        }
    }

    void step()
    {
        feed();
        canvas->timerCallback();
    }

    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> downAt,
                            bool dragged)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, canvas.get(), canvas.get(), juce::Time::getCurrentTime(),
                                 downAt, juce::Time::getCurrentTime(), 1, dragged);
    }

    // Every band in the selection, by Ctrl-clicks, then a press on band 12 that starts the group drag.
    juce::Point<float> startGroupDrag()
    {
        const auto cmd =
            juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::leftButtonModifier);
        canvas->selectImpl (0, false);
        for (int b = 1; b < 24; ++b)
        {
            const auto at = canvas->nodePoint (b);
            canvas->mouseDown (event (at, cmd, at, false));
            canvas->mouseUp (event (at, {}, at, false));
        }
        const auto at = canvas->nodePoint (12);
        canvas->mouseDown (event (at, juce::ModifierKeys::leftButtonModifier, at, false));
        return at;
    }

    vellumbrix::ui::BandInspector* card()
    {
        for (auto* child : canvas->getChildren())
            if (auto* c = dynamic_cast<vellumbrix::ui::BandInspector*> (child))
                return c;
        return nullptr;
    }

    QuilmoraQAudioProcessor processor;
    std::unique_ptr<vellumbrix::ui::EqDisplay> canvas;
    juce::Random random{5};
};

// Hover over the board among the curves: node, handle, mark and skirt lookups.
void hoverMove (benchmark::State& state)
{
    EditRig rig (state.range (0) != 0);
    int i = 0;
    for (auto _ : state)
    {
        const juce::Point<float> at (300.0f + (float) (i % 700), 220.0f + (float) (i % 5) * 20.0f);
        ++i;
        rig.canvas->mouseMove (rig.event (at, {}, at, false));
    }
}
BENCHMARK (hoverMove)->Arg (0)->Arg (1)->ArgName ("linear")->Unit (benchmark::kMicrosecond);

// One drag event of a 24-band group: 48 parameter writes, before any painting.
void groupDragEvent (benchmark::State& state)
{
    EditRig rig (state.range (0) != 0);
    const auto from = rig.startGroupDrag();
    const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    int i = 0;
    rig.canvas->mouseDrag (rig.event (from + juce::Point<float> (10.0f, 0.0f), held, from, true));
    for (auto _ : state)
    {
        const juce::Point<float> offset ((float) (i % 2 == 0 ? 30 : -30), (float) (i % 3) * 4.0f);
        ++i;
        rig.canvas->mouseDrag (rig.event (from + offset, held, from, true));
    }
    rig.canvas->mouseUp (rig.event (from, {}, from, true));
    // Every band moved: the drag really was a group drag.
    if (rig.processor.apvts.getRawParameterValue ("b1_freq")->load() == 25.0f)
        state.SkipWithError ("the group did not move");
}
BENCHMARK (groupDragEvent)->Arg (0)->Arg (1)->ArgName ("linear")->Unit (benchmark::kMicrosecond);

// The paint of a frame at scale 1.6 while one band is dragged with the analyzer running; the audio, the
// drag event and the tick before it are outside the timing.
void frameWhileDragging (benchmark::State& state)
{
    EditRig rig (state.range (0) != 0);
    const float scale = 1.6f;
    juce::Image image (juce::Image::RGB, juce::roundToInt (1300 * scale), juce::roundToInt (572 * scale),
                       true, juce::SoftwareImageType());
    const auto from = rig.canvas->nodePoint (10);
    const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    rig.canvas->mouseDown (rig.event (from, held, from, false));
    {
        // The still pictures (board, grid, grain) are drawn once, before the timing.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        rig.canvas->paintEntireComponent (g, false);
    }
    int i = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.feed();
        const juce::Point<float> offset ((float) (i % 40) * 3.0f, (float) (i % 7) * 5.0f);
        ++i;
        rig.canvas->mouseDrag (rig.event (from + offset, held, from, true));
        rig.canvas->timerCallback();
        state.ResumeTiming();
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        rig.canvas->paintEntireComponent (g, false);
    }
    rig.canvas->mouseUp (rig.event (from, {}, from, true));
}
BENCHMARK (frameWhileDragging)->Arg (0)->Arg (1)->ArgName ("linear")->Unit (benchmark::kMillisecond);

// The band card painted at scale 1.6 while it fades in.
void cardPaintDuringFade (benchmark::State& state)
{
    EditRig rig (false);
    rig.canvas->selectImpl (2, false);
    auto* card = rig.card();
    const float scale = 1.6f;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (388 * scale), juce::roundToInt (154 * scale),
                       true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        card->fade = 0.5f;
        card->setAlpha (0.5f);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        card->paintEntireComponent (g, false);
    }
}
BENCHMARK (cardPaintDuringFade)->Unit (benchmark::kMillisecond);

// The canvas tick with a band selected and its card at rest (no audio): what an idle editor spends.
void idleTickWithCardAtRest (benchmark::State& state)
{
    EditRig rig (false);
    rig.canvas->selectImpl (2, false);
    for (int t = 0; t < 10; ++t)
    {
        rig.canvas->timerCallback();
        rig.card()->timerCallback();
    }
    for (auto _ : state)
        rig.canvas->timerCallback();
}
BENCHMARK (idleTickWithCardAtRest)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    return runEditorBenchmarks (argc, argv);
}
