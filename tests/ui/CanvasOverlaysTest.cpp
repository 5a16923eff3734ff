/*
 * Puts the board into the passing states that pointer and keyboard work would leave behind and
 * takes pictures of them. A fresh Board gives each test a processor with two audible bands and an
 * editor on top. The test then writes hover, readout, trace or badge state straight into the
 * canvas through Access, ticks it so that fades and counters advance, and shoots. Most of the
 * tests assert nothing and exist for their pictures; the stroke test compares two renderings pixel
 * by pixel.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui::test;
using vellumbrix::FilterType;

// Pictures of what comes and goes on the board, set up as the editing handlers leave their state.
namespace
{
struct Board
{
    Board()
    {
        p.band (0, (int) FilterType::Bell, 400.0f, 6.0f, 1.0f);
        p.band (1, (int) FilterType::HighShelf, 6000.0f, -4.0f, 0.71f);
        // Parameter ids count bands from one, so indices 2 and 3 switch off "b3_on" and "b4_on".
        for (int b = 2; b < 4; ++b)
            p.set ("b" + juce::String (b + 1) + "_on", 0.0f);
        editor = std::make_unique<QuilmoraQAudioProcessorEditor> (p.processor);
        // The noise runs before the ticks, so the canvas has audio behind it when it first
        // advances.
        p.runNoise (48000);
        tick (canvas(), 10);
    }
    vellumbrix::ui::EqDisplay& canvas() { return editor->getCanvas(); }
    void shoot (const juce::String& name)
    {
        for (float s : {1.0f, 1.6f})
            screenshot (*editor, s, name);
    }
    // Declared before the editor, which refers to it: members are destroyed in reverse order, so
    // the editor goes first.
    PreparedProcessor p;
    std::unique_ptr<QuilmoraQAudioProcessorEditor> editor;
};
} // namespace

TEST (CanvasOverlays, ReadoutsTagsAndStatus)
{
    Board b;
    auto& c = b.canvas();
    Access::readout (c, 0, "400 Hz", juce::String::fromUTF8 (" \xc2\xb7 +6.0 dB"), 30);
    Access::drop (c, 0, c.nodePoint (0), 6.0f, 8);
    Access::pointer (c, {900.0f, 200.0f}, true);
    Access::lasso (c, {700.0f, 120.0f, 260.0f, 150.0f});
    Access::listen (c, 1);
    Access::frozen (c) = true;
    b.p.processor.deltaActive = true;
    tick (c, 6);
    // Given again after the six ticks, so the picture does not depend on how far they ran the
    // first readout down.
    Access::readout (c, 0, "400 Hz", juce::String::fromUTF8 (" \xc2\xb7 +6.0 dB"), 30);
    b.shoot ("overlays-readouts-status");
    b.p.processor.deltaActive = false;
}

TEST (CanvasOverlays, ReactionsBypassAndWipe)
{
    Board b;
    auto& c = b.canvas();
    for (int kind = 1; kind <= 5; ++kind)
    {
        Access::react (c, kind);
        tick (c, 2);
        b.shoot ("overlays-reaction-" + juce::String (kind));
    }
    b.p.set ("g_bypass", 1.0f);
    tick (c, 20);
    // This is 1400 by 680 at scale 1.6, the scale of the screenshots below, so the editor has its
    // size before the wipe starts.
    b.editor->setSize (2240, 1088);
    (void) snapshot (*b.editor);
    Access::wipe (c);
    for (int t : {2, 8, 18})
    {
        // Turns the total into the step since the last picture: 2, then 8 - 2 = 6, then 18 - 8 =
        // 10 ticks.
        tick (c, t - (t == 2 ? 0 : (t == 8 ? 2 : 8)));
        screenshot (*b.editor, 1.6f, "overlays-wipe-tick" + juce::String (t));
    }
}

TEST (CanvasOverlays, DrawAndFreeModes)
{
    Board b;
    auto& c = b.canvas();
    c.setDrawMode (true);
    auto& trace = Access::drawTrace (c);
    // Half a sine over x 300 to 799: it starts at y 286, rises to 206 at x 550 and comes back
    // down, since a smaller y is higher up.
    for (size_t x = 300; x < 800; ++x)
        trace[x] = 286.0f - 80.0f * std::sin ((float) (x - 300) / 500.0f * 3.14159f);
    Access::tracing (c) = true;
    // The pointer stands where the trace ends, as it would with the button still held.
    Access::pointer (c, {800.0f, 286.0f}, true);
    b.shoot ("overlays-draw-mode");

    c.setFreeMode (true);
    auto& doodles = Access::doodles (c);
    for (int s = 0; s < 3; ++s)
    {
        doodles.press ({200.0f + 150.0f * (float) s, 300.0f}, false, 1300.0f, 572.0f);
        for (int i = 1; i < 60; ++i)
            doodles.drag ({200.0f + 150.0f * (float) s + 2.0f * (float) i, 300.0f + 40.0f * std::sin ((float) i / 8.0f)},
                          1300.0f, 572.0f);
        // The third stroke is left unreleased, so the picture holds two finished strokes and one
        // in progress.
        if (s < 2)
            doodles.release (1300.0f, 572.0f);
    }
    // The open stroke starts at x 500 and its last drag adds 2 * 59 = 118, so the pointer shares
    // its final x of 618.
    Access::pointer (c, {318.0f + 300.0f, 300.0f}, true);
    b.shoot ("overlays-free-mode");

    c.setFreeMode (false);
    tick (c, 2);
    b.shoot ("overlays-doodles-on-board");
}

TEST (CanvasOverlays, EmptyBoardInvitesAndPreviews)
{
    Board b;
    // Board has already switched the third and fourth bands off, so with these two gone none of
    // its bands is left on.
    b.p.set ("b1_on", 0.0f);
    b.p.set ("b2_on", 0.0f);
    auto& c = b.canvas();
    tick (c, 20);
    b.shoot ("overlays-empty-board");
    Access::pointer (c, {520.0f, 200.0f}, true);
    tick (c, 20);
    b.shoot ("overlays-add-preview");
}

// The first snapshot leaves a picture with the earlier strokes, and the next one may build on it.
// Dropping the caches forces a full redraw of the same state, and the two may differ by at most 3
// levels in a channel. The strokes of scale 1.0 are still there at 1.6, so the second round starts
// from a fuller doodle.
TEST (CanvasOverlays, AStrokeAddedToTheDoodleLooksAsIfAllWereDrawnAnew)
{
    Board b;
    auto& c = b.canvas();
    c.setFreeMode (true);
    auto& doodles = Access::doodles (c);
    auto stroke = [&] (float y) {
        doodles.press ({200.0f, y}, false, 1300.0f, 572.0f);
        for (int i = 1; i < 200; ++i)
            doodles.drag ({200.0f + 4.0f * (float) i, y + 30.0f * std::sin ((float) i / 9.0f)}, 1300.0f, 572.0f);
        doodles.release (1300.0f, 572.0f);
    };
    for (float s : {1.0f, 1.6f})
    {
        b.editor->setSize (juce::roundToInt (1400 * s), juce::roundToInt (680 * s));
        stroke (200.0f + 40.0f * s);
        (void) snapshot (*b.editor);
        stroke (260.0f + 40.0f * s); // crosses the first: only it is drawn onto the picture
        const auto appended = snapshot (*b.editor);
        Access::dropPictureCaches (c);
        EXPECT_LE (maxChannelDifference (appended, snapshot (*b.editor)), 3) << s;
    }
    c.setFreeMode (false);
}

TEST (CanvasOverlays, HintStripAndBadgesInTheEditor)
{
    Board b;
    auto& c = b.canvas();
    // The hint is refreshed by hand here and below because the state is written directly, without
    // the pointer events of a real hover or click.
    c.updateHint();
    b.shoot ("hint-idle");

    Access::pointer (c, c.nodePoint (0), true);
    Access::hoverBand (c) = 0;
    c.updateHint();
    tick (c, 12);
    b.shoot ("hint-hover");
    Access::hoverBand (c) = -1;
    Access::pointer (c, {900.0f, 500.0f}, true);

    // A brickwall cut selected in zero latency: the slope keys and the warning join the row.
    b.p.band (2, (int) FilterType::LowCut, 60.0f, 0.0f);
    b.p.set ("b3_slope", 6.0f);
    Access::select (c, 2);
    c.updateHint();
    tick (c, 12);
    b.shoot ("hint-selected-brickwall-warning");
    c.deselectAll();

    Access::frozen (c) = true;
    b.p.processor.deltaActive = true;
    b.p.set ("g_bypass", 1.0f);
    tick (c, 20);
    b.shoot ("badges-frozen-delta-bypassed");
    // Put back before the next picture, so that the badges do not show in it as well.
    b.p.processor.deltaActive = false;
    Access::frozen (c) = false;
    b.p.set ("g_bypass", 0.0f);

    // Covers 24 bands, not just the ones set above, because the next picture is of draw mode with
    // no band on.
    for (int band = 0; band < 24; ++band)
        b.p.set ("b" + juce::String (band + 1) + "_on", 0.0f);
    c.setDrawMode (true);
    tick (c, 12);
    b.shoot ("hint-draw-mode-no-band");
    c.setDrawMode (false);
}
