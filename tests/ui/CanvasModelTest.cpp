/*
 * Tests the canvas's own calculations and state against a prepared processor, without simulating
 * mouse or keys. Parameters are set on the processor, and the canvas is then asked for node
 * positions, display Q, magnitudes, curve hash or hint text. Private state is reached through
 * Access, and the timer is driven by hand with tick(), so that timeouts are counted exactly. Pixel
 * expectations depend on the fixed size of 1300 by 572 and a logarithmic axis from 20 Hz to 40
 * kHz.
 */
#include "EditorTestSupport.h"
#include "ui/canvas/CanvasGeometry.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui::test;
using vellumbrix::FilterType;
using vellumbrix::ui::EqDisplay;

namespace
{
struct Canvas
{
    explicit Canvas (double rate = 48000.0) : p (rate) { make(); }
    void make()
    {
        // The old canvas must go before the new one is built on the same processor. Its destructor
        // clears the engine's selected and listened band, which would otherwise happen after the
        // new canvas had started.
        canvas.reset();
        canvas = std::make_unique<EqDisplay> (p.processor);
        canvas->setSize (1300, 572);
    }
    PreparedProcessor p;
    // Declared after the processor so that it is destroyed first; the canvas's destructor still
    // writes to the engine.
    std::unique_ptr<EqDisplay> canvas;
};
} // namespace

TEST (CanvasModel, DbViewSnapsToTheThreeScalesAndIsStored)
{
    // Values halfway between two scales go up: 9 lies equally far from 6 and 12 and becomes 12,
    // and 18 becomes 24. Anything above the largest scale ends at 24.
    const std::pair<float, float> cases[] = {{3.0f, 6.0f}, {9.0f, 12.0f}, {18.0f, 24.0f}, {100.0f, 24.0f},
                                             {6.0f, 6.0f}, {12.0f, 12.0f}};
    Canvas c;
    for (auto [asked, snapped] : cases)
    {
        c.canvas->setDbView (asked);
        EXPECT_EQ (c.canvas->getDbRange(), snapped) << asked;
        EXPECT_EQ ((double) c.p.processor.apvts.state.getProperty ("dbView"), snapped);
    }

    // The stored value is snapped on opening; anything that is not a finite number reads as ±24.
    const std::pair<juce::var, float> stored[] = {{10.0, 12.0f}, {juce::var(), 24.0f}, {std::nan (""), 24.0f},
                                                  {"text", 24.0f}, {6, 6.0f}};
    for (const auto& [value, range] : stored)
    {
        c.p.processor.apvts.state.setProperty ("dbView", value, nullptr);
        c.make();
        EXPECT_EQ (c.canvas->getDbRange(), range) << value.toString();
    }
}

TEST (CanvasModel, NodesSitOnTheAxes)
{
    Canvas c;
    // 10 Hz and 50 kHz lie outside the axis and have to sit on its edges. The view is ±24 dB as
    // nothing is stored, so gains of 30 and -30 dB land on the top and bottom edges.
    c.p.band (0, (int) FilterType::Bell, 10.0f, 3.0f);
    c.p.band (1, (int) FilterType::Bell, 50000.0f, 3.0f);
    c.p.band (2, (int) FilterType::LowCut, 100.0f, 12.0f);
    c.p.band (3, (int) FilterType::Bell, 1000.0f, 30.0f);
    c.p.band (4, (int) FilterType::Bell, 1000.0f, -30.0f);
    auto& d = *c.canvas;
    EXPECT_FLOAT_EQ (d.nodePoint (0).x, 0.0f);
    EXPECT_FLOAT_EQ (d.nodePoint (1).x, 1300.0f);
    EXPECT_FLOAT_EQ (d.nodePoint (2).y, 286.0f) << "a cut carries no gain";
    EXPECT_FLOAT_EQ (d.nodePoint (3).y, 0.0f);
    EXPECT_FLOAT_EQ (d.nodePoint (4).y, 572.0f);
}

TEST (CanvasModel, DisplayQFollowsProportionalQForBellsOnly)
{
    Canvas c;
    auto& d = *c.canvas;
    EXPECT_FLOAT_EQ (d.displayQ (FilterType::Bell, 1.0f, 0.0f), 1.0f);
    c.p.set ("g_propq", 1.0f);
    // With proportional Q on, a Bell's Q is scaled by 0.55 at 0 dB and by 1 at 15 dB and beyond,
    // for boost and cut alike. The result is capped at 18, which is why Q 30 at 15 dB does not
    // stay 30. A shelf keeps its Q.
    EXPECT_NEAR (d.displayQ (FilterType::Bell, 1.0f, 0.0f), 0.55f, 1e-6);
    EXPECT_NEAR (d.displayQ (FilterType::Bell, 1.0f, 15.0f), 1.0f, 1e-6);
    EXPECT_NEAR (d.displayQ (FilterType::Bell, 1.0f, -24.0f), 1.0f, 1e-6);
    EXPECT_NEAR (d.displayQ (FilterType::Bell, 30.0f, 15.0f), 18.0f, 1e-6);
    EXPECT_FLOAT_EQ (d.displayQ (FilterType::HighShelf, 1.0f, 0.0f), 1.0f);
}

TEST (CanvasModel, BandMagnitudeEdgesAndTheCurveHashKey)
{
    Canvas c;
    c.p.band (0, (int) FilterType::Bell, 1000.0f, 6.0f);
    auto& d = *c.canvas;
    const auto at = [&] (float freq, double hz, double fs) {
        return d.bandMagnitudeAt (0, FilterType::Bell, 0, freq, 6.0f, 1.0f, hz, fs);
    };
    // Frequencies above 0.47 of the sample rate are evaluated at that limit, here 22560 Hz, so 30
    // kHz gives the same value. In the same way a band frequency of 10 Hz is treated as 20 Hz.
    EXPECT_DOUBLE_EQ (at (1000.0f, 0.47 * 48000.0, 48000.0), at (1000.0f, 30000.0, 48000.0));
    EXPECT_DOUBLE_EQ (at (10.0f, 100.0, 48000.0), at (20.0f, 100.0, 48000.0));
    EXPECT_NEAR (20.0 * std::log10 (at (1000.0f, 1000.0, 96000.0)), 6.0, 0.01);

    const auto hash = [&] { return d.computeCurveHash (1300.0f, 572.0f, 96000.0); };
    const auto before = hash();
    c.p.set ("b1_dyn_rng", -12.0f);
    EXPECT_EQ (hash(), before) << "the range alone does not change a curve";
    // Once dynamics are on, the hash must change, or a curve kept under the old key would pass for
    // current.
    c.p.set ("b1_dyn_on", 1.0f);
    EXPECT_NE (hash(), before);
}

TEST (CanvasModel, FirRuleIsTheEnginesEvenForANonFiniteDrive)
{
    Canvas c;
    c.p.band (0, (int) FilterType::Bell, 1000.0f, 6.0f);
    c.p.set ("g_phase", 1.0f);
    auto& d = *c.canvas;
    EXPECT_TRUE (d.isBandFir (0));
    c.p.processor.apvts.getRawParameterValue ("b1_sat_drv")->store (std::nanf (""));
    EXPECT_FALSE (d.isBandFir (0)) << "the processor renders this band minimum-phase";
    // The drive goes back to zero first, so that the channel setting alone explains the second
    // false.
    c.p.processor.apvts.getRawParameterValue ("b1_sat_drv")->store (0.0f);
    c.p.set ("b1_chan", 1.0f);
    EXPECT_FALSE (d.isBandFir (0));
}

TEST (CanvasModel, ModesFireTheirCallbacksInOrder)
{
    Canvas c;
    auto& d = *c.canvas;
    juce::StringArray fired;
    d.onDrawModeChanged = [&] (bool on) { fired.add ("draw " + juce::String ((int) on)); };
    d.onFreeModeChanged = [&] (bool on) { fired.add ("free " + juce::String ((int) on)); };

    // Each mode excludes the other, and the old one reports its end before the new one reports its
    // start. The second call therefore adds "draw 0, free 1", while setting a mode to the state it
    // already has adds nothing.
    d.setDrawMode (true);
    d.setFreeMode (true);
    d.setFreeMode (true);
    d.setDrawMode (true);
    d.setDrawMode (false);
    d.setDrawMode (false);
    EXPECT_EQ (fired.joinIntoString (", "), "draw 1, draw 0, free 1, free 0, draw 1, draw 0");
    EXPECT_EQ (d.getInteractionMode(), EqDisplay::InteractionMode::Normal);
}

TEST (CanvasModel, TimerEndsWhatOthersSwitchedOffAndTheDestructorLeavesNothingOpen)
{
    Canvas c;
    c.p.band (0, (int) FilterType::Bell, 1000.0f, 6.0f);
    auto& d = *c.canvas;

    // Gesture counting through a listener on the host side.
    struct Gestures : juce::AudioProcessorListener
    {
        int begins = 0, ends = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    } gestures;
    c.p.processor.addListener (&gestures);

    // A latched nudge closes after 12 quiet ticks, exactly once.
    d.beginGesture (0, "gain");
    // Sets the latch state by hand, as a nudge would leave it. Eleven ticks leave the gesture open
    // and the twelfth ends it; the four ticks after that must not end it again.
    Access::latchedBand (d) = 0;
    Access::latchedParamId (d) = "gain";
    Access::latchIdleTicks (d) = 12;
    tick (d, 11);
    EXPECT_EQ (gestures.ends, 0);
    tick (d, 5);
    EXPECT_EQ (gestures.ends, 1);

    // A node drag whose band automation switched off ends its gestures once and clears the listen band.
    d.beginGesture (0, "freq");
    d.beginGesture (0, "gain");
    Access::dragBand (d) = 0;
    Access::draggingNode (d) = true;
    Access::groupBands (d) = {0};
    Access::primaryBand (d) = 0;
    c.p.processor.eqEngine.listenBand = 0;
    c.p.set ("b1_on", 0.0f);
    tick (d, 3);
    EXPECT_EQ (gestures.begins, gestures.ends);
    EXPECT_EQ (c.p.processor.eqEngine.listenBand.load(), -1);
    EXPECT_EQ (Access::primaryBand (d), -1) << "the primary band went off";

    // Destruction ends a drag still open and leaves no band selected or listened.
    c.p.set ("b1_on", 1.0f);
    d.beginGesture (0, "freq");
    d.beginGesture (0, "gain");
    Access::dragBand (d) = 0;
    Access::draggingNode (d) = true;
    c.p.processor.eqEngine.selectedBand = 0;
    c.p.processor.eqEngine.listenBand = 0;
    // Only the canvas goes; the processor lives on in c, so the engine and the gesture counts can
    // still be read. The reference d is invalid from here on.
    c.canvas.reset();
    EXPECT_EQ (gestures.begins, gestures.ends);
    EXPECT_EQ (c.p.processor.eqEngine.selectedBand.load(), -1);
    EXPECT_EQ (c.p.processor.eqEngine.listenBand.load(), -1);
    // The listener is a local that is destroyed before the processor, so it has to be taken off
    // the processor's list first.
    c.p.processor.removeListener (&gestures);
}

TEST (CanvasModel, GrainTileAndDate)
{
    Canvas c;
    const auto& tile = Access::grainTile (*c.canvas);
    ASSERT_EQ (tile.getWidth(), 64);
    int covered = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            covered += tile.getPixelAt (x, y).getAlpha() > 0;
    // Of 4096 pixels, more than 60 but fewer than 2048 may be non-transparent: the grain has to be
    // present yet sparse.
    EXPECT_GT (covered, 60);
    EXPECT_LT (covered, 64 * 64 / 2);

    const auto now = juce::Time::getCurrentTime();
    // JUCE counts months from 0, hence the + 1; the day of the month already starts at 1.
    EXPECT_EQ (Access::dateText (*c.canvas), juce::String (now.getMonth() + 1) + "/" + juce::String (now.getDayOfMonth()));
}

TEST (CanvasModel, SnapshotWithNoCurveDoesNothing)
{
    Canvas c;
    c.canvas->captureCurveSnapshot();
    EXPECT_EQ (Access::ghostTicks (*c.canvas), 0);
    EXPECT_TRUE (Access::ghostCurve (*c.canvas).empty());
}

TEST (CanvasGeometry, RulerAndOutputLimitColumns)
{
    namespace geo = vellumbrix::ui::geometry;
    // Gives the x position of the note C in octave n, tuned from A at 440 Hz, which is 57
    // semitones above C0. For n = 4 the exponent is -9 / 12, giving 261.6 Hz and column 439.8.
    const auto c = [] (int n) { return 1300.0f * geo::xNorm (440.0 * std::pow (2.0, (12.0 * n - 57.0) / 12.0)); };
    EXPECT_NEAR (c (1), 84.1f, 0.05f);
    EXPECT_NEAR (c (4), 439.8f, 0.05f);
    EXPECT_NEAR (1300.0f * geo::xNorm (22050.0), 1198.1f, 0.05f);

    // A level at the -60 dB floor is not lifted by the tilt, so silence stays at the bottom. Above
    // it, 8 kHz gains 13.5 dB: -30 becomes -16.5.
    EXPECT_FLOAT_EQ (geo::tiltDb (-60.0f, 8000.0), -60.0f);
    EXPECT_NEAR (geo::tiltDb (-30.0f, 8000.0), -16.5f, 1e-4);
    EXPECT_NEAR (geo::unTiltDb (geo::tiltDb (-40.0f, 4000.0), 4000.0), -40.0f, 0.5f);
}

TEST (CanvasModel, HintFollowsModesAndTheSelectedBand)
{
    Canvas c;
    auto& d = *c.canvas;
    juce::String hint;
    d.onHintChanged = [&hint] (const juce::String& text) { hint = text; };

    d.setDrawMode (true);
    EXPECT_TRUE (hint.startsWith ("Draw over a region")) << hint;
    d.setDrawMode (false);
    EXPECT_TRUE (hint.startsWith ("double-click: add band")) << hint;

    // A brickwall Low Cut: a warning in minimum phase, another beyond half the rate in linear phase.
    c.p.band (5, (int) FilterType::LowCut, 30000.0f, 0.0f, 0.71f, 0, 6);
    Access::primaryBand (d) = 5;
    Access::updateHint (d);
    EXPECT_TRUE (hint.contains ("up/down: slope")) << hint;
    EXPECT_TRUE (hint.endsWith ("brickwall: linear phase only (96dB here)")) << hint;
    c.p.set ("g_phase", 1.0f);
    Access::updateHint (d);
    EXPECT_TRUE (hint.endsWith ("beyond Nyquist - no effect at this rate")) << hint;
    EXPECT_FALSE (hint.contains ("brickwall")) << hint;
}

TEST (CanvasModel, BandLevelsAreTheBandMagnitudesInDecibels)
{
    Canvas c;
    c.p.band (0, (int) FilterType::HighShelf, 3000.0f, 5.0f, 0.8f, 0, 2);
    c.p.band (1, (int) FilterType::LowCut, 80.0f, 0.0f, 0.71f, 0, 5);
    auto& d = *c.canvas;
    const float freqs[] = {20.0f, 60.0f, 200.0f, 1000.0f, 4000.0f, 15000.0f, 30000.0f};
    for (const float phase : {0.0f, 1.0f})
    {
        c.p.set ("g_phase", phase);
        for (int band : {0, 1})
        {
            const auto type = band == 0 ? FilterType::HighShelf : FilterType::LowCut;
            const int slope = band == 0 ? 2 : 5;
            const float freq = band == 0 ? 3000.0f : 80.0f, gain = band == 0 ? 5.0f : 0.0f, q = band == 0 ? 0.8f : 0.71f;
            float levels[std::size (freqs)];
            // The batch call has to agree with bandMagnitudeAt at each frequency, in both phase
            // modes. The engine rate is read after the phase has been set, and both calls use it.
            d.bandLevelsDb (band, type, slope, freq, gain, q, freqs, levels, (int) std::size (freqs), d.engineRate());
            for (size_t i = 0; i < std::size (freqs); ++i)
            {
                const double m = d.bandMagnitudeAt (band, type, slope, freq, gain, q, (double) freqs[i], d.engineRate());
                // Levels are floored at -100 dB. The floor also covers a magnitude of zero, whose
                // logarithm would be minus infinity.
                EXPECT_NEAR (levels[i], std::max (20.0 * std::log10 (m), -100.0), 1e-3) << phase << " " << band << " " << freqs[i];
            }
        }
    }
}
