/*
 * Checks the compositor's blend of a translucent layer over an opaque frame against JUCE's own
 * pixel blend, value for value. Random layers and frames come from one seeded generator; a copy of
 * the frame is blended pixel by pixel as the reference, and the compositor blends the frame
 * itself. Both images are then compared.
 */
#include "ui/canvas/FrameCompositor.h"

#include <gtest/gtest.h>

namespace compositor = vellumbrix::ui::compositor;

namespace
{
// A premultiplied layer of every kind of pixel: empty, opaque, and translucent with channels up to alpha.
juce::Image randomLayer (int w, int h, juce::Random& random)
{
    juce::Image layer (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    const juce::Image::BitmapData data (layer, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // On average a quarter of the pixels are empty and a quarter opaque; the rest take any
            // alpha from 0 to 255.
            const int kind = random.nextInt (4);
            const int a = kind == 0 ? 0 : (kind == 1 ? 255 : random.nextInt (256));
            auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
            // A premultiplied channel can't exceed its alpha, hence the bound a + 1. With a = 0,
            // nextInt (1) gives 0 and the pixel is all zero.
            p->setARGB ((juce::uint8) a, (juce::uint8) random.nextInt (a + 1), (juce::uint8) random.nextInt (a + 1),
                        (juce::uint8) random.nextInt (a + 1));
        }
    return layer;
}

juce::Image randomFrame (int w, int h, juce::Random& random)
{
    // The image isn't cleared, because the loops below write every pixel.
    juce::Image frame (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    const juce::Image::BitmapData data (frame, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<juce::PixelRGB*> (data.getPixelPointer (x, y))
                ->setARGB (255, (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                           (juce::uint8) random.nextInt (256));
    return frame;
}
} // namespace

TEST (FrameCompositor, BlendsExactlyAsTheFrameworksPixelBlend)
{
    juce::Random random (17);
    // Odd widths and areas that start and end off any four-pixel boundary, with and without learnt spans.
    for (const auto area : {juce::Rectangle<int> (0, 0, 37, 9), juce::Rectangle<int> (3, 2, 29, 5),
                            juce::Rectangle<int> (1, 0, 2, 9)})
        for (const bool withSpans : {false, true})
        {
            const auto layer = randomLayer (37, 9, random);
            auto frame = randomFrame (37, 9, random);
            // Copying a juce::Image shares its pixels, so the reference needs a real copy.
            auto expected = frame.createCopy();
            {
                const juce::Image::BitmapData from (layer, juce::Image::BitmapData::readOnly);
                const juce::Image::BitmapData to (expected, juce::Image::BitmapData::readWrite);
                for (int y = area.getY(); y < area.getBottom(); ++y)
                    for (int x = area.getX(); x < area.getRight(); ++x)
                        reinterpret_cast<juce::PixelRGB*> (to.getPixelPointer (x, y))
                            ->blend (*reinterpret_cast<const juce::PixelARGB*> (from.getPixelPointer (x, y)));
            }
            compositor::RowSpans spans;
            compositor::blendArgbOverRgb (layer, frame, area, withSpans ? &spans : nullptr);

            // The whole frame is compared, not just the area: for (3, 2, 29, 5) only columns 3 to
            // 31 of rows 2 to 6 may change.
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 37; ++x)
                    ASSERT_EQ (frame.getPixelAt (x, y), expected.getPixelAt (x, y))
                        << x << ", " << y << " in " << area.toString() << (withSpans ? " with spans" : "");
        }
}
