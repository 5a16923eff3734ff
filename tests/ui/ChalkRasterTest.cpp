#include "ui/look/ChalkRaster.h"

#include "UiTestHelpers.h"

#include <gtest/gtest.h>

namespace chalk = vellumbrix::ui::chalk;
using vellumbrix::ui::test::blankImage;
using vellumbrix::ui::test::samePixels;

namespace
{
struct StrokeCase
{
    const char* name;
    std::vector<juce::Point<float>> points;
    juce::Colour colour;
    float width;
    chalk::Seed seed;
};

juce::Path polyline (const std::vector<juce::Point<float>>& points)
{
    juce::Path path;
    for (size_t i = 0; i < points.size(); ++i)
        if (i == 0)
            path.startNewSubPath (points[i]);
        else
            path.lineTo (points[i]);
    return path;
}

// Strokes of every kind a picture meets: long and short, steep and flat, faint, over the picture's edges,
// doubling back on themselves, and a dot.
std::vector<StrokeCase> strokeCases()
{
    const juce::Colour yellow (0xFFE8D06B);
    std::vector<juce::Point<float>> scribble;
    juce::Random random (7);
    for (int i = 0; i < 40; ++i)
        scribble.push_back ({random.nextFloat() * 220.0f - 10.0f, random.nextFloat() * 130.0f - 10.0f});
    return {
        {"diagonal", {{3.0f, 4.0f}, {190.0f, 110.0f}}, yellow, 2.6f, 11u},
        {"nearlyFlat", {{5.0f, 40.0f}, {195.0f, 41.3f}}, yellow, 2.6f, 12u},
        {"nearlySteep", {{60.0f, 2.0f}, {60.7f, 117.0f}}, yellow, 2.6f, 13u},
        {"shortHops",
         {{20.0f, 20.0f}, {21.0f, 20.5f}, {22.5f, 19.0f}, {22.5f, 19.0f}, {30.0f, 25.0f}},
         yellow,
         2.6f,
         14u},
        {"faintAndThin",
         {{10.0f, 100.0f}, {150.0f, 20.0f}, {40.0f, 60.0f}},
         yellow.withAlpha (0.3f),
         1.1f,
         15u},
        {"overTheEdges",
         {{-20.0f, -15.0f}, {230.0f, 140.0f}, {-5.0f, 130.0f}, {210.0f, -8.0f}},
         yellow,
         3.0f,
         16u},
        {"backAndForth", {{5.0f, 5.0f}, {195.0f, 115.0f}, {5.0f, 5.0f}, {195.0f, 115.0f}}, yellow, 2.6f, 17u},
        {"dot", {{99.0f, 60.0f}, {101.0f, 60.0f}}, yellow, 2.6f, 18u},
        {"scribble", scribble, yellow, 2.6f, 19u},
    };
}

juce::Image throughContext (const StrokeCase& c, float scale, juce::Image image)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    chalk::chalkStrokePath (g, polyline (c.points), c.colour, c.width, c.seed);
    return image;
}

juce::Image throughRaster (const StrokeCase& c, float scale, juce::Image image, int bands)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    const int h = image.getHeight();
    for (int band = 0; band < bands; ++band)
    {
        chalk::DashRaster raster (pixels, juce::AffineTransform::scale (scale),
                                  {h * band / bands, h * (band + 1) / bands});
        raster.strokePath (polyline (c.points), c.colour, c.width, c.seed);
    }
    return image;
}

// A picture that already holds something, so blending over pixels is compared too.
juce::Image backdrop (int w, int h)
{
    auto image = blankImage (w, h);
    juce::Graphics g (image);
    g.setColour (juce::Colour (0x80405060));
    g.fillRect (0, 0, w / 2, h);
    return image;
}
} // namespace

// The doodle picture is drawn by the raster instead of a graphics context: every pixel must be the
// context's, at the scales the editor is shown at, over empty and drawn pixels, whole or in bands.
TEST (ChalkRaster, DrawsTheSamePixelsAsTheGraphicsContext)
{
    for (const auto& c : strokeCases())
        for (float scale : {1.0f, 1.6f, 2.0f, 0.75f})
            for (bool drawnOver : {false, true})
                for (int bands : {1, 3})
                {
                    const int w = juce::roundToInt (200.0f * scale), h = juce::roundToInt (120.0f * scale);
                    const auto start = [&] { return drawnOver ? backdrop (w, h) : blankImage (w, h); };
                    const auto expected = throughContext (c, scale, start());
                    const auto actual = throughRaster (c, scale, start(), bands);
                    EXPECT_TRUE (samePixels (expected, actual))
                        << c.name << " at " << scale << (drawnOver ? " over pixels" : "") << " in " << bands
                        << " bands";
                }
}

// Two thousand passes over one line (the shape of a hostile doodle) stop adding dashes where every cell
// a dash crosses is full: the picture shows the same line, its full pixels the chalk's own colour, and
// differs from drawing every dash only in faint edge pixels.
TEST (ChalkRaster, APileOfPassesOverOneLineLooksAsDrawingEveryDash)
{
    std::vector<juce::Point<float>> points;
    for (int i = 0; i < 2000; ++i)
        points.push_back (i % 2 == 0 ? juce::Point<float> (10.0f, 20.0f) : juce::Point<float> (190.0f, 100.0f));
    const StrokeCase pile {"pile", points, juce::Colour (0xFFE8D06B), 2.6f, 21u};
    for (float scale : {1.0f, 1.6f})
    {
        const int w = juce::roundToInt (200.0f * scale), h = juce::roundToInt (120.0f * scale);
        const auto expected = throughContext (pile, scale, blankImage (w, h));
        const auto actual = throughRaster (pile, scale, blankImage (w, h), 1);
        int drawn = 0, differing = 0, worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto e = expected.getPixelAt (x, y), a = actual.getPixelAt (x, y);
                drawn += e.getAlpha() > 0 ? 1 : 0;
                const int d = std::max ({std::abs (e.getAlpha() - a.getAlpha()), std::abs (e.getRed() - a.getRed()),
                                         std::abs (e.getGreen() - a.getGreen()), std::abs (e.getBlue() - a.getBlue())});
                differing += d > 2 ? 1 : 0;
                worst = std::max (worst, d);
            }
        // Measured: at 1.0 two pixels of 764 differ by more than 2 levels (at most 5), at 1.6 74 of 1668 (at
        // most 48 of 255), every one an edge pixel of the line.
        EXPECT_LT (differing, drawn / 10) << scale;
        EXPECT_LT (worst, 96) << scale;
    }
}
