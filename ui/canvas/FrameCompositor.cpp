#include "ui/canvas/FrameCompositor.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace vellumbrix::ui::compositor
{
namespace
{
bool compatible (const juce::Image& a, const juce::Image& b, juce::Rectangle<int>& area)
{
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());
    return a.isValid() && b.isValid() && !area.isEmpty();
}

// One pixel as juce::PixelRGB::blend (PixelARGB) gives it: each channel becomes
// min(255, s + (d * (256 - alpha) >> 8)), the source being premultiplied.
inline void blendPixel (const juce::PixelARGB& src, juce::PixelRGB& dst) noexcept
{
    if (src.getAlpha() != 0)
        dst.blend (src);
}

#if defined(__SSE2__)
// Four pixels at a time with the same arithmetic in 16-bit lanes: d * (256 - alpha) stays below 2^16, and
// packing with unsigned saturation is the framework's clamp at 255. Holds where both formats keep blue,
// green and red in the same byte order, the alpha last.
constexpr bool fourAtATime = juce::PixelRGB::indexB == 0 && juce::PixelRGB::indexG == 1
                             && juce::PixelRGB::indexR == 2 && juce::PixelARGB::indexB == 0
                             && juce::PixelARGB::indexA == 3 && sizeof (juce::PixelRGB) == 3;

// `readAhead`: the sixteen bytes from dst lie inside the row, so they are read at once.
inline void blendFour (const juce::PixelARGB* src, juce::PixelRGB* dst, bool readAhead) noexcept
{
    const __m128i s = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (src));
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (s, zero)) == 0xFFFF)
        return; // four empty pixels

    // The four destination pixels, one to each 32-bit lane; the fourth byte of a lane is not used.
    __m128i dest;
    if (readAhead)
    {
        const __m128i packed = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dst));
        const __m128i p01 = _mm_unpacklo_epi32 (packed, _mm_srli_si128 (packed, 3));
        const __m128i p23 = _mm_unpacklo_epi32 (_mm_srli_si128 (packed, 6), _mm_srli_si128 (packed, 9));
        dest = _mm_unpacklo_epi64 (p01, p23);
    }
    else
    {
        std::uint32_t d[4] {};
        for (int k = 0; k < 4; ++k)
            std::memcpy (&d[k], static_cast<const void*> (dst + k), 3);
        dest = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (d));
    }

    const __m128i s01 = _mm_unpacklo_epi8 (s, zero), s23 = _mm_unpackhi_epi8 (s, zero);
    const __m128i d01 = _mm_unpacklo_epi8 (dest, zero), d23 = _mm_unpackhi_epi8 (dest, zero);
    const __m128i full = _mm_set1_epi16 (256);
    const auto keep = [&] (__m128i src16) {
        // 256 - alpha in all four lanes of each pixel.
        const __m128i alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (src16, 0xFF), 0xFF);
        return _mm_sub_epi16 (full, alpha);
    };
    const __m128i r01 = _mm_add_epi16 (s01, _mm_srli_epi16 (_mm_mullo_epi16 (d01, keep (s01)), 8));
    const __m128i r23 = _mm_add_epi16 (s23, _mm_srli_epi16 (_mm_mullo_epi16 (d23, keep (s23)), 8));

    // Back to twelve packed bytes: three from each lane.
    std::uint32_t px[4];
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (px), _mm_packus_epi16 (r01, r23));
    const std::uint64_t first = (std::uint64_t) (px[0] & 0xFFFFFFu) | (std::uint64_t) (px[1] & 0xFFFFFFu) << 24
                                | (std::uint64_t) (px[2] & 0xFFFFu) << 48;
    const std::uint32_t last = ((px[2] >> 16) & 0xFFu) | (px[3] & 0xFFFFFFu) << 8;
    auto* bytes = reinterpret_cast<unsigned char*> (dst);
    std::memcpy (bytes, &first, 8);
    std::memcpy (bytes + 8, &last, 4);
}
#endif

void blendRow (const juce::PixelARGB* src, juce::PixelRGB* dst, int begin, int end, int width) noexcept
{
    int x = begin;
#if defined(__SSE2__)
    if constexpr (fourAtATime)
        for (; x + 4 <= end; x += 4)
            blendFour (src + x, dst + x, x + 6 <= width);
#else
    juce::ignoreUnused (width);
#endif
    for (; x < end; ++x)
        blendPixel (src[x], dst[x]);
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
        blendRow (reinterpret_cast<const juce::PixelARGB*> (from.getLinePointer (y)),
                  reinterpret_cast<juce::PixelRGB*> (to.getLinePointer (y)), begin, end, frame.getWidth());
    }
}
} // namespace vellumbrix::ui::compositor
