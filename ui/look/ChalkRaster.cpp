#include "ui/look/ChalkRaster.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vellumbrix::ui::chalk
{
namespace
{
constexpr int subPixels = 256; // the edge table's steps per pixel, across and down

// The pixel operations of the framework's solid fill of an edge table over premultiplied ARGB.
struct SolidFill
{
    juce::PixelARGB* line = nullptr;
    juce::PixelARGB colour;

    void pixel (int x, int level) const noexcept
    {
        if (level >= 255)
            line[x].blend (colour);
        else
            line[x].blend (colour, (juce::uint32)level);
    }

    void run (int x, int width, int level) const noexcept
    {
        auto c = colour;
        c.multiplyAlpha (level);
        if (c.getAlpha() >= 0xff)
            for (int i = 0; i < width; ++i)
                line[x + i].set (c);
        else
            for (int i = 0; i < width; ++i)
                line[x + i].blend (c);
    }
};
} // namespace

DashRaster::DashRaster (const juce::Image::BitmapData& data, juce::AffineTransform toPixels,
                        juce::Range<int> rows)
    : pixels (data), transform (juce::AffineTransform().followedBy (toPixels)),
      area (juce::Rectangle<int> (data.width, data.height)
                .getIntersection ({0, rows.getStart(), data.width, rows.getLength()}))
{
    jassert (data.pixelFormat == juce::Image::ARGB);
    cellColumns = (area.getWidth() + cellSize - 1) / cellSize;
    cellRows = (area.getHeight() + cellSize - 1) / cellSize;
    cells.resize ((size_t)std::max (0, cellColumns * cellRows));
    pixelsPerUnit = std::sqrt (std::abs (transform.getDeterminant()));
}

bool DashRaster::crossesOpenCell (juce::Point<float> from, juce::Point<float> to, float reach, Counting counting)
{
    const bool count = counting.from >= 0.0f;
    if (count)
        ++pass;
    bool open = false;
    const auto full = to - from;
    const float fullLength = from.getDistanceFrom (to);
    // Only the part of the line within reach of this raster's rows.
    float t0 = 0.0f, t1 = 1.0f;
    const float firstY = (float) area.getY() - reach, lastY = (float) area.getBottom() + reach;
    if (std::abs (full.y) > 0.001f)
    {
        t0 = (firstY - from.y) / full.y;
        t1 = (lastY - from.y) / full.y;
        if (t0 > t1)
            std::swap (t0, t1);
        t0 = std::max (t0, 0.0f);
        t1 = std::min (t1, 1.0f);
        if (t0 > t1)
            return false;
    }
    else if (from.y < firstY || from.y > lastY)
    {
        return false;
    }
    const int steps = std::max (1, (int) std::ceil ((t1 - t0) * fullLength / (cellSize * 0.5f)));
    for (int i = 0; i <= steps; ++i)
    {
        const float t = t0 + (t1 - t0) * (float) i / (float) steps;
        const auto at = from + full * t;
        const float along = t * fullLength;
        const bool counted = count && along >= counting.from && along <= counting.to;
        const int left = std::max (0, (int) std::floor ((at.x - reach - (float) area.getX()) / cellSize));
        const int right =
            std::min (cellColumns - 1, (int) std::floor ((at.x + reach - (float) area.getX()) / cellSize));
        const int top = std::max (0, (int) std::floor ((at.y - reach - (float) area.getY()) / cellSize));
        const int bottom =
            std::min (cellRows - 1, (int) std::floor ((at.y + reach - (float) area.getY()) / cellSize));
        for (int row = top; row <= bottom; ++row)
            for (int column = left; column <= right; ++column)
            {
                auto& cell = cells[(size_t) (row * cellColumns + column)];
                if (cell.passes < passesPerCell)
                {
                    if (!count)
                        return true;
                    open = true;
                }
                if (counted && cell.lastPass != pass)
                {
                    cell.lastPass = pass;
                    cell.passes = (std::uint16_t) std::min (passesPerCell, cell.passes + 1);
                }
            }
    }
    return open;
}

bool DashRaster::reaches (juce::Point<float> a, juce::Point<float> b, float width) const
{
    const auto box = juce::Rectangle<float> (a, b).expanded (width + 3.0f).transformedBy (transform);
    return box.getBottom() >= (float)area.getY() && box.getY() <= (float)area.getBottom();
}

void DashRaster::strokePath (const juce::Path& path, juce::Colour colour, float width, Seed seed)
{
    forEachChord (path, [&] (juce::Point<float> a, juce::Point<float> b)
                  { strokeSegment (a, b, colour, width, seed); });
}

void DashRaster::strokeSegment (juce::Point<float> a, juce::Point<float> b, juce::Colour colour, float width,
                                Seed& seed)
{
    const int n = dashCount (a, b);
    if (n == 0)
        return;
    const float reach = (width * 0.5f + 2.0f) * pixelsPerUnit;
    if (reaches (a, b, width))
    {
        // Only the dashes near this raster's rows can touch them: the others are not laid out at all, so a
        // long segment costs each band of rows what its part in the band costs.
        auto from = a, to = b;
        transform.transformPoint (from.x, from.y);
        transform.transformPoint (to.x, to.y);
        int first = 0, last = n - 1;
        const float margin = (width + 3.0f) * pixelsPerUnit + 2.0f;
        if (std::abs (to.y - from.y) > 0.5f)
        {
            float t0 = ((float)area.getY() - margin - from.y) / (to.y - from.y);
            float t1 = ((float)area.getBottom() + margin - from.y) / (to.y - from.y);
            if (t0 > t1)
                std::swap (t0, t1);
            first = std::max (first, (int)std::floor ((t0 - 0.09f) * (float)n) - 2);
            last = std::min (last, (int)std::ceil ((t1 + 0.09f) * (float)n) + 2);
        }
        // A segment over cells that are all full leaves all its dashes out without laying one out; the cells
        // stay full, so the same segment again (a stroke going back and forth) is known at once.
        const bool again = (from == fullFrom && to == fullTo) || (from == fullTo && to == fullFrom);
        if (n > 1 && (again || !crossesOpenCell (from, to, reach, {})))
        {
            first = last + 1;
            fullFrom = from;
            fullTo = to;
        }
        for (int k = first; k <= last; ++k)
        {
            const auto dash = dashAt (a, b, n, k, colour, seed);
            auto start = dash.line.getStart(), end = dash.line.getEnd();
            transform.transformPoint (start.x, start.y);
            transform.transformPoint (end.x, end.y);
            if (std::max (start.y, end.y) + reach < (float) area.getY()
                || std::min (start.y, end.y) - reach > (float) area.getBottom())
                continue; // its pixels all lie in other rows
            // A cell is passed when the dash covers the whole of it along the line: far enough from the
            // dash's ends, unless that end is the segment's own (no dash of the segment goes further).
            const float length = start.getDistanceFrom (end);
            const auto isEnd = [&] (juce::Point<float> p)
            { return p.getDistanceFrom (from) < 0.01f || p.getDistanceFrom (to) < 0.01f; };
            const float passMargin = (float) cellSize * 1.5f;
            const Counting counting {isEnd (start) ? 0.0f : passMargin, isEnd (end) ? length : length - passMargin};
            if (crossesOpenCell (start, end, reach, counting))
                fillDash (dash, width);
        }
    }
    seed += 97u;
}

// What drawDashes does for one dash on a context: clip to the dash's bounds, then fill the line drawn
// `width` wide (Path::addLineSegment) as the software renderer fills a path.
void DashRaster::fillDash (const Dash& dash, float width)
{
    const auto user = juce::Rectangle<float> (dash.line.getStart(), dash.line.getEnd())
                          .expanded (width + 2.0f)
                          .getSmallestIntegerContainer();
    const auto clip = (transform.isIdentity() ? user : user.transformedBy (transform)).getIntersection (area);
    if (clip.isEmpty())
        return;

    const float half = width * 0.5f;
    const auto reversed = dash.line.reversed();
    juce::Point<float> corners[] = {
        dash.line.getPointAlongLine (0.0f, half), dash.line.getPointAlongLine (0.0f, -half),
        reversed.getPointAlongLine (0.0f, half), reversed.getPointAlongLine (0.0f, -half)};

    float left = corners[0].x, top = corners[0].y, right = left, bottom = top;
    for (const auto& c : corners)
    {
        left = std::min (left, c.x);
        right = std::max (right, c.x);
        top = std::min (top, c.y);
        bottom = std::max (bottom, c.y);
    }
    if (!juce::Rectangle<float>::leftTopRightBottom (left, top, right, bottom)
             .transformedBy (transform)
             .getSmallestIntegerContainer()
             .intersects (clip))
        return;

    if (!transform.isIdentity())
        for (auto& c : corners)
            transform.transformPoint (c.x, c.y);

    points.clear();
    for (int i = 0; i < 3; ++i)
        addEdge (corners[i], corners[i + 1], clip);
    if (corners[3] != corners[0])
        addEdge (corners[3], corners[0], clip);

    fill (clip, dash.colour.getPixelARGB());
}

// One edge as the edge table adds it: stepped down in sub-rows, each step an x position (clamped to the
// clip) and a winding weighted by the step's height.
void DashRaster::addEdge (juce::Point<float> from, juce::Point<float> to, juce::Rectangle<int> clip)
{
    int y1 = juce::roundToInt (from.y * 256.0f);
    int y2 = juce::roundToInt (to.y * 256.0f);
    if (y1 == y2)
        return;

    const int leftLimit = subPixels * clip.getX(), rightLimit = subPixels * clip.getRight();
    const int topLimit = subPixels * clip.getY(), heightLimit = subPixels * clip.getHeight();
    y1 -= topLimit;
    y2 -= topLimit;
    const int startY = y1;
    int direction = -1;
    if (y1 > y2)
    {
        std::swap (y1, y2);
        direction = 1;
    }
    y1 = std::max (y1, 0);
    y2 = std::min (y2, heightLimit);
    if (y1 >= y2)
        return;

    // Single precision first, then widened, as the edge table works them out.
    const auto startX = static_cast<double> (256.0f * from.x);
    const auto multiplier = static_cast<double> ((to.x - from.x) / (to.y - from.y));
    const int stepSize = juce::jlimit (1, 256, 256 / (1 + (int)std::abs (multiplier)));
    do
    {
        const int step = std::min ({stepSize, y2 - y1, 256 - (y1 & 255)});
        const int x = std::clamp (juce::roundToInt (startX + multiplier * ((y1 + (step >> 1)) - startY)),
                                  leftLimit, rightLimit - 1);
        points.push_back ({y1 / subPixels, x, direction * step});
        y1 += step;
    } while (y1 < y2);
}

// The edge points sorted along each row and turned into coverage levels (non-zero winding), then swept
// as the edge table's iteration sweeps them.
void DashRaster::fill (juce::Rectangle<int> clip, juce::PixelARGB colour)
{
    const int rows = clip.getHeight();
    rowStarts.assign ((size_t)rows + 1, 0);
    for (const auto& p : points)
        ++rowStarts[(size_t)p.row + 1];
    for (int r = 0; r < rows; ++r)
        rowStarts[(size_t)r + 1] += rowStarts[(size_t)r];
    sorted.resize (points.size());
    nextSlot.assign (rowStarts.begin(), rowStarts.end() - 1);
    for (const auto& p : points)
        sorted[(size_t)nextSlot[(size_t)p.row]++] = p;

    SolidFill fillRow{nullptr, colour};
    for (int r = 0; r < rows; ++r)
    {
        auto* begin = sorted.data() + rowStarts[(size_t)r];
        auto* end = sorted.data() + rowStarts[(size_t)r + 1];
        if (end - begin < 2)
            continue;
        std::sort (begin, end, [] (const EdgePoint& a, const EdgePoint& b) { return a.x < b.x; });

        // Points at one x merge; the level after each is the coverage up to the next.
        auto* out = begin;
        int level = 0;
        for (auto* p = begin; p < end;)
        {
            const int x = p->x;
            while (p < end && p->x == x)
                level += (p++)->level;
            *out++ = {r, x, std::abs (level) >= subPixels ? 255 : std::abs (level)};
        }
        (out - 1)->level = 0;
        if (out - begin < 2)
            continue;

        fillRow.line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (clip.getY() + r));
        int x = begin->x;
        int accumulated = 0;
        for (auto* p = begin + 1; p < out; ++p)
        {
            const int levelHere = (p - 1)->level;
            const int endX = p->x;
            const int endOfRun = endX / subPixels;
            if (endOfRun == x / subPixels)
            {
                accumulated += (endX - x) * levelHere;
            }
            else
            {
                accumulated += (0x100 - (x & 0xff)) * levelHere;
                accumulated /= subPixels;
                x /= subPixels;
                if (accumulated > 0)
                    fillRow.pixel (x, accumulated);
                if (levelHere > 0)
                {
                    const int run = endOfRun - ++x;
                    if (run > 0)
                        fillRow.run (x, run, levelHere);
                }
                accumulated = (endX & 0xff) * levelHere;
            }
            x = endX;
        }
        accumulated /= subPixels;
        if (accumulated > 0)
            fillRow.pixel (x / subPixels, accumulated);
    }
}
} // namespace vellumbrix::ui::chalk
