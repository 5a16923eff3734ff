/*
 * Builds wobbly outlines and paints chalk strokes, dust, a chalk stick and wood grain, with the
 * irregularities hashed from the caller's seed, so a repaint with equal arguments looks the same.
 * The wobble functions only return paths; the others paint at once on the context they are given.
 * A stroke is split into chords and each chord into dashes, and one running seed passes through
 * them all, so the order of chords affects the look. Nothing is kept between calls.
 */
#include "ui/look/Chalk.h"

#include <array>
#include <cmath>

namespace vellumbrix::ui::chalk
{
namespace
{
// The seed is a reference because it moves on by 97 after each segment that has dashes; a copy
// would repeat the same pattern on every chord.
void drawDashes (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Colour colour,
                 float width, Seed& seed)
{
    bool drawn = false;
    juce::Colour lastColour;
    forEachDash (a, b, colour, seed,
                 [&] (const Dash& dash)
                 {
                     // The renderer sizes a path's coverage table to the clip rather than to the path: clipped
                     // to its own bounds first, a dash costs what its few pixels cost instead of a pass over
                     // every line of the clip.
                     drawn = true;
                     // Recorded before the clip test, so a dash lying wholly outside the clip
                     // still decides the colour left set.
                     lastColour = dash.colour;
                     const juce::Graphics::ScopedSaveState save (g);
                     // A level dash has a box of zero height, so the margin makes room for its
                     // thickness: width 2 adds 4 units on each side, where the line needs 1.
                     const auto area = juce::Rectangle<float> (dash.line.getStart(), dash.line.getEnd())
                                           .expanded (width + 2.0f);
                     // Leaves only this dash; the saved state restores the clip for the next one.
                     if (!g.reduceClipRegion (area.getSmallestIntegerContainer()))
                         return;
                     g.setColour (dash.colour);
                     g.drawLine (dash.line, width);
                 });
    if (drawn)
        g.setColour (lastColour); // the colour the last dash leaves set, as drawing without the clip would
}
} // namespace

// Flattens the outline first, so the result has straight lines only and chalkStrokePath's chords
// follow its corners.
juce::Path wobbleRoundedRect (juce::Rectangle<float> r, Seed seed, float wobble, float corner)
{
    juce::Path outline;
    outline.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner);

    juce::Path result;
    juce::PathFlatteningIterator it (outline, juce::AffineTransform(), 7.0f);
    Seed k = 0;

    while (it.next())
    {
        if (k == 0)
        {
            // One offset serves both axes, so the first vertex moves along a diagonal. Later ones
            // hash different multiples of k for x and y: at k = 2, seed + 142 and seed + 274.
            const float o = wobble * jitter (seed);
            result.startNewSubPath (it.x2 + o, it.y2 + o);
        }
        else
        {
            result.lineTo (it.x2 + wobble * jitter (seed + 71u * k),
                           it.y2 + wobble * jitter (seed + 137u * k));
        }

        ++k;
    }

    if (k > 0)
        result.closeSubPath();

    return result;
}

juce::Path wobbleCirclePath (juce::Point<float> centre, float radius, Seed seed, float wobble)
{
    juce::Path result;
    result.startNewSubPath (centre.x + radius + wobble * jitter (seed), centre.y);

    // Step 28 completes the turn but has its own jitter, so the closing line is a short radial
    // join.
    for (int i = 1; i <= 28; ++i)
    {
        const float angle = static_cast<float> (i) * juce::MathConstants<float>::twoPi / 28.0f;
        const float ri = radius + wobble * jitter (seed + 71u * static_cast<Seed> (i));
        result.lineTo (centre.x + std::cos (angle) * ri, centre.y + std::sin (angle) * ri);
    }

    result.closeSubPath();
    return result;
}

void chalkStrokePath (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width, Seed seed,
                      Halo halo)
{
    // The wide, faint pass goes first and the narrower one builds up its middle. withAlpha
    // replaces the colour's own alpha, so a translucent colour gets the same halo, while its
    // dashes do fade.
    if (halo == Halo::Soft)
    {
        const juce::PathStrokeType::JointStyle joints = juce::PathStrokeType::curved;
        const juce::PathStrokeType::EndCapStyle ends = juce::PathStrokeType::rounded;
        g.setColour (colour.withAlpha (static_cast<juce::uint8> (0x1A)));
        g.strokePath (path, juce::PathStrokeType (2.6f * width, joints, ends));
        g.setColour (colour.withAlpha (static_cast<juce::uint8> (0x29)));
        g.strokePath (path, juce::PathStrokeType (1.6f * width, joints, ends));
    }

    forEachChord (path, [&] (juce::Point<float> a, juce::Point<float> b) { drawDashes (g, a, b, colour, width, seed); });
}

void woodFill (juce::Graphics& g, juce::Rectangle<float> r, Seed seed, bool, juce::Colour wood,
               juce::Colour woodDark)
{
    g.setColour (wood);
    g.fillRect (r);

    // One grain line per 5 units of height, at least 4: height 60 gives 12, height 12 still gives
    // 4.
    const int n = juce::jmax (4, static_cast<int> (r.getHeight() / 5.0f));
    const float phase = static_cast<float> (seed % 17u);

    std::array<float, 11> xs{};
    xs[0] = r.getX();
    for (size_t j = 1; j < 10; ++j)
        xs[j] = r.getX() + 0.1f * static_cast<float> (j) * r.getWidth();
    xs[10] = r.getX() + r.getWidth();

    for (int i = 0; i < n; ++i)
    {
        const auto ui = static_cast<Seed> (i);
        const float fi = static_cast<float> (i);
        const float baseline = r.getY() + (fi + 0.5f) * r.getHeight() / static_cast<float> (n);
        const float amplitude = 1.0f + 2.0f * hash01 (seed + 131u * ui);

        juce::Path grain;
        for (size_t j = 0; j < xs.size(); ++j)
        {
            // Ten steps of 0.63 make about one full wave across the plank; 0.9 per line keeps
            // neighbours out of step.
            const float y =
                baseline + amplitude * std::sin (0.9f * fi + 0.63f * static_cast<float> (j) + phase);
            if (j == 0)
                grain.startNewSubPath (xs[j], y);
            else
                grain.lineTo (xs[j], y);
        }

        g.setColour (atAlpha (woodDark, 0.16f + 0.14f * hash01 (seed + 977u * ui)));
        g.strokePath (grain,
                      juce::PathStrokeType (0.7f + 1.2f * hash01 (seed + 389u * ui),
                                            juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x0D)),
                                             r.getX(), r.getY(),
                                             juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x2E)),
                                             r.getX(), r.getY() + r.getHeight(), false));
    g.fillRect (r);
}

void chalkDust (juce::Graphics& g, juce::Point<float> centre, float radius, int count, juce::Colour colour,
                Seed seed, float intensity)
{
    // Limits only the number of specks; opacity uses the raw intensity. With count 40 and
    // intensity 0.1, 6 specks are drawn, each at a tenth of its opacity.
    const float k = intensity < 0.15f ? 0.15f : juce::jmin (intensity, 1.0f);
    const int specks = static_cast<int> (k * static_cast<float> (count));

    Seed s = seed;
    for (int i = 0; i < specks; ++i)
    {
        const float angle = hash01 (s) * juce::MathConstants<float>::twoPi;
        const float distance = (0.15f + 0.85f * hash01 (s + 11u)) * radius;
        const float size = 0.6f + 1.6f * hash01 (s + 23u);

        g.setColour (atAlpha (colour, (0.1f + 0.35f * hash01 (s + 31u)) * intensity));
        // Half the size is subtracted to centre the speck, so it can reach up to 1.1 units beyond
        // the radius.
        g.fillEllipse (centre.x + std::sin (angle) * distance - size / 2.0f,
                       centre.y - std::cos (angle) * distance - size / 2.0f, size, size);
        s += seedStep;
    }
}

void drawChalkStick (juce::Graphics& g, juce::Point<float> tip, juce::Colour colour, float)
{
    juce::Graphics::ScopedSaveState saved (g);

    // The stick's centre, placed so that the middle of its top edge lands on the tip after the turn.
    const auto pivot = tip + juce::Point<float> (12.021807f, 19.608065f);
    // The pivot offset is 23 sin 0.55 and 23 cos 0.55, 23 being half the stick's length; changing
    // the angle or the length needs a new offset.
    g.addTransform (juce::AffineTransform::rotation (-0.55f, pivot.x, pivot.y));

    const auto stick = juce::Rectangle<float> (11.0f, 46.0f).withCentre (pivot);

    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x40)));
    // The shift turns with the stick, so the shadow falls about 3.4 right and 0.8 down.
    g.fillRoundedRectangle (stick.translated (2.5f, 2.5f), 3.0f);

    g.setColour (colour);
    g.fillRoundedRectangle (stick, 3.0f);

    const auto topLeft = stick.getTopLeft();
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x2E)),
                                             topLeft,
                                             juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x29)),
                                             topLeft + juce::Point<float> (11.0f, 0.0f), false));
    g.fillRoundedRectangle (stick, 3.0f);

    g.setColour (colour.darker (0.12f));
    g.fillEllipse (stick.getX(), stick.getY() - 0.5f, 11.0f, 5.0f);
}

void chalkLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour,
                float width, Seed seed)
{
    juce::Path line;
    line.startNewSubPath (from);
    line.lineTo (to);
    chalkStrokePath (g, line, colour, width, seed, Halo::None);
}
} // namespace vellumbrix::ui::chalk
