#include "EditingTestSupport.h"
#include "ui/canvas/CanvasGeometry.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui::test;
using vellumbrix::FilterType;

// Sketching in Draw mode, doodling in Free mode and writing memos, through the real canvas in the editor.
namespace
{
constexpr float W = 1300.0f, H = 572.0f;

double landscape (double f)
{
    const double x = std::log2 (f / 1000.0), y = std::log2 (f / 150.0), z = std::log2 (f / 6000.0);
    return 5.0 * std::exp (-x * x / 0.5) - 4.0 * std::exp (-y * y / 0.32) + 3.0 / (1.0 + std::exp (-3.0 * z));
}

// Draws level(f) over the whole board through the mouse handlers: a press at column 0, one drag per
// column, the release.
void sketch (EditingRig& rig, const std::function<double (double)>& level)
{
    auto at = [&] (int x) {
        const double f = vellumbrix::ui::geometry::freqAt ((double) x / (double) W);
        return juce::Point<float> ((float) x, vellumbrix::ui::geometry::gainToY ((float) level (f), rig.canvas().getDbRange(), H));
    };
    rig.press (at (0));
    for (int x = 1; x < (int) W; ++x)
        rig.dragTo (at (x));
    rig.release (at ((int) W - 1));
}

// The summed response of every band now on against the sketched level, at the grid frequencies.
double worstMiss (EditingRig& rig, const std::function<double (double)>& level, double& rms)
{
    auto& c = rig.canvas();
    double worst = 0.0, sum = 0.0;
    const int n = 240;
    for (int k = 0; k < n; ++k)
    {
        const double f = 20.0 * std::pow (2000.0, (double) k / (n - 1));
        double total = 0.0;
        for (int b = 0; b < vellumbrix::kNumBands; ++b)
        {
            const auto id = [b] (const char* field) { return "b" + juce::String (b + 1) + "_" + field; };
            if (rig.p.get (id ("on")) < 0.5f)
                continue;
            const auto type = (FilterType) (int) rig.p.get (id ("type"));
            const bool cut = type == FilterType::LowCut || type == FilterType::HighCut;
            total += 20.0 * std::log10 (c.bandMagnitudeAt (b, type, (int) rig.p.get (id ("slope")), rig.p.get (id ("freq")),
                                                          cut ? 0.0f : rig.p.get (id ("gain")), rig.p.get (id ("q")), f,
                                                          c.engineRate()));
        }
        const double e = total - level (f);
        worst = std::max (worst, std::abs (e));
        sum += e * e;
    }
    rms = std::sqrt (sum / n);
    return worst;
}
} // namespace

TEST (DrawingOnTheBoard, ASketchBecomesBandsThatFollowIt)
{
    for (const bool linear : {false, true})
    {
        EditingRig rig;
        rig.p.set ("g_phase", linear ? 1.0f : 0.0f);
        rig.p.band (0, (int) FilterType::Bell, 700.0f, 9.0f); // inside the sketch: replaced
        rig.settle();
        auto& c = rig.canvas();
        c.setDrawMode (true);
        sketch (rig, landscape);
        double rms = 0.0;
        const double worst = worstMiss (rig, landscape, rms);
        EXPECT_LE (rms, 0.5) << linear;
        EXPECT_LE (worst, 1.0) << linear;
        EXPECT_EQ (rig.undoName(), "Draw EQ");
        if (!linear)
        {
            tick (c, 5); // the trace fades, the ghost of the old curve with it, the new nodes pop in
            for (float s : {1.0f, 1.6f})
                screenshot (*rig.editor, s, "drawing-after-fit");
            rig.editor->setSize (1400, 680);
        }

        // One undo brings the old band back alone.
        rig.p.processor.undoManager.undo();
        EXPECT_GT (rig.p.get ("b1_on"), 0.5f);
        EXPECT_NEAR (rig.p.get ("b1_gain"), 9.0f, 1e-3f);
        for (int b = 1; b < vellumbrix::kNumBands; ++b)
            EXPECT_LT (rig.p.get ("b" + juce::String (b + 1) + "_on"), 0.5f) << b;
        c.setDrawMode (false);
    }
}

TEST (DrawingOnTheBoard, ARampThatLevelsOffIsFittedWithoutCancellingGiants)
{
    // A straight rise from -18 dB at 20 Hz to 0 dB at 200 Hz, and its mirror at the top: the sketch
    // levels off above the floor, so no band may reach more than 3 dB beyond the 18 dB it asks for.
    const double rampDecades = std::log10 (200.0 / 20.0), mirrorDecades = std::log10 (20000.0 / 8000.0);
    const std::pair<const char*, std::function<double (double)>> sketches[] = {
        {"ramp",
         [=] (double f) { return f >= 200.0 ? 0.0 : -18.0 * (1.0 - std::log10 (f / 20.0) / rampDecades); }},
        {"mirror",
         [=] (double f) {
             return f <= 8000.0    ? 0.0
                    : f >= 20000.0 ? -18.0
                                   : -18.0 * std::log10 (f / 8000.0) / mirrorDecades;
         }},
    };
    for (const double rate : {48000.0, 96000.0})
        for (const bool linear : {false, true})
            for (const auto& [name, level] : sketches)
            {
                EditingRig rig;
                rig.p.prepare (rate);
                rig.p.set ("g_phase", linear ? 1.0f : 0.0f);
                rig.settle();
                auto& c = rig.canvas();
                c.setDrawMode (true);
                sketch (rig, level);
                c.setDrawMode (false);

                const auto what = juce::String (name) + " at " + juce::String (rate / 1000.0) + " kHz, " +
                                  (linear ? "linear" : "minimum") + " phase";
                double rms = 0.0;
                const double worst = worstMiss (rig, level, rms);
                EXPECT_LE (rms, 0.5) << what;
                EXPECT_LE (worst, 1.0) << what;
                for (int b = 0; b < vellumbrix::kNumBands; ++b)
                {
                    const auto id = [b] (const char* field)
                    { return "b" + juce::String (b + 1) + "_" + field; };
                    if (rig.p.get (id ("on")) < 0.5f)
                        continue;
                    const auto type = (FilterType) (int) rig.p.get (id ("type"));
                    if (type == FilterType::LowCut || type == FilterType::HighCut)
                        continue;
                    EXPECT_LE (std::abs (rig.p.get (id ("gain"))), 21.0f)
                        << what << ": band at " << rig.p.get (id ("freq")) << " Hz";
                }
                if (rate == 48000.0 && !linear)
                {
                    rig.move ({-200.0f, -200.0f}); // the chalk leaves the board, and its readout with it
                    tick (c, 25); // the trace and the ghost of the old curve fade, the new nodes pop in
                    for (float scale : {1.0f, 1.6f})
                        screenshot (*rig.editor, scale, juce::String ("drawing-fit-") + name);
                }
            }
}

TEST (DrawingOnTheBoard, ClicksInFreeModePublishDoodles)
{
    EditingRig rig;
    auto& c = rig.canvas();
    auto text = [&rig] {
        const juce::ScopedLock lock (rig.p.processor.freeDrawLock);
        return rig.p.processor.freeDrawData;
    };
    c.setFreeMode (true);
    rig.click ({650.0f, 286.0f});
    EXPECT_EQ (text(), "FD1AQAAALx5N54BAAAAAIAAgA==");
    rig.click ({325.0f, 143.0f});
    EXPECT_EQ (text(), "FD1AgAAALx5N54BAAAAAIAAgM7zbjwBAAAAAEAAQA==");
    rig.rightClick ({650.0f, 286.0f});
    rig.click ({325.0f, 143.0f}, juce::ModifierKeys::altModifier);
    EXPECT_EQ (text(), "FD1AAAAAA==");

    rig.click ({100.0f, 100.0f});
    c.clearFreeDoodle();
    EXPECT_EQ (text(), "");
    EXPECT_FALSE (rig.p.processor.undoManager.canUndo()) << "erasing doodles is no undo step";
    c.setFreeMode (false);
}

TEST (DrawingOnTheBoard, MemosAreWrittenOnceAndKeptOnEscape)
{
    EditingRig rig;
    rig.p.band (2, (int) FilterType::Bell, 1000.0f, 4.0f);
    rig.settle();
    auto& c = rig.canvas();
    auto memo = [&rig] { return rig.p.processor.apvts.state.getProperty ("b3_memo").toString(); };
    auto& editor = Access::memoEditor (c);

    c.openMemoEditor (2);
    ASSERT_TRUE (editor.isVisible());
    editor.setText ("  bright vocal  ", juce::sendNotification);
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pump (50); // the focus loss that hiding causes arrives late and must not store again
    EXPECT_EQ (memo(), "bright vocal");
    EXPECT_EQ (rig.undoName(), "Write memo");

    c.openMemoEditor (2);
    editor.setText ("other", juce::sendNotification);
    editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pump (50);
    EXPECT_EQ (memo(), "bright vocal") << "Esc keeps the old memo";

    // The band switched off by the host closes the editor at the next tick, storing nothing.
    c.openMemoEditor (2);
    editor.setText ("lost", juce::sendNotification);
    rig.p.set ("b3_on", 0.0f);
    tick (c);
    EXPECT_FALSE (editor.isVisible());
    EXPECT_EQ (memo(), "bright vocal");

    rig.p.processor.undoManager.undo();
    EXPECT_EQ (memo(), "");

    // Two notes beside their nodes (one in Greek and Cyrillic), and the editor open on a third band.
    rig.p.set ("b3_on", 1.0f);
    rig.p.band (5, (int) FilterType::HighShelf, 6000.0f, -3.0f);
    rig.p.band (7, (int) FilterType::Bell, 250.0f, -5.0f);
    auto& state = rig.p.processor.apvts.state;
    state.setProperty ("b3_memo", "bright vocal", nullptr);
    state.setProperty ("b6_memo", juce::String::fromUTF8 ("\xce\xb1\xce\xb9\xce\xb8\xce\xAD\xcf\x81\xce\xb1\xcf\x82 \xd0\xb2\xd0\xbe\xd0\xb7\xd0\xb4\xd1\x83\xd1\x85"), nullptr);
    Access::primaryBand (c) = 2;
    Access::hoverBand (c) = 5;
    c.openMemoEditor (7);
    editor.setTextWithFallback ("kick");
    tick (c, 10);
    for (float s : {1.0f, 1.6f})
        screenshot (*rig.editor, s, "drawing-memos");
    rig.editor->setSize (1400, 680);
    c.commitMemoEditor();
}

TEST (DrawingOnTheBoard, AllClearErasesBandsWithTheirNotesOrOnlyTheDoodle)
{
    EditingRig rig;
    for (int b = 0; b < 3; ++b)
    {
        rig.p.band (b, (int) FilterType::Bell, 300.0f * (float) (b + 1), 3.0f);
        rig.p.processor.apvts.state.setProperty ("b" + juce::String (b + 1) + "_memo", "note " + juce::String (b), nullptr);
    }
    rig.settle();
    auto& clearAll = rig.editor->getContextBar().onClearAll;
    clearAll();
    for (int b = 0; b < 3; ++b)
    {
        EXPECT_LT (rig.p.get ("b" + juce::String (b + 1) + "_on"), 0.5f);
        EXPECT_EQ (rig.p.processor.apvts.state.getProperty ("b" + juce::String (b + 1) + "_memo").toString(), "");
    }
    EXPECT_EQ (rig.undoName(), "Clear all bands");
    rig.p.processor.undoManager.undo();
    for (int b = 0; b < 3; ++b)
    {
        EXPECT_GT (rig.p.get ("b" + juce::String (b + 1) + "_on"), 0.5f);
        EXPECT_EQ (rig.p.processor.apvts.state.getProperty ("b" + juce::String (b + 1) + "_memo").toString(),
                   "note " + juce::String (b));
    }

    // In Free mode only the doodle goes: no band, no undo step.
    rig.settle();
    auto& c = rig.canvas();
    c.setFreeMode (true);
    rig.click ({400.0f, 300.0f});
    clearAll();
    {
        const juce::ScopedLock lock (rig.p.processor.freeDrawLock);
        EXPECT_EQ (rig.p.processor.freeDrawData, "");
    }
    EXPECT_GT (rig.p.get ("b1_on"), 0.5f);
    EXPECT_FALSE (rig.p.processor.undoManager.canUndo());
    c.setFreeMode (false);
}
