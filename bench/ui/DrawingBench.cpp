#include "BenchSupport.h"
#include "ui/canvas/EqDisplay.h"
#include "ui/canvas/FreeDraw.h"
#include "ui/editor/PluginEditor.h"

#include <cmath>
#include <memory>

// Drawing and notes on the board: the curve fit at its worst, frames in Draw and Free mode at their limits,
// notes and readouts over a busy board, the wipe, doodle commits and erases at the limits, and opening an
// editor whose project holds the largest doodle.
namespace vellumbrix::ui
{
// The benchmark reaches the canvas's state as its tests do.
struct EqDisplayTestAccess
{
    static CurveFit::Result fit (EqDisplay& d) { return d.fitDrawnCurve(); }
    static std::vector<float>& trace (EqDisplay& d) { return d.drawTrace; }
    static void tracing (EqDisplay& d, juce::Point<float> at)
    {
        d.tracing = true;
        d.pointerPos = at;
        d.pointerInside = true;
    }
    static DoodleBoard& doodles (EqDisplay& d) { return d.doodles; }
    static void notes (EqDisplay& d)
    {
        d.primaryBand = 2;
        d.hoverBand = 5;
        d.readoutBand = 2;
        d.readoutTicks = 40;
        d.readoutValue = "1.00 kHz";
        d.readoutDetail = " +4.0 dB";
        d.pointerPos = {700.0f, 200.0f};
        d.pointerInside = true;
    }
    // The pointer moves on to another node and the primary band changes with it: hover and selection fades
    // run on the bands left and the bands reached.
    static void moveOn (EqDisplay& d, int band)
    {
        d.selectImpl (band, false);
        d.hoverBand = (band + 3) % 24;
    }
    static void wipe (EqDisplay& d) { d.startWipe(); }
    static bool wiping (EqDisplay& d) { return d.wipeProgress >= 0.0f; }
};
} // namespace vellumbrix::ui

namespace
{
using Access = vellumbrix::ui::EqDisplayTestAccess;
constexpr float W = 1300.0f, H = 572.0f;

void feedNoise (QuilmoraQAudioProcessor& p, juce::Random& random)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 3; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.2f);
        p.processBlock (buffer, midi);
    }
}

void paintAt (vellumbrix::ui::EqDisplay& canvas, juce::Image& image, float scale)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    canvas.paintEntireComponent (g, false);
}

// 20000 points in ten strokes of 2000, as the text saves them.
juce::String largestDoodle()
{
    std::vector<vellumbrix::freedraw::Stroke> strokes (10);
    for (size_t s = 0; s < strokes.size(); ++s)
    {
        strokes[s].seed = (std::uint32_t) s * 977u;
        for (int i = 0; i < 2000; ++i)
            strokes[s].points.push_back ({(float) i / 2000.0f, 0.1f + 0.08f * (float) s + 0.03f * std::sin ((float) i / 30.0f)});
    }
    return vellumbrix::freedraw::encode (strokes);
}

// The worst fit: 24 bands that stay outside the sketch, all 96 dB/oct cuts, and a sketch that asks for ten
// bells.
void fitWorstCase (benchmark::State& state)
{
    QuilmoraQAudioProcessor processor;
    prepareStereo (processor);
    setPlain (processor, "g_phase", (float) state.range (0));
    for (int b = 0; b < 24; ++b)
    {
        const auto id = "b" + juce::String (b + 1) + "_";
        setPlain (processor, id + "on", 1.0f);
        setPlain (processor, id + "type", b < 12 ? 0.0f : 6.0f);
        setPlain (processor, id + "freq", b < 12 ? 20.0f + (float) b : 15000.0f + 100.0f * (float) b);
        setPlain (processor, id + "slope", 5.0f);
    }
    vellumbrix::ui::EqDisplay canvas (processor);
    canvas.setSize ((int) W, (int) H);
    auto& trace = Access::trace (canvas);
    trace.assign ((size_t) W, std::numeric_limits<float>::quiet_NaN());
    for (size_t x = 300; x < 1100; ++x)
        trace[x] = H / 2.0f - 60.0f * std::sin ((float) (x - 300) / 800.0f * 31.4f);
    for (auto _ : state)
        benchmark::DoNotOptimize (Access::fit (canvas));
}
BENCHMARK (fitWorstCase)->Arg (0)->Arg (1)->ArgName ("linear")->Unit (benchmark::kMillisecond);

enum Scene
{
    drawMidStroke = 0,
    freeAtLimits = 1,
    notesAndReadouts = 2,
    wipe = 3,
    fadesRunning = 4
};

// One frame at scale 1.6 with the analyzer fed noise between frames.
void frame (benchmark::State& state)
{
    const auto scene = (Scene) state.range (0);
    QuilmoraQAudioProcessor processor;
    prepareStereo (processor);
    turnOnEveryBand (processor);
    if (scene == notesAndReadouts || scene == freeAtLimits || scene == fadesRunning)
    {
        const juce::ScopedLock lock (processor.freeDrawLock);
        processor.freeDrawData = largestDoodle();
    }
    processor.apvts.state.setProperty ("b3_memo", "bright vocal", nullptr);
    processor.apvts.state.setProperty ("b6_memo", "air", nullptr);

    vellumbrix::ui::EqDisplay canvas (processor);
    canvas.setSize ((int) W, (int) H);
    const float scale = 1.6f;
    juce::Image image (juce::Image::RGB, juce::roundToInt (W * scale), juce::roundToInt (H * scale), true,
                       juce::SoftwareImageType());
    juce::Random random (9);

    if (scene == drawMidStroke)
    {
        canvas.setDrawMode (true);
        auto& trace = Access::trace (canvas);
        for (size_t x = 200; x < 700; ++x)
            trace[x] = H / 2.0f - 80.0f * std::sin ((float) x / 90.0f);
        Access::tracing (canvas, {700.0f, H / 2.0f});
    }
    else if (scene == freeAtLimits)
    {
        canvas.setFreeMode (true);
        auto& doodles = Access::doodles (canvas);
        doodles.totalPoints = 20000 - 2048; // the live stroke may still take its 2048 points
        doodles.press ({10.0f, 400.0f}, false, W, H);
        for (int i = 1; i < 2048; ++i)
            doodles.drag ({10.0f + 0.6f * (float) i, 400.0f + 30.0f * std::sin ((float) i / 40.0f)}, W, H);
    }
    else if (scene == notesAndReadouts || scene == fadesRunning)
    {
        Access::notes (canvas);
    }

    // Steady frames: the selection and hover fades have settled.
    for (int t = 0; t < 20; ++t)
        canvas.timerCallback();
    paintAt (canvas, image, scale);
    int frames = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        feedNoise (processor, random);
        canvas.timerCallback();
        if (scene == wipe && !Access::wiping (canvas))
            Access::wipe (canvas); // the wipe runs 22 ticks; taking its picture is not a frame of it
        else if (scene == notesAndReadouts)
            Access::notes (canvas);
        else if (scene == fadesRunning && ++frames % 12 == 0)
            Access::moveOn (canvas, (frames / 12) % 24); // a fade lasts about ten ticks
        state.ResumeTiming();
        paintAt (canvas, image, scale);
    }
}
BENCHMARK (frame)->DenseRange (drawMidStroke, fadesRunning)->ArgName ("scene")->Unit (benchmark::kMillisecond);

// A stroke committed with the largest doodle saved: the text encoded and handed over, and the next frame
// that shows it (appended: only the new stroke is drawn onto the picture). An erase draws the picture anew.
void doodleAtLimits (benchmark::State& state)
{
    const bool erase = state.range (0) != 0;
    QuilmoraQAudioProcessor processor;
    prepareStereo (processor);
    {
        const juce::ScopedLock lock (processor.freeDrawLock);
        processor.freeDrawData = largestDoodle();
    }
    vellumbrix::ui::EqDisplay canvas (processor);
    canvas.setSize ((int) W, (int) H);
    canvas.setFreeMode (true);
    auto& doodles = Access::doodles (canvas);
    const float scale = 1.6f;
    juce::Image image (juce::Image::RGB, juce::roundToInt (W * scale), juce::roundToInt (H * scale), true,
                       juce::SoftwareImageType());
    paintAt (canvas, image, scale);
    for (auto _ : state)
    {
        state.PauseTiming();
        doodles.reload(); // back to the largest doodle, its picture already drawn
        doodles.totalPoints = 19000;
        paintAt (canvas, image, scale);
        state.ResumeTiming();
        if (erase)
        {
            doodles.press ({650.0f, 0.1f * H + 0.08f * 5.0f * H}, true, W, H);
            doodles.release (W, H);
        }
        else
        {
            doodles.press ({100.0f, 500.0f}, false, W, H);
            for (int i = 1; i < 400; ++i)
                doodles.drag ({100.0f + 2.5f * (float) i, 500.0f}, W, H);
            doodles.release (W, H);
        }
        paintAt (canvas, image, scale);
    }
}
BENCHMARK (doodleAtLimits)->Arg (0)->Arg (1)->ArgName ("erase")->Unit (benchmark::kMillisecond);

// Editor open to the end of its first paint, the project holding the largest doodle.
void editorOpenWithLargestDoodle (benchmark::State& state)
{
    QuilmoraQAudioProcessor processor;
    prepareStereo (processor);
    {
        const juce::ScopedLock lock (processor.freeDrawLock);
        processor.freeDrawData = largestDoodle();
    }
    timeEditorOpening (state, processor);
}
BENCHMARK (editorOpenWithLargestDoodle)->Iterations (1)->Repetitions (10)->ReportAggregatesOnly (true)
    ->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return runEditorBenchmarks (argc, argv);
}
