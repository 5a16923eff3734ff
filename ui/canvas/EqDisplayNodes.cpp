/*
 * Computes the keys under which the canvas layers are cached and draws the parts that belong to
 * single bands: nodes, dynamics marks and the invitation to add dynamics. A key mixes the values
 * its layer depends on, so an unchanged key lets the old picture stand. Whatever a drawing method
 * newly reads must therefore also enter the key of its layer, or the picture goes stale. The keys
 * build on the curve hash, and dynamicsInvitationShown answers both the key and the drawing, which
 * keeps the two in agreement.
 */
#include "ui/canvas/CanvasGeometry.h"
#include "ui/canvas/EqDisplay.h"

#include "processor/PluginProcessor.h"
#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"

#include <cmath>

namespace vellumbrix::ui
{
namespace
{
// The cuts, the notch and the band pass are refused, so drawBandDynamics draws nothing for them
// even when their dynamics switch is on.
bool carriesDynamics (vellumbrix::FilterType t) noexcept
{
    using vellumbrix::FilterType;
    return t == FilterType::LowShelf || t == FilterType::Bell || t == FilterType::HighShelf || t == FilterType::Tilt;
}
} // namespace

// What the picture of the still band curves draws: a frame in which only the analyzer, or a band that is
// dragged or fading, moved reuses it.
std::uint64_t EqDisplay::stillCurvesKey (const FrameInputs& in, std::uint32_t liveBands) const
{
    LayerKey key;
    // While a drag moves bands, those bands are left out of the hash; otherwise each pointer step
    // would force a new picture of the curves that stand still.
    const bool moving = dragMovesBands();
    key.add (moving ? curveHashWith ((float) getWidth(), (float) getHeight(), in.rate, in.oversampling, true)
                    : curveHashFor (in))
        .add (liveBands);
    key.add (bypassFade).add (listenGlow).add (listenedBand);
    // Bit b of liveBands stands for band b: the value 5 leaves out the fades of bands 0 and 2. The
    // mask itself is already in the key, so a band that joins or leaves the live set changes it.
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
        if ((liveBands >> b & 1u) == 0)
            key.add (nodeAppear[b]).add (hoverFade[b]);
    return key.get();
}

// What lies over the band curves and under the nodes: the summed curve with its ghost and morph, the
// crowding arcs, the doodles and the dynamics marks of bands that are not fading.
std::uint64_t EqDisplay::overCurvesKey (const FrameInputs& in) const
{
    LayerKey key;
    key.add (curveHashFor (in)).add (bypassFade).add (listenGlow).add (listenedBand);
    // The ghost and morph counters enter with their full value, since the picture changes with
    // each of their steps.
    key.add (ghostTicks).add (curveMorphTicks).add (ghostSerial).add (draggingNode).add (draggingRange);
    // The idle counter enters as a yes or no, so its countdown does not redraw the layer on every
    // tick.
    key.add (draggingQ).add (dragBand).add (latchIdleTicks > 0).add (hoverDynHandle);
    // The readout's band counts while the readout is up, because it suppresses the invitation of
    // that band.
    key.add (readoutTicks > 0 ? readoutBand : -1).add (doodleRevision);
    juce::Rectangle<float> invitation; // the card coming or going hides or shows it
    // The test for a negative index has to come first, as dynamicsInvitationShown uses the index
    // to look up the band.
    key.add (hoverDynHandle >= 0 && dynamicsInvitationShown (hoverDynHandle, invitation));
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
    {
        // A fading band's marks are drawn every frame; the focused band shows its dynamics handles.
        const bool fading = bandFading (b);
        // Added before the skip below, so the key changes both when a fade starts and when it
        // ends.
        key.add (fading);
        if (fading || !bandOn (b))
            continue;
        // These two fades drive the chevrons of a band without dynamics; what follows the next
        // test matters for dynamic bands alone.
        key.add (dynHoverFade[b]).add (focusFade[b]);
        if (!bandDynOn (b))
            continue;
        key.add (nodeAppear[b]).add (hoverFade[b]);
        key.add (raw (b, valDynRange)).add (in.dynGain[b]).add (dynGainShown[b]);
        const bool trace = dynamicsTraceVisible (b, tickCounter);
        key.add (trace);
        if (trace)
        {
            // The trace is a ring, so the values alone do not tell where its oldest entry lies.
            key.add (dynTraceIndex);
            for (float v : dynGainTrace[b])
                key.add (v);
        }
    }
    return key.get();
}

// The notes the board shows beside nodes: the primary and hovered bands' memos and the one being edited.
std::uint32_t EqDisplay::memosKey() const
{
    // The casts to unsigned keep the arithmetic defined when an index is negative, as hoverBand is
    // when no node is hovered.
    std::uint32_t key = (std::uint32_t) memoBand * 31u + (std::uint32_t) hoverBand * 7u + (std::uint32_t) primaryBand;
    // The texts go in as hashes, so an edited memo changes the key although the band indices stay
    // the same.
    for (int band : {primaryBand, hoverBand})
        key = key * 16777619u ^ (std::uint32_t) getMemo (band).hashCode();
    return key;
}

// Everything drawNode and the memo notes read.
std::uint64_t EqDisplay::nodesKey (const FrameInputs& in) const
{
    LayerKey key;
    key.add (memosKey());
    key.add (curveHashFor (in)).add (bypassFade).add (listenGlow).add (listenedBand).add (draggingNode);
    key.add (dragBand);
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
        key.add (nodeAppear[b]).add (hoverFade[b]).add (multiSelectFade[b]);
    return key.get();
}

// Draws an open arrowhead around c, 2z wide and 1.2z high. As y grows downward, the positive sign
// puts the tip above the ends: for z = 5 the upward tip lies 3 px above c.
void EqDisplay::drawChevron (juce::Graphics& g, juce::Point<float> c, float z, bool up, float width)
{
    const float s = up ? 1.0f : -1.0f;
    juce::Path p;
    p.startNewSubPath (c.x - z, c.y + s * 0.6f * z);
    p.lineTo (c.x, c.y - s * 0.6f * z);
    p.lineTo (c.x + z, c.y + s * 0.6f * z);
    g.strokePath (p, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Shows one of two looks. A band with dynamics gets a stem to its range handle, a dot at the
// present gain, an arc and perhaps a trace; a band without them gets chevrons that appear with its
// focus.
void EqDisplay::drawBandDynamics (juce::Graphics& g, const Active& a, float w, float h, const FrameInputs& in)
{
    const int band = a.band;
    if (a.bypassed || !carriesDynamics (bandType (band)))
        return;

    const auto node = nodePoint (band);
    const float x = node.x, y0 = node.y, gain = staticGainDb (band);
    const auto colour = bandColour (band);
    // Bypass takes away up to 70% of the saturation, in step with its fade.
    const auto secondary = bypassFade > 0.001f ? Theme::secondary.withMultipliedSaturation (1.0f - 0.7f * bypassFade)
                                               : Theme::secondary;

    if (bandDynOn (band))
    {
        const bool hasRange = bandValues[band][valDynRange] != nullptr;
        const float rawRange = raw (band, valDynRange);
        // A missing or non-finite range places the handle on the node, at 0 dB, but scales the arc
        // and the trace as if the range were 6 dB. Two values are needed because position and
        // scale want different fallbacks.
        const float range = hasRange && std::isfinite (rawRange) ? rawRange : 0.0f;
        const float arcRange = hasRange && std::isfinite (rawRange) ? rawRange : 6.0f;

        const float yR = yOf (gain + range, h);
        g.setColour (atAlpha (colour, 0.3f * bypassDim));
        g.drawLine (x, y0, x, yR, 2.0f);

        const float yL = yOf (gain + in.dynGain[band], h);
        g.setColour (atAlpha (colour, 0.85f * bypassDim));
        g.fillEllipse (x - 2.5f, yL - 2.5f, 5.0f, 5.0f);

        // The background disc hides the end of the stem and, when the gain has reached the full
        // range, the dot, so the handle reads as a hollow ring.
        g.setColour (Theme::graphBg);
        g.fillEllipse (x - 6.0f, yR - 6.0f, 12.0f, 12.0f);
        g.setColour (atAlpha (colour, colour.getFloatAlpha() * bypassDim));
        g.drawEllipse (x - 6.0f, yR - 6.0f, 12.0f, 12.0f, 2.0f);

        const float shown = dynGainShown[band];
        if (std::abs (shown) > 0.05f)
        {
            // With nodeAppear at zero or above, this is 5 px outside the disc that drawNode draws,
            // so the arc clears the node as both grow.
            const float radius = 3.0f * std::max (nodeAppear[band], 0.0f) + hoverFade[band] + 11.0f;
            // The full range is a sweep of 270 degrees: 3 dB of a 6 dB range gives 135. The sign
            // is dropped, so boost and cut sweep the same way, and the divisor of at least 1
            // covers a range of zero.
            const float sweep = std::min (1.0f, std::abs (shown) / std::max (std::abs (arcRange), 1.0f))
                                * juce::MathConstants<float>::pi * 1.5f;
            juce::Path arc;
            arc.addCentredArc (x, y0, radius, radius, 0.0f, 0.0f, sweep, true);
            g.setColour (atAlpha (secondary, 0.85f * bypassDim));
            g.strokePath (arc, juce::PathStrokeType (2.2f));
        }

        if (dynamicsTraceVisible (band, tickCounter))
        {
            // Centres the 64 px trace on the node and keeps it 4 px from the edges. The inner
            // maximum stops the upper bound from falling below the lower one on a narrow board,
            // which std::clamp does not allow.
            const float bx = std::clamp (x - 32.0f, 4.0f, std::max (w - 68.0f, 4.0f));
            // The trace needs 18 px and goes below the lower of node and handle. If that would
            // reach the bottom 18 px of the board, it goes above the upper one. With the lower at
            // 200, a height of 300 keeps it below and 230 moves it up.
            float baseline = std::max (y0, yR) + 10.0f;
            if (h - 18.0f < baseline + 18.0f)
                baseline = std::min (y0, yR) - 28.0f;
            // Moves from the top of that space to its middle line, leaving room for the swing of 8
            // px either way.
            baseline += 9.0f;
            g.setColour (atAlpha (Theme::textLo, 0.2f * bypassDim));
            g.fillRect (bx, (float) (int) baseline, 64.0f, 1.0f);

            // The last 90 values from the oldest (left, faint) to the newest (right), ±8 px for the full
            // range. One stroke under a horizontal ramp stands for the 89 segments whose alpha steps by
            // 0.3 / 90: the two differ by less than one alpha level.
            const float scale = 8.0f / std::max (std::abs (arcRange), 1.0f);
            auto v = [&] (int k) { return std::clamp (dynGainTrace[band][k % 90] * scale, -8.0f, 8.0f); };
            // dynTraceIndex marks the newest entry, so the one after it is the oldest: i = 0 reads
            // k0 + 1, and i = 89 reads k0 + 90, which wraps back to k0.
            const int k0 = dynTraceIndex;
            juce::Path trace;
            trace.startNewSubPath (bx, baseline - v (k0 + 1));
            for (int i = 1; i <= 89; ++i)
                trace.lineTo ((float) i * 64.0f / 89.0f + bx, baseline - v (k0 + i + 1));
            g.setGradientFill (juce::ColourGradient (atAlpha (secondary, 0.3f / 90.0f * bypassDim), bx, 0.0f,
                                                     atAlpha (secondary, 89.0f * 0.3f / 90.0f * bypassDim),
                                                     bx + 64.0f, 0.0f, false));
            g.strokePath (trace, juce::PathStrokeType (1.0f));
        }
        return;
    }

    const float focus = focusFade[band];
    if (focus <= 0.02f)
        return;

    const float hoverAmount = dynHoverFade[band];
    const float z = hoverAmount * 1.5f + 5.0f;
    const bool hovered = band == hoverDynHandle;
    g.setColour (atAlpha (colour, (hoverAmount * 0.6f + 0.35f) * focus * bypassDim));
    drawChevron (g, {x, y0 - 15.0f}, z, true, hovered ? 2.0f : 1.6f);
    drawChevron (g, {x, y0 + 15.0f}, z, false, hovered ? 2.0f : 1.6f);

    if (juce::Rectangle<float> area; dynamicsInvitationShown (band, area))
    {
        g.setColour (atAlpha (colour, focus * 0.85f * bypassDim));
        g.setFont (Theme::hand (11.0f));
        g.drawText ("DRAG FOR DYNAMIC EQ", area, juce::Justification::centred);
    }
}

// The invitation under (or over) a band without dynamics while its chevrons are hovered: the band's own
// readout speaks for it, and it is not written where the band card would cover it.
bool EqDisplay::dynamicsInvitationShown (int band, juce::Rectangle<float>& area) const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto node = nodePoint (band);
    // The line sits 25 px below the node unless its lower edge would enter the bottom 18 px. On a
    // board 400 high, a node at 345 still has it below, at 370; a node at 346 has it above, at
    // 307.
    const float ty = node.y + 25.0f + 12.0f > h - 18.0f ? node.y - 39.0f : node.y + 25.0f;
    // The area is filled in before the tests, so it is set even when the answer is false.
    area = {std::clamp (node.x - 70.0f, 4.0f, std::max (w - 144.0f, 4.0f)), ty, 140.0f, 12.0f};
    if (band != hoverDynHandle || (readoutTicks > 0 && readoutBand == band))
        return false;
    return !(inspector.isVisible() && area.intersects (inspector.getBounds().toFloat()));
}

// Paints from back to front: glow, background disc, fill, chalk ring, number and channel tag. The
// order matters, since the disc has to cover the curves and the number has to lie on the fill.
void EqDisplay::drawNode (juce::Graphics& g, const Active& a, float w, float h)
{
    static const char* const tags[] = {"", "L", "R", "M", "S"};
    const int band = a.band;
    const auto node = nodePoint (band);
    const auto colour = bandColour (band);

    const float kb = a.bypassed ? 0.35f : 1.0f;
    // While a band is listened to, the others drop to as little as 35% of their strength.
    const float kl = listenGlow <= 0.02f || band == listenedBand ? 1.0f : 1.0f - 0.65f * listenGlow;
    const float s = nodeAppear[band], sp = std::max (s, 0.0f), hv = hoverFade[band], ms = multiSelectFade[band];
    // A negative nodeAppear shrinks the node, -0.3 giving 0.7 of its size with a floor of 0.6;
    // positive values add radius through sp instead.
    const float scale = std::clamp (std::min (s, 0.0f) + 1.0f, 0.6f, 1.0f);
    const float r = (3.0f * sp + hv + 6.0f) * scale;
    const int ringAlpha = std::min (255, juce::roundToInt ((float) colour.getAlpha() * kb * kl));
    const bool dragged = draggingNode && dragBand == band;

    const float glow = dragged ? 0.3f : ms * 0.2f + hv * 0.1f + sp * 0.12f;
    if (glow > 0.005f)
    {
        juce::ColourGradient gradient (atAlpha (colour, glow * 3.3f * bypassDim * 0.3f), node,
                                       atAlpha (colour, 0.0f), node.translated (r + 7.0f, 0.0f), true);
        g.setGradientFill (gradient);
        g.fillEllipse (juce::Rectangle<float> (2.0f * (r + 7.0f), 2.0f * (r + 7.0f)).withCentre (node));
    }

    const auto disc = juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (node);
    g.setColour (Theme::graphBg);
    g.fillEllipse (disc);
    const float fill = std::max (ms * 0.35f, sp);
    if (fill > 0.01f)
    {
        g.setColour (atAlpha (colour, fill * bypassDim));
        g.fillEllipse (disc);
    }

    const auto ringColour = atAlphaByte (colour, juce::roundToInt ((float) ringAlpha * bypassDim));
    // The seeds depend on the band alone, so a ring keeps its wobble from frame to frame while the
    // bands differ from one another.
    chalk::chalkStrokePath (g, chalk::wobbleCirclePath (node, r, (std::uint32_t) band * 61u + 36877u, 1.0f),
                            ringColour, std::max ({sp, ms, hv}) * 0.4f + 2.0f, (std::uint32_t) band * 61u + 36882u);
    if (dragged)
        chalk::chalkStrokePath (g, chalk::wobbleCirclePath (node, r + 3.0f, (std::uint32_t) band * 17u + 54182u, 1.2f),
                                atAlpha (juce::Colours::white, 0.6f * bypassDim), 1.0f,
                                (std::uint32_t) band * 17u + 54187u);

    // As the disc fills with the band's colour, the number moves toward the background colour,
    // which keeps it readable.
    auto numberColour = colour.withAlpha ((juce::uint8) ringAlpha).interpolatedWith (Theme::graphBg, sp);
    g.setColour (numberColour.withMultipliedAlpha (bypassDim));
    g.setFont (Theme::mono (10.0f));
    g.drawText (juce::String (band + 1),
                juce::Rectangle<float> ((float) juce::roundToInt (node.x - r), (float) juce::roundToInt (node.y - r),
                                        (float) juce::roundToInt (2.0f * r), (float) juce::roundToInt (2.0f * r)),
                juce::Justification::centred);

    if (a.channel != (int) vellumbrix::ChannelMode::Stereo)
    {
        // Kept on the board; the lower bound wins on a board too small for both.
        const float tx = std::max (2.0f, std::min (node.x + r + 3.0f, w - 16.0f));
        const float ty = std::max (2.0f, std::min (node.y - r - 13.0f, h - 12.0f));
        g.setColour (ringColour);
        g.setFont (Theme::hand (11.0f));
        g.drawText (tags[std::clamp (a.channel, 0, 4)], juce::Rectangle<float> (tx, ty, 14.0f, 10.0f),
                    juce::Justification::centred);
    }
}
} // namespace vellumbrix::ui
