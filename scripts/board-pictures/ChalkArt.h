#pragma once

#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"

#include <juce_graphics/juce_graphics.h>

// Drawing helpers of the board-picture generator: lettering turned into outlines, chalk rubbed into
// an area, the grain that makes flat fills look like chalk, and the board preview. Every irregularity
// comes from fixed seeds, so the pictures come out the same on every run.
namespace vellumbrix::boardpictures
{
namespace chalk = ui::chalk;
using chalk::Seed;

// Side of every picture in pixels; the drawings are made in design units of half a pixel, the scale
// at which the editor shows them, so chalk dashes match the rest of the board.
inline constexpr int pictureSide = 256;
inline constexpr float designSide = 128.0f;

// The chalk box: the theme's colours, some pressed harder so they stay bright at the board's opacity.
namespace ink
{
inline juce::Colour white()
{
    return ui::Theme::curve;
}
inline juce::Colour yellow()
{
    return ui::Theme::chalkYellow;
}
inline juce::Colour teal()
{
    return ui::Theme::forBand (6).withMultipliedSaturation (2.2f);
}
inline juce::Colour red()
{
    return ui::Theme::warn.withMultipliedSaturation (1.9f);
}
inline juce::Colour blue()
{
    return ui::Theme::secondary;
}
inline juce::Colour pink()
{
    return ui::Theme::forBand (4);
}
inline juce::Colour peach()
{
    return ui::Theme::forBand (5);
}
// Where the board shows through: the board's own colour, opaque.
inline juce::Colour board()
{
    return ui::Theme::graphBg;
}
} // namespace ink

juce::Image blankPicture();

// A graphics context on the picture that draws in design units.
struct DesignGraphics
{
    explicit DesignGraphics (juce::Image& picture);
    juce::Graphics g;
};

// The outlines of a line of hand lettering in the embedded hand font, with the glyph arrangement
// kept so that callers can find single letters.
struct Lettering
{
    Lettering (const juce::String& text, float size);

    juce::Path outline;
    juce::GlyphArrangement glyphs;
};

// Scales and moves a path so that its bounds fill box, keeping its proportions.
juce::AffineTransform fitTransform (const juce::Path& path, juce::Rectangle<float> box,
                                    juce::Justification justification = juce::Justification::centred);

// Flattens a path into straight pieces of about step units and bends them by a smooth wobble of up
// to amount units, the way a hand never quite follows the line it means.
juce::Path roughen (const juce::Path& path, float amount, Seed seed, float step = 1.6f);

// Fills an area the way chalk rubbed on its side does: a thin wash and close strokes across it.
void rubIn (juce::Graphics& g, const juce::Path& area, juce::Colour colour, Seed seed, float angle = 0.6f,
            float spacing = 1.3f, float wash = 0.45f);

// A soft chalk stroke along a path of any shape.
void chalkOutline (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width, Seed seed);

// Chalk specks scattered along a path.
void dustAlong (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius, Seed seed,
                float intensity = 0.35f);

// Breaks up solid areas into chalk grain: a fine speckle and a coarser blotch that thin the alpha.
void addGrain (juce::Image& picture, Seed seed);

// Clears every pixel from column x to the right edge.
void clearFromColumn (juce::Image& picture, int x);

// The picture as a user sees it: over the board colour at the editor's opacity, at side pixels.
juce::Image boardPreview (const juce::Image& picture, int side);

bool writePng (const juce::Image& picture, const juce::File& file);
} // namespace vellumbrix::boardpictures
