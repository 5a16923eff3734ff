#include "BenchSupport.h"
#include "tests/ui/HostileData.h"
#include "ui/canvas/DoodlePicture.h"
#include "ui/canvas/EqDisplay.h"
#include "ui/editor/PluginEditor.h"
#include "ui/look/Chalk.h"
#include "ui/look/FallbackTextEditor.h"
#include "ui/look/Theme.h"

#include <chrono>
#include <memory>

// Saved data at the format's limits (long memos, doodles of millions of chalk dashes) opened by the real
// editor, each step a user takes timed on its own: opening the editor to its first paint, hovering the
// band with the memo, opening its card, opening the memo editor, a later paint, and how long a doodle takes
// to reach the screen.
namespace vellumbrix::ui
{
struct EqDisplayTestAccess
{
    static void select (EqDisplay& d, int band) { d.selectImpl (band, false); }
    static bool doodleShown (EqDisplay& d) { return d.doodlePicture.isReady(); }
};
} // namespace vellumbrix::ui

namespace
{
using Access = vellumbrix::ui::EqDisplayTestAccess;
namespace hostile = vellumbrix::ui::hostile;
using hostile::moveEvent;
using hostile::paintAt;

enum Step
{
    open,
    hover,
    card,
    memoEditor,
    paint,
    doodleOnScreen
};
const char* const stepNames[] = {"open", "hover", "card", "memoEditor", "paint", "doodleOnScreen"};


void timeStep (benchmark::State& state, const hostile::SavedData& data, Step step, float scale)
{
    QuilmoraQAudioProcessor processor;
    prepareStereo (processor);
    hostile::load (processor, data);

    // Each step is timed on its own, by the clock, around exactly what it does.
    using Clock = std::chrono::steady_clock;
    const auto timed = [] (auto&& run)
    {
        const auto started = Clock::now();
        run();
        return std::chrono::duration<double> (Clock::now() - started).count();
    };
    for (auto _ : state)
    {
        juce::ImageCache::releaseUnusedImages();
        std::unique_ptr<QuilmoraQAudioProcessorEditor> editor;
        const double opening = timed (
            [&]
            {
                editor = std::make_unique<QuilmoraQAudioProcessorEditor> (processor);
                benchmark::DoNotOptimize (paintAt (*editor, scale));
            });
        auto& canvas = editor->getCanvas();
        const auto node = canvas.nodePoint (0);
        double seconds = opening;
        if (step == hover)
            seconds = timed (
                [&]
                {
                    canvas.mouseMove (moveEvent (canvas, node));
                    benchmark::DoNotOptimize (paintAt (canvas, scale));
                });
        else if (step == card)
            seconds = timed (
                [&]
                {
                    Access::select (canvas, 0);
                    canvas.mouseMove (moveEvent (canvas, node));
                    canvas.timerCallback();
                    benchmark::DoNotOptimize (paintAt (canvas, scale));
                });
        else if (step == memoEditor)
            seconds = timed (
                [&]
                {
                    canvas.openMemoEditor (0);
                    benchmark::DoNotOptimize (paintAt (canvas, scale));
                });
        else if (step == paint)
        {
            Access::select (canvas, 0);
            canvas.mouseMove (moveEvent (canvas, node));
            canvas.timerCallback();
            paintAt (canvas, scale);
            canvas.timerCallback();
            seconds = timed ([&] { benchmark::DoNotOptimize (paintAt (canvas, scale)); });
        }
        else if (step == doodleOnScreen)
            // From the end of the first paint until a paint shows the doodle: until then the message loop
            // runs the repaint the finished picture asks for.
            seconds = timed (
                [&]
                {
                    while (!Access::doodleShown (canvas))
                        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                    benchmark::DoNotOptimize (paintAt (*editor, scale));
                });
        state.SetIterationTime (seconds);
        editor.reset();
    }
}

// The doodle's picture alone at a scale: through a graphics context dash by dash as before (`threads` 0),
// or straight into its pixels on that many threads.
void timeDoodlePicture (benchmark::State& state, const hostile::SavedData& data, float scale, int threads)
{
    const int w = 1300, h = 572;
    const auto strokes = vellumbrix::freedraw::decode (data.doodle());
    auto image = vellumbrix::ui::PictureCache::blankPicture (w, h, scale);
    for (auto _ : state)
    {
        image.clear (image.getBounds());
        if (threads == 0)
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            for (const auto& stroke : strokes)
                vellumbrix::ui::chalk::chalkStrokePath (
                    g, vellumbrix::ui::doodleStrokePath (stroke, (float)w, (float)h),
                    vellumbrix::ui::Theme::chalkYellow, vellumbrix::ui::doodleChalkWidth, stroke.seed);
        }
        else
        {
            vellumbrix::ui::DoodlePicture::drawStrokes (image, strokes, 0, w, h, scale, threads);
        }
    }
}

// The memo editor filled with a whole memo, as it is once it opens long memos whole: a single-line field in
// the hand font without a length limit, the text inserted run by run.
void timeMemoFill (benchmark::State& state, int characters)
{
    const auto memo = hostile::longMemo (characters);
    for (auto _ : state)
    {
        vellumbrix::ui::FallbackTextEditor editor;
        editor.setMultiLine (false, false);
        editor.setFont (vellumbrix::ui::Theme::hand (14.0f));
        editor.setSize (160, 22);
        editor.setTextWithFallback (memo);
        benchmark::DoNotOptimize (editor.getTotalNumChars());
    }
    state.counters["runs"] = (double) vellumbrix::ui::glyphs::split (memo, vellumbrix::ui::Theme::hand (14.0f)).size();
}

// A memo split into the runs of the hand font and the fallback, the text the memo editor is filled with.
void timeMemoSplit (benchmark::State& state, int characters)
{
    const auto memo = hostile::longMemo (characters);
    const auto font = vellumbrix::ui::Theme::hand (14.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize (vellumbrix::ui::glyphs::split (memo, font));
}

void registerAll()
{
    // Three openings a step; fewer where one opening takes minutes.
    const int iterations = juce::jmax (
        1, juce::SystemStats::getEnvironmentVariable ("VELLUMBRIX_BENCH_ITERATIONS", "3").getIntValue());
    for (int characters : {10000, 1000000})
        benchmark::RegisterBenchmark (("memoSplit/" + juce::String (characters)).toRawUTF8(),
                                      [characters] (benchmark::State& state) { timeMemoSplit (state, characters); })
            ->Unit (benchmark::kMillisecond)
            ->Iterations (iterations);
    // A whole-memo editor (no length limit) is filled run by run, and the field lays out all of its text
    // again on every insert: minutes for a long memo with many runs, whatever the split costs.
    for (int characters : {1000, 10000, 30000})
        benchmark::RegisterBenchmark (("memoFillWhole/" + juce::String (characters)).toRawUTF8(),
                                      [characters] (benchmark::State& state) { timeMemoFill (state, characters); })
            ->Unit (benchmark::kMillisecond)
            ->Iterations (1);
    for (const auto& data : hostile::savedDataCases())
    {
        if (!data.doodle)
            continue;
        for (float scale : {1.0f, 1.6f})
            for (int threads : {0, 1, 4})
            {
                // Through a context the zigzag takes minutes: that figure comes from the opening before the
                // mend.
                if (threads == 0 && juce::String (data.name).startsWith ("zigzag"))
                    continue;
                const auto name =
                    "picture/" + juce::String (data.name) + "/scale:" + juce::String (scale, 1) +
                    (threads == 0 ? juce::String ("/context") : "/threads:" + juce::String (threads));
                benchmark::RegisterBenchmark (name.toRawUTF8(),
                                              [data, scale, threads] (benchmark::State& state)
                                              { timeDoodlePicture (state, data, scale, threads); })
                    ->Unit (benchmark::kMillisecond)
                    ->Iterations (iterations);
            }
    }
    for (const auto& data : hostile::savedDataCases())
    {
        const bool doodle = (bool)data.doodle;
        const std::vector<Step> steps = doodle ? std::vector<Step>{open, paint, doodleOnScreen}
                                               : std::vector<Step>{open, hover, card, memoEditor, paint};
        for (float scale : {1.0f, 1.6f})
            for (auto step : steps)
            {
                const auto name =
                    juce::String (data.name) + "/" + stepNames[step] + "/scale:" + juce::String (scale, 1);
                benchmark::RegisterBenchmark (name.toRawUTF8(), [data, step, scale] (benchmark::State& state)
                                              { timeStep (state, data, step, scale); })
                    ->Unit (benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations (iterations);
            }
    }
}
} // namespace

int main (int argc, char** argv)
{
    registerAll();
    return runEditorBenchmarks (argc, argv);
}
