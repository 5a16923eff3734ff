#include "ui/canvas/FrameCompositor.h"

#include <cstring>

namespace vellumbrix::ui::compositor
{
namespace
{
bool compatible (const juce::Image& a, const juce::Image& b, juce::Rectangle<int>& area)
{
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());
    return a.isValid() && b.isValid() && !area.isEmpty();
}
} // namespace

void copyRgb (const juce::Image& source, juce::Image& frame, juce::Rectangle<int> area)
{
    if (!compatible (source, frame, area) || !source.isRGB() || !frame.isRGB())
        return;
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (frame, juce::Image::BitmapData::writeOnly);
    const auto bytes = (size_t) (area.getWidth() * from.pixelStride);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        std::memcpy (to.getPixelPointer (area.getX(), y), from.getPixelPointer (area.getX(), y), bytes);
}

void learnSpans (const juce::Image& layer, RowSpans& spans)
{
    const juce::Image::BitmapData data (layer, juce::Image::BitmapData::readOnly);
    const int width = layer.getWidth();
    spans.rows.assign ((size_t) layer.getHeight(), {0, 0});
    for (int y = 0; y < layer.getHeight(); ++y)
    {
        const auto* row = reinterpret_cast<const juce::PixelARGB*> (data.getLinePointer (y));
        int first = 0, end = width;
        while (first < width && row[first].getAlpha() == 0)
            ++first;
        while (end > first && row[end - 1].getAlpha() == 0)
            --end;
        spans.rows[(size_t) y] = {first, std::max (first, end)};
    }
    spans.valid = true;
}

void blendArgbOverRgb (const juce::Image& layer, juce::Image& frame, juce::Rectangle<int> area, RowSpans* spans)
{
    if (!compatible (layer, frame, area) || !layer.isARGB() || !frame.isRGB())
        return;
    if (spans != nullptr && !spans->valid)
        learnSpans (layer, *spans);

    const juce::Image::BitmapData from (layer, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (frame, juce::Image::BitmapData::readWrite);
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        int begin = area.getX(), end = area.getRight();
        if (spans != nullptr)
        {
            begin = std::max (begin, spans->rows[(size_t) y].first);
            end = std::min (end, spans->rows[(size_t) y].second);
        }
        const auto* src = reinterpret_cast<const juce::PixelARGB*> (from.getLinePointer (y));
        auto* dst = reinterpret_cast<juce::PixelRGB*> (to.getLinePointer (y));
        for (int x = begin; x < end; ++x)
        {
            // Empty runs inside a row are skipped four pixels at a time.
            if (((x - begin) & 3) == 0 && x + 4 <= end)
            {
                std::uint64_t pair[2];
                std::memcpy (pair, src + x, sizeof pair);
                if ((pair[0] | pair[1]) == 0)
                {
                    x += 3;
                    continue;
                }
            }
            if (src[x].getAlpha() != 0)
                dst[x].blend (src[x]);
        }
    }
}
} // namespace vellumbrix::ui::compositor
