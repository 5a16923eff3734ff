/*
 * Helpers for tests that draw into software images and then inspect the outcome. RecordingContext
 * keeps a list of what was filled while still rendering it, and the free functions create an
 * image, draw into it, compare two images or count painted pixels.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vellumbrix::ui::test
{
// A software renderer that also records what was filled: one entry per filled path (every chalk dash,
// ellipse and stroke ends up as one) with the fill active at that moment, and a count of glyphs drawn.
class RecordingContext : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Fill
    {
        juce::FillType fill;
        juce::Rectangle<float> bounds;
    };

    explicit RecordingContext (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void setFill (const juce::FillType& fill) override
    {
        current = fill;
        juce::LowLevelGraphicsSoftwareRenderer::setFill (fill);
    }

    void saveState() override
    {
        // The base class restores its own fill without calling setFill, so the recorded fill needs
        // a matching stack. Otherwise paths filled after a restore would be listed with the inner
        // colour.
        saved.push_back (current);
        juce::LowLevelGraphicsSoftwareRenderer::saveState();
    }

    void restoreState() override
    {
        // A restore without a matching save leaves the recorded fill as it is.
        if (!saved.empty())
        {
            current = saved.back();
            saved.pop_back();
        }
        juce::LowLevelGraphicsSoftwareRenderer::restoreState();
    }

    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        // The bounds include only the transform passed in, not an origin or scale set earlier on
        // the context.
        fills.push_back ({current, path.getBoundsTransformed (t)});
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
    }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        ++glyphs;
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    std::vector<Fill> fills;
    int glyphs = 0;

private:
    juce::FillType current;
    std::vector<juce::FillType> saved;
};

inline juce::Image blankImage (int w, int h)
{
    // Cleared to transparent, which countVisiblePixels relies on.
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Images of different size are unequal; two empty ones are equal.
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return false;

    return true;
}

inline int countVisiblePixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    // Clipped, so the area may reach past the image. Any alpha above 0 counts, however faint.
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                ++count;

    return count;
}

template <typename Draw> juce::Image render (int w, int h, Draw&& draw)
{
    auto image = blankImage (w, h);
    juce::Graphics g (image);
    draw (g);
    return image;
}
} // namespace vellumbrix::ui::test
