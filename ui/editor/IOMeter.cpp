/*
 * Turns the processor's peaks into one input and two output bars with hold lines, dB readouts and
 * clip latches. Each timer tick takes the peaks, advances the three bar states in place and asks
 * for a repaint if one of them or a latch changed; painting reads those states and leaves them
 * alone. Labels, frames and full-height hatching go through cached pictures, so a level change
 * costs a clipped blit. The bars share one frame geometry and one -60 to +3 dB scale, which the
 * tick marks and colour zones repeat as fractions of 63.
 */
#include "ui/editor/IOMeter.h"

#include "processor/PluginProcessor.h"
#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"

#include <cmath>

namespace vellumbrix::ui
{
namespace
{
// One fixed threshold: a dB value recomputed from the level could round a hair above -59.5.
const float silenceLevel = std::pow (10.0f, -59.5f / 20.0f);

// Each level is computed from the one before, so a NaN or infinity let in here would stay in the
// bar.
float finiteOrZero (float v)
{
    return std::isfinite (v) ? v : 0.0f;
}

bool visiblyMoved (float a, float b)
{
    return std::abs (a - b) > 1.0e-6f;
}

// Bar 0 sits at the left edge, bars 1 and 2 are measured from the right: at w = 100 they start at
// 44 and 70, 4 units apart. The height leaves 16 units above for labels and 24 below for readouts.
// At h = 44 or less the inner area is empty, which the bar drawing checks for.
juce::Rectangle<float> barFrame (int k, int w, int h)
{
    const float x = k == 0 ? 8.0f : static_cast<float> (w - (k == 1 ? 56 : 30));
    return {x, 16.0f, 22.0f, static_cast<float> (h - 40)};
}
} // namespace

IOMeter::IOMeter (QuilmoraQAudioProcessor& p) : processor (p)
{
    setTooltip ("In/Out peak meter - readout turns red on a 0 dBFS clip - click to reset");
    // The factors and the 45-tick hold in advance count ticks, so another interval changes how
    // fast the bars move.
    startTimer (33);
}

IOMeter::~IOMeter()
{
    stopTimer();
}

void IOMeter::resized() {}

float IOMeter::fraction (float level) noexcept
{
    // Zero and NaN fail the test and land on -60 dB without reaching log10. Full scale, 1.0, gives
    // 60 / 63, about 0.95, which leaves the top 3 dB for overs.
    const float db = level > 0.0f ? juce::jmax (20.0f * std::log10 (level), -60.0f) : -60.0f;
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 63.0f);
}

juce::String IOMeter::readout (float level)
{
    // The negated comparison sends NaN down this branch too.
    if (!(level > silenceLevel))
        return juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e"));
    return juce::String (20.0f * std::log10 (level), 1);
}

void IOMeter::advance (BarState& s, float sample) noexcept
{
    const float x = finiteOrZero (sample);
    // The smoothing below could never recover from a non-finite level, so the state restarts from
    // the sample.
    if (!std::isfinite (s.level))
        s.level = x;
    if (!std::isfinite (s.hold))
        s.hold = x;

    // k is the share of the old level that is kept, so bars rise fast and fall slowly. From 0, a
    // sample of 1 gives 0.75 and then 0.9375; in silence each tick keeps 93 %.
    const float k = x > s.level ? 0.25f : 0.93f;
    s.level = k * s.level + (1.0f - k) * x;
    if (x <= 0.0f && s.level < 1.0e-5f)
        s.level = 0.0f;

    // An equal peak also restarts the hold. The line then stands for 45 ticks, about 1.5 s, before
    // it loses 4 % per tick, never going below zero.
    if (x >= s.hold)
    {
        s.hold = x;
        s.holdTicks = 45;
    }
    else if (s.holdTicks > 0)
        --s.holdTicks;
    else
        s.hold = juce::jmax (0.0f, 0.96f * s.hold);
    if (s.hold < 1.0e-5f)
        s.hold = 0.0f;
}

void IOMeter::timerCallback()
{
    // Each read leaves 0 behind, so if no new peak is stored the next tick sees silence and the
    // bars fall instead of freezing.
    const float inL = processor.inputPeak[0].exchange (0.0f);
    const float inR = processor.inputPeak[1].exchange (0.0f);
    const float outL = processor.outputPeak[0].exchange (0.0f);
    const float outR = processor.outputPeak[1].exchange (0.0f);
    const float in = juce::jmax (inL, inR);

    // Copies, because advance overwrites the states they are compared with below.
    const BarState before[] = {inState, outLeftState, outRightState};
    const bool clipsBefore[] = {inClip, outClip};

    advance (inState, in);
    advance (outLeftState, outL);
    advance (outRightState, outR);
    // NaN compares false, so only a real (or infinite) full-scale sample latches.
    if (in >= 1.0f)
        inClip = true;
    if (outL >= 1.0f || outR >= 1.0f)
        outClip = true;

    // In lasting silence level and hold rest at 0 and holdTicks at 45, so nothing differs and the
    // repaints stop.
    bool changed = clipsBefore[0] != inClip || clipsBefore[1] != outClip;
    const BarState* after[] = {&inState, &outLeftState, &outRightState};
    for (int i = 0; i < 3; ++i)
        changed = changed || before[i].holdTicks != after[i]->holdTicks ||
                  visiblyMoved (before[i].level, after[i]->level) ||
                  visiblyMoved (before[i].hold, after[i]->hold);
    if (changed)
        repaint();
}

void IOMeter::mouseDown (const juce::MouseEvent&)
{
    if (!inClip && !outClip)
        return;
    inClip = outClip = false;
    repaint();
}

void IOMeter::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (background.draw (g, w, h, 0, [this, w, h] (juce::Graphics& ig) { paintBackground (ig, w, h); }))
        ++builds;

    // Holds the lines of all three bars up to just past their tops, so any level can be cut from
    // it without drawing hatching again.
    hatching.update (PictureCache::pixelScale (g), w, h, 0,
                     [w, h] (juce::Graphics& ig)
                     {
                         for (int k = 0; k < 3; ++k)
                         {
                             const auto inner = barFrame (k, w, h).reduced (2.0f);
                             if (!inner.isEmpty())
                                 drawHatching (ig, inner, inner.getY() - 10.0f);
                         }
                     });
    drawCachedBar (g, barFrame (0, w, h), inState);
    drawCachedBar (g, barFrame (1, w, h), outLeftState);
    drawCachedBar (g, barFrame (2, w, h), outRightState);

    const auto font = Theme::mono (10.5f);
    g.setFont (font);
    auto drawReadout = [&g, h] (float level, bool clipped, float centreX, float boxWidth)
    {
        const auto text = readout (level);
        // Same test as in readout, so the dim colour goes with the -∞ text; a latched clip
        // overrides both colours until a press clears it.
        const bool silent = !(level > silenceLevel);
        g.setColour (clipped ? Theme::warn : (silent ? Theme::textLo : Theme::textHi));
        const juce::Rectangle<float> box (centreX - boxWidth / 2.0f, static_cast<float> (h - 19), boxWidth,
                                          13.0f);
        g.drawFittedText (text, box.toNearestInt(), juce::Justification::centred, 1, 0.55f);
    };
    drawReadout (inState.level, inClip, 19.0f, 40.0f);
    // The two output bars share one readout, that of the louder. Its centre, w - 32, lies midway
    // between their outer edges, w - 56 and w - 8.
    const auto& louder = outLeftState.level >= outRightState.level ? outLeftState : outRightState;
    drawReadout (louder.level, outClip, static_cast<float> (w - 32), 48.0f);
}

void IOMeter::paintBackground (juce::Graphics& g, int w, int h) const
{
    const auto fw = static_cast<float> (w), fh = static_cast<float> (h);
    g.setColour (Theme::panel);
    g.fillRect (0.0f, 0.0f, fw, fh);
    chalk::chalkLine (g, {0.5f, 0.0f}, {0.5f, fh}, Theme::curve.withAlpha (static_cast<juce::uint8> (0x24)),
                      1.0f, 4327u);

    g.setFont (Theme::hand (11.0f));
    g.setColour (Theme::textMid);
    g.drawText ("IN", 4, 2, 30, 11, juce::Justification::centred, false);
    g.drawText ("OUT", w - 60, 2, 56, 11, juce::Justification::centred, false);

    for (int k = 0; k < 3; ++k)
    {
        const auto frame = barFrame (k, w, h);
        const auto uk = static_cast<chalk::Seed> (k);
        g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x40)));
        g.fillRoundedRectangle (frame, 3.0f);
        chalk::chalkStrokePath (g, chalk::wobbleRoundedRect (frame, 4282u + 613u * uk, 0.8f, 3.0f),
                                Theme::curve.withAlpha (static_cast<juce::uint8> (0x8C)), 1.2f,
                                4287u + 613u * uk);
        for (int t = -54; t <= 0; t += 6)
        {
            // Must match the scale in fraction, or the marks drift from the levels. With an inner
            // height of 126, 0 dB lies 120 units up and each 6 dB step is 12 units.
            const float f = (static_cast<float> (t) + 60.0f) / 63.0f;
            const float y = (frame.getBottom() - 2.0f) - f * (frame.getHeight() - 4.0f);
            const float length = t == 0 ? frame.getWidth() - 4.0f : 5.0f;
            const auto colour = Theme::curve.withAlpha (static_cast<juce::uint8> (t == 0 ? 0x73 : 0x47));
            // t is never positive, so subtracting it adds 0 to 54 and gives each mark of a bar its
            // own seed.
            chalk::chalkLine (g, {frame.getX() + 2.0f, y}, {frame.getX() + 2.0f + length, y}, colour, 1.0f,
                              6452u + 645u * uk - static_cast<chalk::Seed> (t));
        }
    }
}

// Hatches line by line up to the level without the cached picture.
void IOMeter::drawBar (juce::Graphics& g, juce::Rectangle<float> frame, const BarState& state) const
{
    const auto inner = frame.reduced (2.0f);
    if (inner.isEmpty())
        return;
    const float f = fraction (state.level);
    if (f > 0.001f)
        drawHatching (g, inner, inner.getBottom() - f * inner.getHeight());
    drawHoldLine (g, inner, state.hold);
}

void IOMeter::drawCachedBar (juce::Graphics& g, juce::Rectangle<float> frame, const BarState& state)
{
    const auto inner = frame.reduced (2.0f);
    if (inner.isEmpty())
        return;
    const float f = fraction (state.level);
    if (f > 0.001f)
    {
        // The lines drawn are those with y above the level's top; the picture is cut just above the
        // highest of them (a line reaches 1.6 units above its y, the next one 1.4 below its own).
        const float top = inner.getBottom() - f * inner.getHeight();
        // Walks the same start and step as drawHatching; the two must stay equal. With the inner
        // bottom at 200 and top at 190 the lines are 198, 195 and 192, so the cut falls at 190.5.
        // A value of -1 means no line fits below the level.
        float highest = -1.0f;
        for (float y = inner.getBottom() - 2.0f; y > top; y -= 3.0f)
            highest = y;
        if (highest >= 0.0f)
        {
            // Ends the clip before the hold line is drawn, which can stand above the level.
            juce::Graphics::ScopedSaveState save (g);
            // Clipping by rectangle takes whole pixels only, so the fractional edge goes in as a
            // path. Its sides also keep the other bars in the picture out of this blit.
            juce::Path visible;
            visible.addRectangle (juce::Rectangle<float>::leftTopRightBottom (
                frame.getX(), highest - 1.5f, frame.getRight(), frame.getBottom()));
            g.reduceClipRegion (visible);
            hatching.blit (g);
        }
    }
    drawHoldLine (g, inner, state.hold);
}

void IOMeter::drawHatching (juce::Graphics& g, juce::Rectangle<float> inner, float top)
{
    const float bottom = inner.getBottom(), height = inner.getHeight();
    // On the 63 dB scale, 48 is -12 dB and 57 is -3 dB.
    const float yellowFrom = bottom - (48.0f / 63.0f) * height;
    const float redFrom = bottom - (57.0f / 63.0f) * height;
    for (float y = bottom - 2.0f; y > top; y -= 3.0f)
    {
        // Seeded by the line's own height, so a line keeps its tint and jitter whatever the level.
        const auto s = static_cast<chalk::Seed> (static_cast<int> (std::floor (y)) * 197);
        const auto rgb = y < redFrom ? 0xE89080u : (y < yellowFrom ? 0xE8D888u : 0xA9D8A8u);
        g.setColour (juce::Colour (0xFF000000u | rgb).withAlpha (0.55f + 0.35f * chalk::hash01 (s + 61726u)));
        g.drawLine (inner.getX() + 1.0f + 1.5f * chalk::hash01 (s + 61713u), y,
                    inner.getRight() - 1.0f - 1.5f * chalk::hash01 (s + 61720u),
                    y - 0.6f + 1.2f * chalk::hash01 (s + 61736u), 2.0f);
    }
}

void IOMeter::drawHoldLine (juce::Graphics& g, juce::Rectangle<float> inner, float hold)
{
    const float fh = fraction (hold);
    if (fh > 0.001f)
    {
        const float yh = inner.getBottom() - fh * inner.getHeight();
        // The seed depends only on the height, so a resting hold line does not flicker between
        // repaints.
        chalk::chalkLine (g, {inner.getX() + 1.0f, yh}, {inner.getRight() - 1.0f, yh},
                          juce::Colours::white.withAlpha (static_cast<juce::uint8> (0xD9)), 1.8f,
                          static_cast<chalk::Seed> (static_cast<int> (std::floor (7.0f * yh)) + 65191));
    }
}
} // namespace vellumbrix::ui
