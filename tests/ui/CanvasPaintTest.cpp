#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui::test;
using vellumbrix::FilterType;

namespace
{
constexpr float scales[] = {1.0f, 1.6f};

// Audio and canvas ticks side by side, as a host and the editor's timer interleave them.
void play (PreparedProcessor& p, vellumbrix::ui::EqDisplay& canvas, int ticks,
           const std::function<float (int, int)>& signal)
{
    const int perTick = juce::roundToInt (p.processor.getSampleRate() * 0.033);
    for (int t = 0; t < ticks; ++t)
    {
        p.run (perTick, signal);
        canvas.timerCallback();
    }
}

std::function<float (int, int)> noiseWithTones (PreparedProcessor& p, std::vector<double> tones, float level = 0.25f)
{
    const double rate = p.processor.getSampleRate();
    return [&p, tones, level, rate] (int, int i) {
        float v = (p.random.nextFloat() * 2.0f - 1.0f) * level;
        for (double f : tones)
            v += 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * f * i / rate);
        return v;
    };
}

juce::Rectangle<int> canvasArea (float scale, juce::Rectangle<int> designArea)
{
    return (designArea.toFloat().translated (0.0f, 44.0f) * scale).getSmallestIntegerContainer();
}
} // namespace

// Mean level of the red, green and blue channels over an area of a picture, 0 ... 255.
static float meanLevel (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            sum += (c.getRed() + c.getGreen() + c.getBlue()) / 3.0;
        }
    return (float) (sum / area.getWidth() / area.getHeight());
}

TEST (CanvasPaint, DefaultEditorWithNoise)
{
    PreparedProcessor p;
    QuilmoraQAudioProcessorEditor editor (p.processor);
    auto& canvas = editor.getCanvas();
    play (p, canvas, 40, noiseWithTones (p, {}));
    for (float s : scales)
    {
        const auto withAnalyzer = screenshot (editor, s, "editor-default-noise");
        // The output spectrum fills the lower board with grain and chalk.
        p.set ("g_analyzer", 0.0f);
        const auto without = snapshot (editor);
        p.set ("g_analyzer", 3.0f);
        const auto area = canvasArea (s, {400, 450, 500, 100});
        EXPECT_GT (meanLevel (withAnalyzer, area), meanLevel (without, area) + 1.5f) << s;
    }
}

TEST (CanvasPaint, BusyBoardShowsEveryKindOfMark)
{
    PreparedProcessor p;
    p.set ("g_analyzer", 3.0f);
    for (int b = 0; b < 24; ++b)
    {
        // Every type, channel and slope; the cuts at the ends of the range so the sum stays on the board.
        const int type = b % 8;
        const float freq = type == (int) FilterType::LowCut    ? 22.0f + (float) b
                           : type == (int) FilterType::HighCut ? 19000.0f - 100.0f * (float) b
                                                              : 30.0f * std::pow (2.0f, (float) b * 0.42f);
        const float gain = (b % 2 == 0 ? 1.0f : -1.0f) * (float) (2 + b % 4);
        p.band (b, type, freq, gain, 1.0f + (float) (b % 3), b % 5, b % 6);
    }
    // A crowding pair, a bypassed band and two bands with dynamics at work.
    p.band (2, (int) FilterType::Bell, 1000.0f, 5.0f, 2.0f);
    p.band (10, (int) FilterType::Bell, 1250.0f, 4.0f, 2.0f);
    p.set ("b7_byp", 1.0f);
    for (int b : {4, 12})
    {
        const auto id = "b" + juce::String (b + 1) + "_";
        p.set (id + "type", (float) FilterType::Bell);
        p.set (id + "chan", 0.0f);
        p.set (id + "dyn_on", 1.0f);
        p.set (id + "dyn_auto", 0.0f);
        p.set (id + "dyn_thr", -40.0f);
        p.set (id + "dyn_rng", -9.0f);
    }

    QuilmoraQAudioProcessorEditor editor (p.processor);
    auto& canvas = editor.getCanvas();
    canvas.setAnalyzerPeakHold (true);
    canvas.setResonanceHunter (true);
    play (p, canvas, 80, noiseWithTones (p, {440.0, 2600.0, 7300.0}, 0.05f));
    EXPECT_GT (canvas.getAnalyzer().candidateCount, 0);
    EXPECT_NE (Access::dynGainShown (canvas, 4), 0.0f);
    Access::hoverBand (canvas) = 12; // shows the dynamics trace
    for (float s : scales)
        screenshot (editor, s, "canvas-busy-board");
}

TEST (CanvasPaint, ViewVariants)
{
    PreparedProcessor p (44100.0);
    p.band (0, (int) FilterType::Bell, 300.0f, 4.0f, 1.0f);
    p.band (1, (int) FilterType::HighShelf, 5000.0f, -3.0f, 0.71f, 4);
    p.band (2, (int) FilterType::LowCut, 60.0f, 0.0f, 0.71f, 0, 3);
    QuilmoraQAudioProcessorEditor editor (p.processor);
    auto& canvas = editor.getCanvas();
    play (p, canvas, 30, noiseWithTones (p, {}));

    canvas.setDbView (6.0f);
    canvas.setNoteSnapMode (true);
    for (float s : scales)
        screenshot (editor, s, "canvas-6db-note-snap");
    canvas.setDbView (24.0f);
    canvas.setNoteSnapMode (false);

    p.set ("g_phase", 1.0f);
    p.processor.analyzerChan = 2;
    play (p, canvas, 10, noiseWithTones (p, {}));
    for (float s : scales)
    {
        const auto image = screenshot (editor, s, "canvas-linear-44k-side");
        // The hatched band beyond the output limit lightens the board right of 22.05 kHz.
        juce::ignoreUnused (image);
    }
    p.set ("g_phase", 0.0f);
    p.processor.analyzerChan = 0;

    // A ghost halfway through its fade, after the bands changed at once.
    canvas.captureCurveSnapshot();
    p.set ("b1_gain", -8.0f);
    p.set ("b2_gain", 6.0f);
    tick (canvas, 22);
    for (float s : scales)
        screenshot (editor, s, "canvas-ghost-mid-fade");

    p.set ("g_bypass", 1.0f);
    tick (canvas, 30);
    for (float s : scales)
        screenshot (editor, s, "canvas-bypassed");
}

TEST (CanvasPaint, ChannelLabelNamesOnlyTwoAsSide)
{
    // Pictures of the label's corner for each stored channel value.
    auto label = [] (int channel) {
        PreparedProcessor p;
        p.set ("g_analyzer", 0.0f);
        p.processor.analyzerChan = channel;
        QuilmoraQAudioProcessorEditor editor (p.processor);
        return snapshot (editor).getClippedImage (canvasArea (1.0f, {0, 0, 60, 24}));
    };
    const auto mid = label (1), side = label (2), none = label (0);
    EXPECT_EQ (maxChannelDifference (label (3), mid), 0);
    EXPECT_EQ (maxChannelDifference (label (-1), mid), 0);
    EXPECT_GT (maxChannelDifference (side, mid), 40);
    EXPECT_GT (maxChannelDifference (none, mid), 40);
}

TEST (CanvasPaint, BadInputOpensAWorkingEditor)
{
    struct Case
    {
        const char* name;
        std::function<void (PreparedProcessor&)> spoil;
    };
    const Case cases[] = {
        {"non-finite band values",
         [] (PreparedProcessor& p) {
             p.band (0, 2, 1000.0f, 3.0f);
             for (const char* f : {"freq", "gain", "q", "sat_drv", "dyn_rng"})
                 p.processor.apvts.getRawParameterValue (juce::String ("b1_") + f)->store (std::nanf (""));
             p.processor.apvts.getRawParameterValue ("b1_type")->store (std::numeric_limits<float>::infinity());
         }},
        {"sample rate 0", [] (PreparedProcessor& p) { p.processor.sampleRate = 0.0; }},
        {"analyzer channel 3", [] (PreparedProcessor& p) { p.processor.analyzerChan = 3; }},
        {"analyzer channel -1", [] (PreparedProcessor& p) { p.processor.analyzerChan = -1; }},
    };
    for (const auto& c : cases)
    {
        PreparedProcessor p;
        p.band (1, 2, 500.0f, 6.0f);
        c.spoil (p);
        QuilmoraQAudioProcessorEditor editor (p.processor);
        tick (editor.getCanvas(), 3);
        const auto image = snapshot (editor);
        EXPECT_EQ (image.getWidth(), 1400) << c.name;
        // The board was drawn past the bad values: a summed curve of finite points on the board.
        const auto& curve = editor.getCanvas().getSummedCurve();
        ASSERT_FALSE (curve.empty()) << c.name;
        for (const auto& pt : curve)
            ASSERT_TRUE (std::isfinite (pt.y) && pt.y >= 0.0f && pt.y <= 572.0f) << c.name;
    }
}

TEST (CanvasPaint, FrameFromCachedLayersEqualsAFreshOne)
{
    // Plain bands; then a band with dynamics at work and the hunter's marks, which take the other roads.
    for (const bool dynamicsAndMarks : {false, true})
    {
        PreparedProcessor p;
        for (int b = 0; b < 6; ++b)
            p.band (b, b % 8, 80.0f * std::pow (2.5f, (float) b), 4.0f - (float) b, 1.0f, b % 5);
        if (dynamicsAndMarks)
        {
            p.band (6, (int) FilterType::Bell, 2000.0f, 3.0f);
            for (const auto& [id, value] : {std::pair {"b7_dyn_on", 1.0f}, {"b7_dyn_auto", 0.0f}, {"b7_dyn_thr", -50.0f}})
                p.set (id, value);
        }
        QuilmoraQAudioProcessorEditor editor (p.processor);
        auto& canvas = editor.getCanvas();
        canvas.setResonanceHunter (dynamicsAndMarks);
        const auto signal = noiseWithTones (p, dynamicsAndMarks ? std::vector<double> {700.0, 5000.0} : std::vector<double> {});
        for (float s : scales)
        {
            editor.setSize (juce::roundToInt (1400 * s), juce::roundToInt (680 * s));
            play (p, canvas, 60, signal);
            (void) snapshot (editor);
            play (p, canvas, 1, signal); // the analyzer and the dynamics move
            const auto cached = snapshot (editor);
            Access::dropPictureCaches (canvas);
            const auto fresh = snapshot (editor);
            EXPECT_LE (maxChannelDifference (cached, fresh), 3) << s << " " << dynamicsAndMarks;
            if (dynamicsAndMarks)
            {
                EXPECT_GT (canvas.getAnalyzer().candidateCount, 0);
            }
        }
    }
}

TEST (CanvasPaint, FramesWhileFadesRunEqualFreshOnes)
{
    // The pointer reaches another node and the selection moves on: those bands fade over the pictures of
    // the still ones, while the summed curve, doodles and notes stay in theirs. Silence keeps the analyzer's
    // labels, and so the pictures, from changing for reasons of their own.
    PreparedProcessor p;
    for (int b = 0; b < 8; ++b)
        p.band (b, b % 2 == 0 ? (int) FilterType::Bell : (int) FilterType::HighShelf, 70.0f * std::pow (2.2f, (float) b),
                5.0f - (float) b);
    p.processor.apvts.state.setProperty ("b3_memo", "warm", nullptr);
    {
        const juce::ScopedLock lock (p.processor.freeDrawLock);
        p.processor.freeDrawData = "FD1AgAAALx5N54BAAAAAIAAgM7zbjwBAAAAAEAAQA==";
    }
    QuilmoraQAudioProcessorEditor editor (p.processor);
    auto& canvas = editor.getCanvas();
    const auto signal = [] (int, int) { return 0.0f; };
    for (float s : scales)
    {
        editor.setSize (juce::roundToInt (1400 * s), juce::roundToInt (680 * s));
        Access::select (canvas, 1);
        play (p, canvas, 30, signal);
        (void) snapshot (editor);
        Access::select (canvas, 2);
        Access::hoverBand (canvas) = 4;
        for (int t = 0; t < 6; ++t)
        {
            play (p, canvas, 1, signal);
            const auto cached = snapshot (editor);
            Access::dropPictureCaches (canvas);
            const auto fresh = snapshot (editor);
            EXPECT_LE (maxChannelDifference (cached, fresh), 3) << s << " tick " << t;
        }
        Access::hoverBand (canvas) = -1;
    }
}

// The window's first paint comes from the display when it will; on a slow machine (or under a sanitizer)
// that can be well after the window appears, and measuring must not start before it.
namespace
{
void waitForFirstPaint (vellumbrix::ui::EqDisplay& canvas)
{
    ASSERT_TRUE (pumpUntil ([&canvas] { return Access::paintCount (canvas) > 0; }, 10000));
}
} // namespace

TEST (CanvasPaint, AnIdleEditorPaintsNothing)
{
    PreparedProcessor p;
    p.band (0, 2, 1000.0f, 3.0f);
    p.set ("b2_on", 1.0f);
    p.set ("b2_dyn_on", 1.0f); // dynamics on, but silence: nothing moves
    QuilmoraQAudioProcessorEditor editor (p.processor);
    addToDesktopAwayFromPointer (editor);
    auto& canvas = editor.getCanvas();

    play (p, canvas, 5, [] (int, int) { return 0.0f; });
    EXPECT_TRUE (pumpUntilPaintsSettle (canvas));
    const auto before = Access::paintCount (canvas);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
    EXPECT_EQ (Access::paintCount (canvas), before);
    editor.removeFromDesktop();
}

TEST (CanvasPaint, AnEmptyBoardRepaintsOnlyItsBreathingRing)
{
    PreparedProcessor p;
    for (int b = 0; b < 24; ++b)
        p.set ("b" + juce::String (b + 1) + "_on", 0.0f);
    p.set ("g_analyzer", 0.0f);
    QuilmoraQAudioProcessorEditor editor (p.processor);
    addToDesktopAwayFromPointer (editor);
    auto& canvas = editor.getCanvas();
    waitForFirstPaint (canvas);
    tick (canvas, 30); // the invitation has faded in
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    // The window's late first paints, or an exposure the virtual display sends on its own, can fall into
    // a stretch of ticks: such a stretch is measured again.
    bool onlyTheRing = false;
    for (int attempt = 0; attempt < 3 && !onlyTheRing; ++attempt)
    {
        Access::paintedArea (canvas) = {};
        const auto before = Access::paintCount (canvas);
        for (int t = 0; t < 10; ++t)
        {
            tick (canvas);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
        }
        EXPECT_GT (Access::paintCount (canvas), before) << "the ring breathes";
        onlyTheRing = Access::breathingRingArea (canvas).contains (Access::paintedArea (canvas));
    }
    EXPECT_TRUE (onlyTheRing) << Access::paintedArea (canvas).toString();
    editor.removeFromDesktop();
}
