/*
 * Feeds known signals through a processor and steps the peak meter's timer callback by hand, then
 * checks clip flags, levels and holds, the readout's pixels and the number of repaints. Audio
 * leaves peaks in the processor; a tick takes them into the bar states, which painting then shows.
 * Tests that count ticks stop the meter's own timer first, as a stray tick would shift the hold
 * and the fall. The last two look at drawing alone: how often the background is built, and whether
 * a cached bar matches one drawn directly.
 */
#include "PanelTestSupport.h"

#include <cmath>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;

namespace vellumbrix::ui
{
// Sits in vellumbrix::ui and not in the unnamed namespace below: a struct there would be a
// different type, local to this file, that the meter's header could not name.
struct IOMeterTestAccess
{
    static void drawCachedBar (IOMeter& m, juce::Graphics& g, juce::Rectangle<float> frame,
                               const IOMeter::BarState& s)
    {
        m.drawCachedBar (g, frame, s);
    }
};
} // namespace vellumbrix::ui

namespace
{
// Flips the sign on each sample, so the magnitude stays the same throughout and the peak does not
// depend on where a block begins or ends. Channels other than 0 get the right value.
void play (PreparedProcessor& p, int samples, float left, float right)
{
    p.run (samples, [left, right] (int channel, int i)
           { return (channel == 0 ? left : right) * (i % 2 == 0 ? 1.0f : -1.0f); });
}

// The readout's colour as drawn: any strongly red pixel in the box under a bar.
bool readoutIsRed (IOMeter& meter, int centreX, int width)
{
    const auto image =
        meter.createComponentSnapshot ({centreX - width / 2, meter.getHeight() - 19, width, 13}, true, 1.0f);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto px = image.getPixelAt (x, y);
            if (px.getRed() > 200 && px.getGreen() < 170 && px.getBlue() < 150)
                return true;
        }
    return false;
}
} // namespace

TEST (IOMeter, AFullScaleBurstStaysRedUntilAClickAndAClickWithoutClipRepaintsNothing)
{
    PreparedProcessor p;
    p.set ("g_output", -20.0f);
    WindowedEditor w (p.processor, 1.6f);
    auto& meter = w.editor.getMeter();
    meter.stopTimer();
    w.editor.getCanvas().stopTimer();
    EXPECT_EQ (meter.getTooltip(), "In/Out peak meter - readout turns red on a 0 dBFS clip - click to reset");

    play (p, 24000, 0.0f, 0.0f); // the output trim glides down first
    meter.timerCallback();
    // One channel at full scale is enough to clip the input; with a trim of -20 dB, a gain of 0.1,
    // the output peaks near 0.1.
    play (p, 512, 1.0f, 0.2f);
    meter.timerCallback();
    EXPECT_TRUE (meter.inputClipped());
    EXPECT_FALSE (meter.outputClipped()) << "the output is 20 dB down";
    // About 11 s (hold 1.5 s, then 4 % a tick down to 1e-5) until the meter stops repainting.
    for (int i = 0; i < 340; ++i)
    {
        play (p, 512, 0.0f, 0.0f);
        meter.timerCallback();
    }
    // The hold lasts 45 ticks and 0.96^n drops below 1e-5 after about 283 more, so 340 ticks get
    // past the end. Exactly zero is expected, not a tiny rest, while the clip flag outlives the
    // fall.
    EXPECT_EQ (meter.inputState().level, 0.0f);
    EXPECT_TRUE (meter.inputClipped());
    EXPECT_FALSE (meter.outputClipped());
    EXPECT_EQ (meter.inputState().hold, 0.0f);
    EXPECT_TRUE (readoutIsRed (meter, 19, 40));
    EXPECT_FALSE (readoutIsRed (meter, meter.getWidth() - 32, 48));

    PaintProbe probe (meter);
    // Repaints still pending from the ticks are let through before the count starts, or they would
    // pass for the click's.
    probe.settle();
    probe.reset();
    w.click (meter, {50.0f, 300.0f});
    pump (80);
    EXPECT_FALSE (meter.inputClipped());
    EXPECT_GT (probe.paints, 0);
    EXPECT_FALSE (readoutIsRed (meter, 19, 40));

    probe.reset();
    w.click (meter, {50.0f, 300.0f});
    meter.timerCallback(); // silence: nothing moves
    // Gives an unwanted repaint time to arrive; without the wait a count of zero would prove
    // nothing.
    pump (80);
    EXPECT_EQ (probe.paints, 0);
}

TEST (IOMeter, HoldThenFallsAndTheLouderOutputIsShown)
{
    PreparedProcessor p;
    QuilmoraQAudioProcessorEditor editor (p.processor);
    auto& meter = editor.getMeter();
    meter.stopTimer();

    play (p, 512, 0.5f, 0.5f);
    meter.timerCallback();
    const float hold = meter.inputState().hold;
    EXPECT_NEAR (hold, 0.5f, 0.02f);
    for (int i = 0; i < 45; ++i)
    {
        play (p, 512, 0.0f, 0.0f);
        meter.timerCallback();
    }
    EXPECT_EQ (meter.inputState().hold, hold);
    // The 46th silent tick is the first to fall, by 4 %.
    play (p, 512, 0.0f, 0.0f);
    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.inputState().hold, 0.96f * hold);

    // Peaks are taken by exchange: a read leaves zero behind.
    EXPECT_EQ (p.processor.inputPeak[0].load(), 0.0f);

    play (p, 2048, 0.05f, 0.4f);
    // Only the first of these ticks finds peaks; the others read the zeros it left.
    for (int i = 0; i < 4; ++i)
        meter.timerCallback();
    EXPECT_GT (meter.outputRightState().level, meter.outputLeftState().level);
    const auto shown = IOMeter::readout (meter.outputRightState().level);
    EXPECT_NE (shown, IOMeter::readout (meter.outputLeftState().level));

    // Silence reads "-inf" in the low text colour.
    for (int i = 0; i < 400; ++i)
        meter.timerCallback();
    EXPECT_EQ (IOMeter::readout (meter.outputRightState().level),
               juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e")));
}

TEST (IOMeter, BackgroundIsRebuiltOncePerScale)
{
    PreparedProcessor p;
    QuilmoraQAudioProcessorEditor editor (p.processor);
    auto& meter = editor.getMeter();
    snapshot (editor);
    snapshot (editor);
    EXPECT_EQ (meter.backgroundBuilds(), 1);
    editor.setSize (2240, 1088);
    snapshot (editor);
    snapshot (editor);
    EXPECT_EQ (meter.backgroundBuilds(), 2) << "rebuilt at the new pixel size";
}

// The bars drawn from the cached hatching look as drawn line by line.
TEST (IOMeter, CachedBarsMatchTheDirectDrawing)
{
    PreparedProcessor p;
    QuilmoraQAudioProcessorEditor editor (p.processor);
    auto& meter = editor.getMeter();
    meter.stopTimer();
    for (const float peak : {0.9f, 0.3f, 0.01f})
    {
        IOMeter::BarState state;
        for (int i = 0; i < 3; ++i)
            IOMeter::advance (state, peak);
        for (const float scale : {1.0f, 1.6f})
        {
            const int w = juce::roundToInt (100 * scale), h = juce::roundToInt (572 * scale);
            juce::Image cached (juce::Image::ARGB, w, h, true), direct (juce::Image::ARGB, w, h, true);
            {
                juce::Graphics g (cached);
                g.addTransform (juce::AffineTransform::scale (scale));
                meter.paint (g); // fills the caches at this scale
                // The paint above was only there to fill the caches. Black wipes it, so both
                // images hold one bar on the same ground.
                g.setColour (juce::Colours::black);
                g.fillAll();
                IOMeterTestAccess::drawCachedBar (meter, g, {44.0f, 16.0f, 22.0f, 532.0f}, state);
            }
            {
                juce::Graphics g (direct);
                g.addTransform (juce::AffineTransform::scale (scale));
                g.setColour (juce::Colours::black);
                g.fillAll();
                meter.drawBar (g, {44.0f, 16.0f, 22.0f, 532.0f}, state);
            }
            // Only anti-aliased edges of the cut may differ.
            EXPECT_LE (maxChannelDifference (cached, direct), 48) << peak << " at " << scale;
        }
    }
}
