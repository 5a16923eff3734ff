/*
 * Times chalk strokes, chalk dust and wood fills drawn by the software renderer, and the plain
 * copy of a finished board to compare them with. Each benchmark takes its scale from the first
 * argument and allocates its images before the timed loop, so only drawing and the setup of the
 * graphics context are measured. The drawing loops scale the context, which keeps their
 * coordinates in design pixels. The target is not cleared between passes, so new marks land on
 * those of earlier ones.
 */
#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace chalk = vellumbrix::ui::chalk;
namespace Theme = vellumbrix::ui::Theme;

// The canvas is 1300 x 572 design pixels; the editor scales it to its window. Argument: scale x 10.
namespace
{
constexpr int canvasWidth = 1300;
constexpr int canvasHeight = 572;

float scaleOf (const benchmark::State& state)
{
    // Benchmark arguments are integers, hence the tenths: 16 becomes 1.6.
    return static_cast<float> (state.range (0)) / 10.0f;
}

juce::Image canvasImage (float scale)
{
    // At scale 1.6 this is 2080 x 915 pixels, the height rounded from 915.2. The image starts out
    // transparent.
    return juce::Image (juce::Image::ARGB, juce::roundToInt (canvasWidth * scale),
                        juce::roundToInt (canvasHeight * scale), true, juce::SoftwareImageType());
}

// A response curve across the canvas, one vertex every step design pixels. Each segment shorter than
// 3.2 px is one dash, so the cost follows the vertex count.
juce::Path fullWidthCurve (int step)
{
    juce::Path curve;
    // The step must be above zero or the loop never ends. Step 1 gives 1301 vertices, step 4 gives
    // 326, and both reach the right edge.
    for (int x = 0; x <= canvasWidth; x += step)
    {
        const float t = static_cast<float> (x) / canvasWidth;
        // y grows downwards, so the first term is a narrow peak near x = 390 (y about 175) and the
        // second a wider dip near x = 910 (y about 376).
        const float y = 286.0f - 120.0f * std::exp (-std::pow ((t - 0.3f) / 0.06f, 2.0f)) +
                        90.0f * std::exp (-std::pow ((t - 0.7f) / 0.12f, 2.0f)) + 20.0f * std::sin (t * 9.0f);
        x == 0 ? curve.startNewSubPath (static_cast<float> (x), y) : curve.lineTo (static_cast<float> (x), y);
    }
    return curve;
}

void strokeCurve (benchmark::State& state, chalk::Halo halo)
{
    const float scale = scaleOf (state);
    auto image = canvasImage (scale);
    const auto curve = fullWidthCurve (static_cast<int> (state.range (1)));
    chalk::Seed seed = 1;

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        // The seed changes on every pass, so the result averages over many seeds.
        chalk::chalkStrokePath (g, curve, Theme::curve, 2.2f, seed++, halo);
    }
}

void BM_ChalkStrokePath_FullWidthCurve (benchmark::State& state)
{
    strokeCurve (state, chalk::Halo::None);
}

void BM_ChalkStrokePath_FullWidthCurveSoftHalo (benchmark::State& state)
{
    strokeCurve (state, chalk::Halo::Soft);
}

void BM_ChalkDust (benchmark::State& state)
{
    const float scale = scaleOf (state);
    auto image = canvasImage (scale);
    chalk::Seed seed = 1;

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        chalk::chalkDust (g, {650.0f, 286.0f}, 40.0f, static_cast<int> (state.range (1)), Theme::textHi,
                          seed++, 1.0f);
    }
}

// What a frame pays once the board is cached in an image at the window's scale.
void BM_CachedBoardBlit (benchmark::State& state)
{
    const float scale = scaleOf (state);
    auto image = canvasImage (scale);
    auto board = canvasImage (scale);
    {
        // The inner scope ends this context before the loop reads the board.
        juce::Graphics g (board);
        g.addTransform (juce::AffineTransform::scale (scale));
        chalk::woodFill (g, {0.0f, 0.0f, static_cast<float> (canvasWidth), static_cast<float> (canvasHeight)},
                         1u, false, Theme::wood, Theme::woodDark);
    }

    for (auto _ : state)
    {
        juce::Graphics g (image);
        // No transform here: the board already has the target's pixel size, and scaling would
        // enlarge it twice.
        g.drawImageAt (board, 0, 0);
    }
}

void BM_WoodFill_Canvas (benchmark::State& state)
{
    const float scale = scaleOf (state);
    auto image = canvasImage (scale);
    chalk::Seed seed = 1;

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        chalk::woodFill (g, {0.0f, 0.0f, static_cast<float> (canvasWidth), static_cast<float> (canvasHeight)},
                         seed++, false, Theme::wood, Theme::woodDark);
    }
}
} // namespace

// Arguments: scale x 10, vertex step in design pixels.
BENCHMARK (BM_ChalkStrokePath_FullWidthCurve)
    ->ArgsProduct ({{10, 16}, {1, 4}})
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ChalkStrokePath_FullWidthCurveSoftHalo)
    ->ArgsProduct ({{10, 16}, {1, 4}})
    ->Unit (benchmark::kMillisecond);
// The second argument here is the amount handed to chalkDust, not a vertex step.
BENCHMARK (BM_ChalkDust)
    ->Args ({10, 60})
    ->Args ({16, 60})
    ->Args ({10, 600})
    ->Args ({16, 600})
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WoodFill_Canvas)->Arg (10)->Arg (16)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CachedBoardBlit)->Arg (10)->Arg (16)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // Declared first so that JUCE outlives every benchmark run.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    // Initialize removes the flags it knows, so anything left over ends the program before a run
    // starts.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
