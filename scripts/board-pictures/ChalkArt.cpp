/*
 * Turns clean geometry and lettering into chalk and writes the result to disk. Paths are bent by
 * roughen in design units, then painted through a DesignGraphics by rubIn, chalkOutline and
 * dustAlong. addGrain and clearFromColumn work on the picture itself and count in pixels, two to a
 * design unit. No function keeps state between calls: the caller's seed decides the
 * irregularities, and loops advance their own copy of it.
 */
#include "ChalkArt.h"

#include "ui/look/Theme.h"

#include <cmath>

namespace vellumbrix::boardpictures
{
namespace
{
float phase (Seed seed)
{
    return juce::MathConstants<float>::twoPi * chalk::hash01 (seed);
}

// The same bend for every path that passes through a point, so a fill and its outline stay together.
juce::Point<float> wobbled (juce::Point<float> p, float amount, Seed seed)
{
    // The weights 0.65 and 0.35 add up to 1, so neither coordinate moves by more than amount.
    const float dx = 0.65f * std::sin (0.23f * p.y + 0.09f * p.x + phase (seed)) +
                     0.35f * std::sin (0.61f * p.y - 0.17f * p.x + phase (seed + 1u));
    const float dy = 0.65f * std::sin (0.21f * p.x - 0.07f * p.y + phase (seed + 2u)) +
                     0.35f * std::sin (0.57f * p.x + 0.13f * p.y + phase (seed + 3u));
    return p + juce::Point<float> (dx, dy) * amount;
}

// Value noise over cells of the given size, smoothly interpolated, in [0, 1).
float blotch (int x, int y, int cell, Seed seed)
{
    // Needs x and y of at least zero and cell above zero. For x = 7 and cell = 5, cx is 1 and fx
    // 0.4, which smooths to sx = 0.16 * 2.2 = 0.352. Neighbouring cells hash the same shared
    // corners, so no seam shows.
    const int cx = x / cell, cy = y / cell;
    const float fx = static_cast<float> (x % cell) / static_cast<float> (cell);
    const float fy = static_cast<float> (y % cell) / static_cast<float> (cell);
    auto at = [seed] (int i, int j) {
        return chalk::hash01 (seed + static_cast<Seed> (i) * 0x8DA6B343u +
                              static_cast<Seed> (j) * 0xD8163841u);
    };
    const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const float top = at (cx, cy) + sx * (at (cx + 1, cy) - at (cx, cy));
    const float bottom = at (cx, cy + 1) + sx * (at (cx + 1, cy + 1) - at (cx, cy + 1));
    return top + sy * (bottom - top);
}
} // namespace

juce::Image blankPicture()
{
    return juce::Image (juce::Image::ARGB, pictureSide, pictureSide, true);
}

DesignGraphics::DesignGraphics (juce::Image& picture) : g (picture)
{
    g.addTransform (juce::AffineTransform::scale (static_cast<float> (pictureSide) / designSide));
}

Lettering::Lettering (const juce::String& text, float size)
{
    // The baseline is y = 0, so most of the outline has negative y until a caller moves it.
    glyphs.addLineOfText (ui::Theme::hand (size), text, 0.0f, 0.0f);
    glyphs.createPath (outline);
}

juce::AffineTransform fitTransform (const juce::Path& path, juce::Rectangle<float> box,
                                    juce::Justification justification)
{
    const auto bounds = path.getBounds();
    // Both classes use the same bits for left, right, top, bottom and centre. The smaller scale
    // wins: bounds of 60 by 20 in a box of 44 by 26 shrink by 0.73.
    return juce::RectanglePlacement (justification.getFlags()).getTransformToFit (bounds, box);
}

juce::Path roughen (const juce::Path& path, float amount, Seed seed, float step)
{
    juce::Path result;
    juce::PathFlatteningIterator it (path, juce::AffineTransform(), 0.15f);

    while (it.next())
    {
        const juce::Point<float> from (it.x1, it.y1), to (it.x2, it.y2);

        if (it.subPathIndex == 0)
            result.startNewSubPath (wobbled (from, amount, seed));

        // Without inner points a long line would stay straight between its bent ends. A line of 4
        // units at step 1.6 gives ceil (2.5) = 3 pieces; a zero-length one still gives 1, which
        // keeps the division below valid.
        const int pieces = juce::jmax (1, static_cast<int> (std::ceil (from.getDistanceFrom (to) / step)));
        for (int i = 1; i <= pieces; ++i)
        {
            const float t = static_cast<float> (i) / static_cast<float> (pieces);
            result.lineTo (wobbled (from + (to - from) * t, amount, seed));
        }

        if (it.closesSubPath)
            result.closeSubPath();
    }

    return result;
}

void rubIn (juce::Graphics& g, const juce::Path& area, juce::Colour colour, Seed seed, float angle,
            float spacing, float wash)
{
    juce::Graphics::ScopedSaveState saved (g);
    // The strokes run past the area's edge and this clip trims them; the saved state lifts it
    // again on return.
    g.reduceClipRegion (area);

    g.setColour (colour.withMultipliedAlpha (wash));
    g.fillPath (area);

    // Strokes across the area's bounding circle, all at one slant, each drawn with its own seed.
    const auto bounds = area.getBounds();
    const auto centre = bounds.getCentre();
    const float radius = 0.5f * std::hypot (bounds.getWidth(), bounds.getHeight()) + 2.0f;
    const juce::Point<float> along (std::cos (angle), std::sin (angle));
    const juce::Point<float> across (-along.y, along.x);

    Seed s = seed;
    for (float offset = -radius; offset <= radius; offset += spacing)
    {
        // Moves each stroke by up to 0.3 of the spacing either way, so neighbours lie 0.4 to 1.6
        // spacings apart and the wash shows in the wide gaps. The loop needs a spacing above zero
        // to end.
        const float shift = 0.3f * spacing * (2.0f * chalk::hash01 (s + 5u) - 1.0f);
        const auto mid = centre + across * (offset + shift);
        const auto tint = colour.withMultipliedAlpha (0.65f + 0.35f * chalk::hash01 (s + 9u));
        chalk::chalkLine (g, mid - along * radius, mid + along * radius, tint, 1.05f * spacing, s);
        s += chalk::seedStep;
    }
}

void chalkOutline (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width, Seed seed)
{
    // The amount of 0 adds no second wobble, so the outline keeps to a fill made from the same
    // path.
    chalk::chalkStrokePath (g, roughen (path, 0.0f, seed, 2.5f), colour, width, seed, chalk::Halo::Soft);
}

void dustAlong (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius, Seed seed,
                float intensity)
{
    const float length = path.getLength();
    Seed s = seed;
    // A path of 20 units gets dust at 0, 7 and 14; an empty one gets none.
    for (float d = 0.0f; d < length; d += 7.0f)
    {
        chalk::chalkDust (g, path.getPointAlongPath (d), radius, 6, colour, s, intensity);
        s += chalk::seedStep;
    }
}

void addGrain (juce::Image& picture, Seed seed)
{
    juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < pixels.height; ++y)
    {
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto colour = pixels.getPixelColour (x, y);
            if (colour.getAlpha() == 0)
                continue;

            const float speck = chalk::hash01 (seed + static_cast<Seed> (y * pixels.width + x) * 0x9E3779B1u);
            const float coarse = blotch (x, y, 5, seed + 17u);
            // Runs from 0.62 to just under 1.14 and is capped at 1 below; speck and coarse both at
            // 0.5 give 0.88.
            float keep = 0.62f + 0.22f * speck + 0.3f * coarse;
            if (speck < 0.05f)
                keep = 0.3f; // the pits of the board that chalk skips
            pixels.setPixelColour (x, y, colour.withMultipliedAlpha (juce::jmin (1.0f, keep)));
        }
    }
}

void clearFromColumn (juce::Image& picture, int x)
{
    picture.clear ({x, 0, picture.getWidth() - x, picture.getHeight()});
}

juce::Image boardPreview (const juce::Image& picture, int side)
{
    const int margin = 24;
    juce::Image preview (juce::Image::RGB, side + 2 * margin, side + 2 * margin, true);
    juce::Graphics g (preview);
    g.fillAll (ui::Theme::graphBg);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Set after the board colour is laid down, so that only the picture is faded.
    g.setOpacity (0.55f);
    g.drawImage (picture, juce::Rectangle<float> (static_cast<float> (margin), static_cast<float> (margin),
                                                  static_cast<float> (side), static_cast<float> (side)));
    return preview;
}

bool writePng (const juce::Image& picture, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so without this a new PNG would land behind
    // the old one's bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (picture, out);
}
} // namespace vellumbrix::boardpictures
