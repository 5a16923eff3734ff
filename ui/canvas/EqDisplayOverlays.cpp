/*
 * Paints what comes and goes over the curves and nodes: the mascot's reaction, hover and drag
 * readouts, status badges, freehand traces and the wipe. paintTransients runs its parts in a fixed
 * order and ends with the band card's shadow and arrow, while paintModeOverlays ends with the
 * wipe, so that it lies over the rest. Much of the state is a tick counter that is read here and
 * turned into opacity, so a mark fades as its counter runs down. Chalk shapes take seeds from
 * stable values, because a new seed gives a new wobble.
 */
#include "ui/canvas/CanvasGeometry.h"
#include "ui/canvas/EqDisplay.h"

#include "processor/PluginProcessor.h"
#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"

#include <cmath>

// What comes and goes on the board: reactions, doodles, invitations, readouts, status badges, the
// traces of Draw and Free mode and the wipe.
namespace vellumbrix::ui
{
namespace
{
constexpr float degrees = juce::MathConstants<float>::pi / 180.0f;

// A path through every second column of a trace; a column that holds nothing ends the current piece.
juce::Path tracePath (const std::vector<float>& trace)
{
    juce::Path path;
    bool open = false;
    for (size_t i = 0; i < trace.size(); i += 2)
    {
        // NaN marks an empty column. If columns 0 and 2 hold values, 4 is empty and 6 holds one,
        // the path is a line from 0 to 2 and a new piece that starts at 6.
        if (std::isnan (trace[i]))
        {
            open = false;
            continue;
        }
        if (open)
            path.lineTo ((float) i, trace[i]);
        else
            path.startNewSubPath ((float) i, trace[i]);
        open = true;
    }
    return path;
}
} // namespace

// The picture is drawn at once or on a worker by the paint's prepare step; until a worker is done the
// board shows without it.
void EqDisplay::drawFreeDoodle (juce::Graphics& g, float alpha)
{
    doodlePicture.draw (g, doodles.strokes, alpha);
}

// Step 3: the mascot reacts right of the logo's upper right corner.
void EqDisplay::paintReaction (juce::Graphics& g)
{
    if (reactionTicks <= 0)
        return;
    // Full strength until 12 ticks are left, then a straight fade: 6 ticks give half.
    const float a = std::min ((float) reactionTicks / 12.0f, 1.0f);
    // The seed stays the same for the whole life of one reaction, so its strokes do not flicker;
    // the serial makes the next reaction of the same kind look different.
    const std::uint32_t b = (std::uint32_t) reactionKind * 97u + (std::uint32_t) reactionSerial * 0x9E3779B1u;
    auto line = [&g] (juce::Point<float> from, juce::Point<float> to, juce::Colour c, float width, std::uint32_t seed) {
        chalk::chalkLine (g, from, to, c, width, seed);
    };

    switch (reactionKind)
    {
        case 1:
        {
            const auto c = atAlpha (Theme::secondary, a);
            chalk::chalkStrokePath (g, chalk::wobbleCirclePath ({188.0f, 34.0f}, 4.5f, b + 11u, 1.0f), c, 1.6f, b + 16u);
            // The stem rises along the right rim of the note's head, whose edge lies at 188 + 4.5.
            line ({192.3f, 33.0f}, {192.3f, 17.0f}, c, 1.6f, b + 22u);
            juce::Path flag;
            flag.startNewSubPath (192.3f, 12.0f);
            // Traces a quarter circle in steps of 0.05 radians. The last step is i = 31, at 1.55,
            // just short of the end, so the line after the loop supplies the exact end point.
            for (int i = 1; 0.05f * (float) i < juce::MathConstants<float>::halfPi; ++i)
            {
                const float t = 0.05f * (float) i;
                flag.lineTo (192.3f + 5.0f * std::sin (t), 17.0f - 5.0f * std::cos (t));
            }
            flag.lineTo (197.3f, 17.0f);
            chalk::chalkStrokePath (g, flag, c, 1.4f, b + 34u);
            break;
        }
        case 2:
            line ({188.0f, 20.0f}, {188.0f, 34.0f}, atAlpha (Theme::warn, a), 2.2f, b + 11u);
            chalk::chalkDust (g, {188.0f, 39.0f}, 3.0f, 4, atAlpha (Theme::warn, a), b + 42u, a);
            break;
        case 3:
        {
            juce::Path drop;
            drop.startNewSubPath (188.0f, 14.0f);
            // Two curves with mirrored control points run down to the lower tip and back to the
            // start.
            drop.quadraticTo (193.0f, 24.0f, 188.0f, 30.0f);
            drop.quadraticTo (183.0f, 24.0f, 188.0f, 14.0f);
            drop.closeSubPath();
            chalk::chalkStrokePath (g, drop, atAlpha (Theme::secondary, a), 1.4f, b + 11u);
            chalk::chalkDust (g, {190.0f, 26.0f}, 5.0f, 3, atAlpha (Theme::secondary, a), b + 28u, a);
            break;
        }
        case 4:
            line ({181.0f, 20.0f}, {195.0f, 20.0f}, atAlpha (Theme::accent, a), 1.4f, b + 11u);
            line ({188.0f, 13.0f}, {188.0f, 27.0f}, atAlpha (Theme::accent, a), 1.4f, b + 52u);
            chalk::chalkDust (g, {188.0f, 20.0f}, 9.0f, 5, atAlpha (Theme::accent, a), b + 64u, a);
            break;
        default:
        {
            juce::Graphics::ScopedSaveState save (g);
            // Tilts the block about its own centre by up to 18 degrees either way for a hash
            // between 0 and 1: 0.75 gives 9 degrees. The saved state keeps the rotation from
            // reaching later drawing.
            g.addTransform (juce::AffineTransform::rotation ((chalk::hash01 (b + 11u) - 0.5f) * 2.0f * 18.0f * degrees,
                                                             188.0f, 20.0f));
            g.setColour (atAlpha (Theme::accent, a));
            g.fillRoundedRectangle (183.0f, 17.5f, 10.0f, 5.0f, 2.1f);
            g.setColour (atAlphaByte (juce::Colours::black, 0x24));
            g.fillRoundedRectangle (183.0f, 20.8f, 10.0f, 1.7f, 1.65f);
            break;
        }
    }
}

// Steps 13 to 15: invitations, readouts, selection, listening and status.
void EqDisplay::paintTransients (juce::Graphics& g, const FrameInputs& in)
{
    // Later calls cover earlier ones. The card's frame comes last, so its shadow falls on the
    // texts and badges too.
    paintInvitations (g, in);
    paintReadouts (g, in);
    paintStatus (g, in);
    paintInspectorFrame (g);
}

// Step 16: the card's shadow on the board and its arrow toward the node.
void EqDisplay::paintInspectorFrame (juce::Graphics& g)
{
    if (!inspector.isVisible())
        return;
    // Shadow and arrow follow the card's own opacity, so they fade together with it.
    const float o = inspector.getAlpha();
    const auto bounds = inspector.getBounds();
    juce::DropShadow (atAlpha (juce::Colours::black, 0.45f * o), 14, {0, 4}).drawForRectangle (g, bounds);

    const float top = (float) bounds.getY(), height = (float) bounds.getHeight();
    // Keeps the arrow's centre 14 px from the card's ends, which leaves its 6 px half height clear
    // of the corners: on a card 200 high, a wish of 195 becomes 186. On a card too low for both
    // limits, the upper one wins.
    const float ay = top + std::max (14.0f, std::min ((float) inspector.arrowY, height - 14.0f));
    // A card placed to the right of its node carries the arrow on its left edge, and the other way
    // round. The base lies half a pixel inside the card so that no gap shows between them.
    const float baseX = inspector.placedRight ? (float) bounds.getX() + 0.5f : (float) bounds.getRight() - 0.5f;
    const float tipX = inspector.placedRight ? (float) bounds.getX() - 6.5f : (float) bounds.getRight() + 6.5f;
    juce::Path arrow;
    arrow.addTriangle (baseX, ay - 6.0f, baseX, ay + 6.0f, tipX, ay);
    g.setColour (atAlpha (Theme::panelRaised, 0.94f * o));
    g.fillPath (arrow);
    g.setColour (atAlpha (Theme::gridStrong, o));
    g.strokePath (arrow, juce::PathStrokeType (1.0f));
}

// The range readout says what the parameter stores (0.5 dB steps), not the value the pointer asked for.
void EqDisplay::showRangeReadout (int band)
{
    const float range = raw (band, valDynRange);
    readoutBand = band;
    // An empty value makes paintReadouts give it no width, so the detail stands alone in the box.
    readoutValue = {};
    readoutDetail = "RANGE " + Theme::fmtDb (std::isfinite (range) ? range : 0.0f);
    // Stays at full strength for 33 ticks and fades over the last 12.
    readoutTicks = 45;
}

void EqDisplay::paintReadouts (juce::Graphics& g, const FrameInputs& in)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const int mode = analyzerMode();

    // The hover line and its text yield to nodes, dynamics handles and drags, and are left out in
    // analyzer mode 0.
    if (pointerInside && !draggingNode && !draggingRange && hoverBand < 0 && hoverDynHandle < 0 && mode != 0)
    {
        // Held to an existing pixel column, since the pointer may lie on or past the edge; the
        // same number later indexes the analyzer's columns.
        const int c = std::clamp ((int) pointerPos.x, 0, std::max ((int) w, 1) - 1);
        if (h >= 1.0f)
        {
            g.setColour (atAlphaByte (Theme::textLo, 0x40));
            g.fillRect ((float) c, 0.0f, 1.0f, h);
        }
        const float f = (float) geometry::freqAt ((double) std::clamp ((float) c / std::max (w, 1.0f), 0.0f, 1.0f));
        const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
        auto text = Theme::fmtHz (f) + dot + Theme::noteName (f);
        const auto& columns = analyzer.postColumns;
        // The level is added when the columns come from the generation this frame has read. After
        // a change of generation, old columns would show a level that no longer belongs to the
        // signal. The size test covers columns not yet sized to the board.
        if ((mode == 2 || mode == 3) && in.generation == analyzer.analyzerGenerationSeen && c < (int) columns.size())
            text += dot + juce::String (std::lround (unTiltDb (columns[(size_t) c], (double) f))) + " dB";

        const auto font = Theme::mono (10.0f);
        const float bw = font.getStringWidthFloat (text) + 8.0f;
        // The text sits 12 px right of the pointer and flips to the left within 120 px of the
        // right edge, or earlier if it is too wide. On a board 800 wide, the flip comes at 680 at
        // the latest.
        float x = pointerPos.x > w - 120.0f || pointerPos.x + 12.0f + bw > w - 4.0f ? pointerPos.x - bw - 12.0f
                                                                                    : pointerPos.x + 12.0f;
        x = std::clamp (x, 4.0f, std::max (w - bw - 4.0f, 4.0f));
        const float y = std::max (pointerPos.y - 16.0f, 4.0f);
        g.setColour (atAlphaByte (Theme::panel, 0xBF));
        g.fillRoundedRectangle (x - 2.0f, y - 1.0f, bw, 14.0f, 3.0f);
        g.setColour (Theme::textMid);
        g.setFont (font);
        g.drawText (text, juce::Rectangle<float> (x, y, bw, 12.0f), juce::Justification::centredLeft);
    }

    if (readoutTicks > 0 && readoutBand >= 0 && readoutBand < vellumbrix::kNumBands && bandOn (readoutBand))
    {
        // Fades with the last 12 ticks and dims further with bypass.
        const float k = std::min ((float) readoutTicks / 12.0f, 1.0f) * bypassDim;
        const auto font = Theme::mono (11.0f);
        const float vw = readoutValue.isEmpty() ? 0.0f : font.getStringWidthFloat (readoutValue);
        const float dw = font.getStringWidthFloat (readoutDetail);
        // The 12 px are a margin of 6 on either side; value and detail are set directly against
        // each other, so a gap between them has to be part of the strings.
        const float bw = vw + dw + 12.0f;
        const auto node = nodePoint (readoutBand);
        // The box goes 46 px above the node, or 44 px below it when that would leave the board: a
        // node at y = 40 puts it at 84.
        float top = node.y - 46.0f < 4.0f ? node.y + 44.0f : node.y - 46.0f;
        top = std::min (top, h - 20.0f);
        const auto leftAt = [w, bw] (float x) { return std::clamp (x, 4.0f, std::max (w - bw - 4.0f, 4.0f)); };
        float left = leftAt (node.x - bw / 2.0f);
        // Never under the band card: beside it, on the side of the box's centre, or on the other side when
        // the board's edge leaves no room there.
        const auto card = inspector.getBounds().toFloat();
        const auto under = [&card, top, bw] (float x)
        { return card.intersects (juce::Rectangle<float> (x, top, bw, 16.0f)); };
        if (inspector.isVisible() && under (left))
        {
            const float right = leftAt (card.getRight() + 8.0f), before = leftAt (card.getX() - bw - 8.0f);
            // Decided from the first position, before left is moved.
            const bool rightSide = left + bw / 2.0f > card.getCentreX();
            left = rightSide ? right : before;
            // Clamping to the board can push the box back under the card, and then the opposite
            // side is taken. That side is not tested again, so on a very narrow board an overlap
            // can remain.
            if (under (left))
                left = rightSide ? before : right;
        }
        g.setColour (atAlpha (Theme::panel, 0.85f * k));
        g.fillRoundedRectangle (left, top, bw, 16.0f, 3.0f);
        g.setFont (font);
        if (readoutValue.isNotEmpty())
        {
            g.setColour (atAlpha (snapFlashTicks > 0 ? Theme::accent : Theme::textHi, k));
            g.drawText (readoutValue, juce::Rectangle<float> (left + 6.0f, top, vw, 16.0f), juce::Justification::centredLeft);
        }
        g.setColour (atAlpha (Theme::textHi, k));
        g.drawText (readoutDetail, juce::Rectangle<float> (left + 6.0f + vw, top, dw, 16.0f),
                    juce::Justification::centredLeft);
    }

    // The gain tag follows a dragged node and stays a moment where it was dropped, with some dust.
    int band = -1;
    juce::Point<float> node;
    float gain = 0.0f, fade = 1.0f;
    // A live drag wins over a drop that is still fading. The tag waits while gesturePending is
    // set, and a fading drop uses its stored point and gain, so later changes to the band do not
    // move it.
    if (draggingNode && dragBand >= 0 && dragBand < vellumbrix::kNumBands && bandOn (dragBand) && !gesturePending)
        band = dragBand, node = nodePoint (dragBand), gain = staticGainDb (dragBand);
    else if (dropTicks > 0 && dropBand >= 0 && dropBand < vellumbrix::kNumBands)
        band = dropBand, node = dropPoint, gain = dropGain, fade = std::min ((float) dropTicks / 12.0f, 1.0f);
    // A cut has no gain of its own to show, so it gets no tag.
    if (band >= 0 && !isCut (band))
    {
        const juce::Point<float> anchor (std::clamp (node.x + 16.0f, 4.0f, std::max (w - 76.0f, 4.0f)),
                                         std::clamp (node.y - 18.0f, 14.0f, std::max (h - 10.0f, 14.0f)));
        const auto colour = bandColour (band);
        {
            juce::Graphics::ScopedSaveState save (g);
            // The tilt of up to 4 degrees either way is derived from the band, so a tag keeps its
            // angle during the whole drag.
            g.addTransform (juce::AffineTransform::rotation (
                (chalk::hash01 ((std::uint32_t) band * 7919u + 101u) - 0.5f) * 2.0f * 4.0f * degrees, anchor.x, anchor.y));
            g.setFont (Theme::hand (16.0f));
            g.setColour (atAlpha (colour, 0.9f * fade * bypassDim));
            // The plus is written by hand because the number carries a sign just when negative: 3
            // becomes +3.0, and 0 becomes +0.0.
            g.drawText ((gain >= 0.0f ? "+" : "") + juce::String (gain, 1),
                        juce::Rectangle<float> (anchor.x, anchor.y - 11.0f, 72.0f, 22.0f), juce::Justification::centredLeft);
        }
        if (dropTicks > 0)
            chalk::chalkDust (g, anchor, 9.0f, 5, colour, (std::uint32_t) dropSeed, fade);
    }
}

void EqDisplay::paintStatus (juce::Graphics& g, const FrameInputs& in)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    if (lassoActive)
    {
        g.setColour (atAlphaByte (Theme::accent, 0x14));
        g.fillRect (lassoRect);
        // The seed follows the whole-pixel size of the rectangle, so the outline keeps its wobble
        // until the lasso grows or shrinks.
        const auto seed = ((std::uint32_t) (int) lassoRect.getWidth() * 73u) ^ ((std::uint32_t) (int) lassoRect.getHeight() * 151u);
        chalk::chalkStrokePath (g, chalk::wobbleRoundedRect (lassoRect, seed, 0.7f, 2.0f), atAlphaByte (Theme::accent, 0x99),
                                1.1f, seed + 5u);
    }

    if (listenGlow > 0.02f)
    {
        const float k = listenGlow;
        g.setColour (atAlpha (Theme::accent, 0.9f * k));
        g.drawRect (juce::Rectangle<float> (1.0f, 1.0f, w - 2.0f, h - 2.0f), 1.5f);
        if (listenedBand >= 0 && listenedBand < vellumbrix::kNumBands && bandOn (listenedBand))
        {
            const auto type = bandType (listenedBand);
            const bool narrow = type == vellumbrix::FilterType::Bell || type == vellumbrix::FilterType::Notch
                                || type == vellumbrix::FilterType::BandPass;
            // Holds twice the Q, as the bandwidth formula below wants it. Narrow types use their
            // own Q but at least 1; the others get a fixed width that matches a Q of 0.9.
            const float q = narrow ? 2.0f * std::max (1.0f, bandQ (listenedBand)) : 1.8f;
            // Width of the listened range in octaves. A bell with Q 1 gives q = 2 and about 1.39
            // octaves; half of that on either side of 1000 Hz marks roughly 618 to 1618 Hz.
            const float octaves = 2.0f / std::log (2.0f) * std::asinh (1.0f / q);
            const float f = bandFreq (listenedBand);
            const float xLo = w * geometry::xNorm ((double) (f * std::exp2 (-octaves / 2.0f)));
            const float xHi = w * geometry::xNorm ((double) (f * std::exp2 (octaves / 2.0f)));
            const auto colour = Theme::forBand (listenedBand);
            g.setColour (atAlpha (colour, 0.08f * k));
            g.fillRect (xLo, 0.0f, xHi - xLo, h);
            g.setColour (atAlpha (colour, 0.25f * k));
            g.fillRect (xLo, 0.0f, 1.0f, h);
            g.fillRect (xHi, 0.0f, 1.0f, h);
            const auto node = nodePoint (listenedBand);
            g.setFont (Theme::hand (11.0f));
            g.setColour (atAlpha (Theme::secondary, k));
            g.drawText ("LISTEN", juce::Rectangle<float> (std::clamp (node.x + 14.0f, 4.0f, std::max (w - 56.0f, 4.0f)),
                                                          std::max (node.y - 26.0f, 4.0f), 52.0f, 12.0f),
                        juce::Justification::centredLeft);
        }
    }

    if (analyzer.analyzerFrozen)
    {
        g.setFont (Theme::hand (11.0f));
        g.setColour (Theme::secondary);
        g.drawText ("FROZEN", juce::Rectangle<float> ((float) ((int) w - 64), 6.0f, 56.0f, 12.0f),
                    juce::Justification::centredRight);
    }

    if (in.deltaActive)
    {
        // Starts at y = 34, below the bypass badge that ends at 30, so both can show at once.
        const juce::Rectangle<float> badge ((w - 88.0f) / 2.0f, 34.0f, 88.0f, 20.0f);
        g.setColour (atAlphaByte (Theme::panel, 0xE6));
        g.fillRoundedRectangle (badge, 4.0f);
        g.setFont (Theme::hand (12.0f));
        g.setColour (Theme::secondary);
        g.drawText ("DELTA", badge, juce::Justification::centred);
    }
}

// Steps 17 to 21: also in Free mode.
void EqDisplay::paintModeOverlays (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    if (bypassFade > 0.05f)
    {
        const juce::Rectangle<float> badge ((w - 88.0f) / 2.0f, 10.0f, 88.0f, 20.0f);
        g.setColour (atAlpha (Theme::panel, 0.9f * bypassFade));
        g.fillRoundedRectangle (badge, 4.0f);
        g.setFont (Theme::hand (12.0f));
        g.setColour (atAlpha (Theme::warn, bypassFade));
        g.drawText ("BYPASSED", badge, juce::Justification::centred);
    }

    // The current and the fading trace share this seed, which changes with traceSerial, so a trace
    // keeps its texture while it fades.
    const auto traceSeed = (std::uint32_t) traceSerial * 977u;
    // The old trace loses a twentieth of its strength with each tick, so 10 ticks left means half.
    if (drawTraceTicks > 0)
        chalk::chalkStrokePath (g, tracePath (fadingTrace), atAlpha (Theme::curve, (float) drawTraceTicks / 20.0f), 3.0f,
                                traceSeed);

    if (interactionMode == InteractionMode::Draw)
    {
        chalk::chalkStrokePath (g, tracePath (drawTrace), Theme::curve, 3.0f, traceSeed);
        if (pointerInside)
        {
            chalk::drawChalkStick (g, pointerPos, Theme::curve);
            // The tick counter in the seed scatters the dust anew on each tick, while the stroke
            // itself stays still.
            if (tracing)
                chalk::chalkDust (g, pointerPos, 8.0f, 6, Theme::curve,
                                  (std::uint32_t) traceSerial * 131u + (std::uint32_t) tickCounter, 0.8f);
        }
    }

    if (interactionMode == InteractionMode::Free)
    {
        drawFreeDoodle (g, 1.0f);
        // The stroke being drawn is painted from its live points, over the picture of the stored
        // ones.
        if (doodles.liveActive && !doodles.livePoints.empty())
            chalk::chalkStrokePath (g, doodleStrokePath ({doodles.liveSeed, doodles.livePoints}, w, h),
                                    Theme::chalkYellow, doodleChalkWidth, doodles.liveSeed);
        if (pointerInside)
        {
            chalk::drawChalkStick (g, pointerPos, Theme::chalkYellow);
            if (doodles.liveActive)
                chalk::chalkDust (g, pointerPos, 8.0f, 6, Theme::chalkYellow,
                                  doodles.liveSeed * 131u + (std::uint32_t) tickCounter, 0.8f);
        }
    }

    // Comes last so that the old picture and the eraser cover the overlays as well.
    paintWipe (g);
}

void EqDisplay::paintWipe (juce::Graphics& g)
{
    // A negative progress means that no wipe is running.
    if (wipeProgress < 0.0f || !wipeSnapshot.image.isValid())
        return;
    const float w = (float) getWidth(), h = (float) getHeight();
    const float t = std::min (wipeProgress, 1.0f);
    {
        juce::Graphics::ScopedSaveState save (g);
        // The old board stays solid for the first 12% of the wipe and then fades evenly: at t =
        // 0.56 it is at half strength, at 1 it is gone.
        g.setOpacity (t <= 0.12f ? 1.0f : std::clamp (1.0f - (t - 0.12f) / 0.88f, 0.0f, 1.0f));
        wipeSnapshot.blit (g);
    }

    // Splits the wipe into five strokes, k being the stroke and u the progress within it. At t =
    // 0.5, s is 2.5, so the third stroke is half done. At t = 1 the clamp keeps k at 4 and u
    // reaches 1, which ends the last stroke instead of starting a sixth.
    const float s = 5.0f * t;
    const int k = std::clamp ((int) s, 0, 4);
    const float u = std::clamp (s - (float) k, 0.0f, 1.0f);
    // Each stroke runs from top to bottom while drifting 150 px to the left, and starts a quarter
    // of the width after the one before. On a board of 800 by 400, k = 2 and u = 0.5 put the
    // eraser at (400, 200).
    const juce::Point<float> centre (75.0f + (float) k * w / 4.0f - 150.0f * u, 27.3f + (h - 54.6f) * u);
    const auto e = centre - juce::Point<float> (39.0f, 21.0f);
    // Changes with the stroke alone, so streaks and outline hold still during a stroke and differ
    // in the next.
    const std::uint32_t m = (std::uint32_t) k * 911u;

    g.setColour (atAlphaByte (juce::Colours::black, 0x47));
    g.fillRoundedRectangle (e.x + 2.5f, e.y + 3.5f, 78.0f, 42.0f, 5.0f);
    g.setColour (Theme::wood);
    g.fillRoundedRectangle (e.x, e.y, 78.0f, 23.52f, 4.0f);
    g.setColour (atAlphaByte (Theme::frame, 0xA6));
    g.fillRect (e.x, e.y + 14.5824f, 78.0f, 23.52f - 14.5824f);
    g.setColour (Theme::panel);
    g.fillRoundedRectangle (e.x, e.y + 23.52f, 78.0f, 18.48f, 3.0f);
    const std::pair<std::uint32_t, std::uint32_t> streaks[] = {
        {24229u, 24229u}, {24326u, 24282u}, {24423u, 24335u}, {24520u, 24388u}, {24617u, 24441u}};
    // The first seed sets the streak's strength and the second its place along the felt. For a
    // hash from 0 to 1, the left edge stays between 12% and 88% of the width.
    for (const auto& [sa, sx] : streaks)
    {
        g.setColour (atAlpha (Theme::curve, 0.16f + 0.22f * chalk::hash01 (m + sa)));
        g.fillRect (e.x + (chalk::hash01 (m + sx) * 0.76f + 0.12f) * 78.0f, e.y + 24.52f, 2.0f, 16.48f);
    }
    chalk::chalkStrokePath (g, chalk::wobbleRoundedRect ({e.x, e.y, 78.0f, 42.0f}, m + 24229u, 0.7f, 5.0f),
                            atAlphaByte (Theme::curve, 0x8C), 1.4f, m + 24232u);
    // The dust seed moves with the wipe's progress in steps of 1/512, so the grains change while
    // the wipe runs and not merely because the board is repainted. The cloud sits at the eraser's
    // lower edge, half its height below the centre.
    chalk::chalkDust (g, {centre.x, centre.y + 21.0f}, 24.0f, 10, Theme::curve, (std::uint32_t) (int) (t * 512.0f) + 3342u, 0.7f);
    chalk::chalkDust (g, centre + juce::Point<float> (30.0f, -12.6f), 18.0f, 6, Theme::curve,
                      (std::uint32_t) (int) (t * 512.0f) + 1915u, 0.5f);
}
} // namespace vellumbrix::ui
