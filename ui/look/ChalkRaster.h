#pragma once

#include "ui/look/Chalk.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace vellumbrix::ui::chalk
{
// Chalk strokes drawn straight into the pixels of an ARGB picture. Through a graphics context every dash
// costs a saved state, a clip region, a path and a coverage table, many times what its pixels cost. Here a
// dash costs its pixels, and they are the ones chalkStrokePath gives on a context of the same picture under
// the same transform: the coverage is worked out as the framework's edge table works it out and blended as
// its solid fill blends.
//
// A dash spans a fixed share of its segment (up to 18 %), so a segment's pixels grow with its length
// squared, and the FD1 format allows 20000 points corner to corner: billions of pixels laid over one line.
// Pixels that many dashes have crossed show the chalk's own colour whatever comes after, so once every
// 8-pixel cell a dash crosses has been crossed from end to end by `passesPerCell` dashes, the dash is left
// out. Strokes as people draw them never come near that and keep every pixel; a pile of hundreds of
// strokes on one line differs from drawing them all in a few faint edge pixels.
class DashRaster
{
public:
    // Draws in design units under `toPixels` (a scale) into the pixels of an ARGB picture opened for
    // writing, touching only the pixel rows in `rows`: the bands of one picture can be drawn on separate
    // threads through one BitmapData. The pixels must outlive the raster.
    DashRaster (const juce::Image::BitmapData& pixels, juce::AffineTransform toPixels, juce::Range<int> rows);

    // As chalkStrokePath (g, path, colour, width, seed, Halo::None).
    void strokePath (const juce::Path& path, juce::Colour colour, float width, Seed seed);

    // One element of such a stroke: the dashes of the segment a -> b, moving the seed on as they do.
    void strokeSegment (juce::Point<float> a, juce::Point<float> b, juce::Colour colour, float width,
                        Seed& seed);

    // Whether the segment a -> b (design units), drawn `width` wide, can touch this raster's rows.
    bool reaches (juce::Point<float> a, juce::Point<float> b, float width) const;

    static constexpr int cellSize = 8;       // pixels a side
    static constexpr int passesPerCell = 1024; // dashes across a cell before more are left out

private:
    // The stretch of a dash (pixels from its start) whose cells it passes; none when `from` is negative.
    struct Counting
    {
        float from = -1.0f, to = -1.0f;
    };
    // Whether the line from -> to (pixels), `reach` pixels to each side, crosses a cell with fewer than
    // passesPerCell passes; adds a pass to each cell it crosses within the counted stretch.
    bool crossesOpenCell (juce::Point<float> from, juce::Point<float> to, float reach, Counting counting);
    void fillDash (const Dash& dash, float width);
    void addEdge (juce::Point<float> from, juce::Point<float> to, juce::Rectangle<int> clip);
    void fill (juce::Rectangle<int> clip, juce::PixelARGB colour);

    const juce::Image::BitmapData& pixels;
    juce::AffineTransform transform;
    juce::Rectangle<int> area; // the picture's bounds within `rows`

    // The edge points of the dash being filled: per pixel row (from the clip's top) the x positions in
    // 1/256 pixel and the winding steps, as the framework's edge table keeps them.
    struct EdgePoint
    {
        int row, x, level;
    };
    std::vector<EdgePoint> points;
    std::vector<EdgePoint> sorted;
    std::vector<int> rowStarts, nextSlot;

    struct Cell
    {
        std::uint32_t lastPass = 0;
        std::uint16_t passes = 0;
    };
    std::vector<Cell> cells; // over the raster's rows, row by row
    int cellColumns = 0, cellRows = 0;
    std::uint32_t pass = 0;
    juce::Point<float> fullFrom {-1.0e9f, -1.0e9f}, fullTo {-1.0e9f, -1.0e9f}; // the last segment found full
    float pixelsPerUnit = 1.0f;
};
} // namespace vellumbrix::ui::chalk
