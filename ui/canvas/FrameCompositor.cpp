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

void blendArgbOverRgb (const juce::Image& layer, juce::Image& frame, juce::Rectangle<int> area)
{
    if (!compatible (layer, frame, area) || !layer.isARGB() || !frame.isRGB())
        return;
    const juce::Image::BitmapData from (layer, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (frame, juce::Image::BitmapData::readWrite);
    const int width = area.getWidth();

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const auto* src = reinterpret_cast<const juce::PixelARGB*> (from.getPixelPointer (area.getX(), y));
        auto* dst = reinterpret_cast<juce::PixelRGB*> (to.getPixelPointer (area.getX(), y));
        for (int x = 0; x < width; ++x)
        {
            // Empty runs of a still layer are skipped four pixels at a time.
            if ((x & 3) == 0 && x + 4 <= width)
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
