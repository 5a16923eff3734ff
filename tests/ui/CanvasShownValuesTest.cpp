#include "EditingTestSupport.h"
#include "PanelTestSupport.h"

#include "ui/canvas/CanvasGeometry.h"
#include "ui/canvas/ContextHints.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;
using vellumbrix::FilterType;

// The values the board and the strip under it show are the ones that hold: the band a double-click
// adds, the texts of the readouts, the range the parameter stores, the hint of the mode the board is in.

TEST (CanvasShownValues, TheAddPreviewIsTheBandADoubleClickAdds)
{
    // Proportional Q on, in both phase modes: the preview's bell narrows with its gain exactly once.
    for (const bool linear : {false, true})
    {
        EditingRig rig;
        auto& c = rig.canvas();
        rig.p.set ("g_analyzer", 0.0f);
        rig.p.set ("g_propq", 1.0f);
        rig.p.set ("g_phase", linear ? 1.0f : 0.0f);
        rig.band (5, (int) FilterType::Bell, 15000.0f, -3.0f); // keeps the empty board's invitation away
        tick (c, 20);
        const float w = (float) c.getWidth(), h = (float) c.getHeight(), range = c.getDbRange();
        const auto before = c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);

        const juce::Point<float> at (w * geometry::xNorm (1000.0), geometry::gainToY (6.0f, range, h));
        rig.move (at + juce::Point<float> (3.0f, 3.0f)); // a move, also when the last rig's pointer left off here
        rig.move (at);
        tick (c, 20);
        const auto preview = c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);

        // Where the preview crosses the column of a sampled point near 500 Hz.
        const int x = 516;
        int previewY = -1, strongest = 0;
        for (int y = 0; y < preview.getHeight(); ++y)
        {
            const auto a = preview.getPixelAt (x, y), b = before.getPixelAt (x, y);
            const int d = std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                          + std::abs (a.getBlue() - b.getBlue());
            if (d > strongest)
                strongest = d, previewY = y;
        }
        ASSERT_GT (strongest, 12) << linear;

        rig.doubleClick (at);
        ASSERT_GT (rig.get (0, "on"), 0.5f);
        const double hz = geometry::freqAt ((double) x / (double) w);
        const double m = c.bandMagnitudeAt (0, (FilterType) (int) rig.get (0, "type"), (int) rig.get (0, "slope"),
                                            rig.get (0, "freq"), rig.get (0, "gain"), rig.get (0, "q"), hz,
                                            c.engineRate());
        const float addedY = geometry::gainToY ((float) (20.0 * std::log10 (m)), range, h);
        EXPECT_NEAR ((float) previewY + 0.5f, addedY, 1.5f) << (linear ? "linear phase" : "minimum phase");
    }
}

TEST (CanvasShownValues, ReadoutsSeparateAValueFromItsName)
{
    struct Case
    {
        const char* name;
        FilterType type;
        float freq;
        int slope;
        int keyCode;
        juce::juce_wchar text;
        const char* shown;
    };
    const Case cases[] = {
        {"T on a bell", FilterType::Bell, 6000.0f, 0, 'T', 't', "6 kHz \xc2\xb7 Notch"},
        {"T on a low cut", FilterType::LowCut, 95.0f, 0, 'T', 't', "95 Hz \xc2\xb7 Low Shelf"},
        {"Up on a cut", FilterType::LowCut, 95.0f, 2, juce::KeyPress::upKey, 0, "95 Hz \xc2\xb7 48 dB/oct"},
    };
    for (const auto& k : cases)
    {
        EditingRig rig;
        rig.band (0, (int) k.type, k.freq, 0.0f, 1.0f, k.slope);
        rig.click (rig.node (0));
        ASSERT_TRUE (rig.key (k.keyCode, {}, k.text)) << k.name;
        EXPECT_EQ (Access::readoutValue (rig.canvas()) + Access::readoutDetail (rig.canvas()),
                   juce::String::fromUTF8 (k.shown))
            << k.name;
    }
}

TEST (CanvasShownValues, TheRangeReadoutShowsTheRangeTheParameterHolds)
{
    EditingRig rig;
    auto& c = rig.canvas();
    rig.band (0, (int) FilterType::Bell, 1000.0f, 0.0f);
    auto rangeShown = [&] { return "RANGE " + Theme::fmtDb (rig.get (0, "dyn_rng")); };

    // A chevron drag to a range between two of the parameter's 0.5 dB steps.
    const auto chevron = rig.node (0) - juce::Point<float> (0.0f, 15.0f);
    rig.drag (chevron, chevron - juce::Point<float> (0.0f, 40.0f));
    ASSERT_GT (rig.get (0, "dyn_on"), 0.5f);
    EXPECT_EQ (Access::readoutDetail (c), rangeShown()) << "drag";

    // One Alt+wheel notch over the range handle.
    const float before = rig.get (0, "dyn_rng");
    const juce::Point<float> handle (rig.node (0).x, geometry::gainToY (before, c.getDbRange(), (float) c.getHeight()));
    rig.wheel (handle, 0.1f, juce::ModifierKeys::altModifier);
    ASSERT_NE (rig.get (0, "dyn_rng"), before);
    EXPECT_EQ (Access::readoutDetail (c), rangeShown()) << "Alt+wheel";
    tick (c, 13); // the wheel's latched gesture closes
}

TEST (CanvasShownValues, DrawAndFreeModeKeepTheirHintOnAnEmptyBoard)
{
    PreparedProcessor p;
    for (int b = 1; b <= 24; ++b)
        p.set ("b" + juce::String (b) + "_on", 0.0f);
    WindowedEditor w (p.processor, 1.0f);
    auto& bar = w.editor.getContextBar();
    const auto invitation =
        juce::String::fromUTF8 ("Double-click the graph to add a band \xc2\xb7 click a node to edit it");
    EXPECT_EQ (bar.shownHint(), invitation);

    HintState draw, free;
    draw.mode = HintState::Mode::draw;
    free.mode = HintState::Mode::free;
    w.click (bar.getDrawButton());
    EXPECT_EQ (bar.shownHint(), composeHint (draw));
    w.click (bar.getFreeButton());
    EXPECT_EQ (bar.shownHint(), composeHint (free));
    w.click (bar.getFreeButton());
    EXPECT_EQ (bar.shownHint(), invitation) << "back in Normal mode with no band on";
}
