#pragma once

#include "ui/canvas/FrameCompositor.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace vellumbrix::ui
{
// A still layer kept as a picture at the screen's own resolution. Its drawing code works in design
// units under scale(p), p being the context's physical pixels per unit (editor scale × display scale), and
// the picture is drawn back under scale(1 / p) at low resampling quality, so the framework copies its
// pixels straight instead of resampling them: sharp at every scale and cheap to blit.
class PictureCache
{
public:
    explicit PictureCache (bool opaqueLayer = false) : opaque (opaqueLayer) {}

    // Draws the cached picture of a w × h layer, rebuilding it first with draw(Graphics&) when the key,
    // the size or the pixel scale changed. Returns true when it was rebuilt.
    template <typename Draw>
    bool draw (juce::Graphics& g, int w, int h, std::uint64_t key, Draw&& drawLayer, float opacity = 1.0f)
    {
        const bool rebuilt = update (pixelScale (g), w, h, key, std::forward<Draw> (drawLayer));
        blit (g, opacity);
        return rebuilt;
    }

    // Rebuilds the picture for pixel scale p when needed, without drawing it anywhere.
    template <typename Draw>
    bool update (float p, int w, int h, std::uint64_t key, Draw&& drawLayer)
    {
        if (isCurrent (w, h, key, p))
            return false;
        prepareImage (w, h, p);
        spans.valid = false;
        juce::Graphics ig (image);
        ig.addTransform (juce::AffineTransform::scale (p));
        drawLayer (ig);
        layerKey = key;
        return true;
    }

    // The picture as a fill: a texture that lines up pixel for pixel with the layer's design units.
    juce::FillType asFill() const
    {
        return juce::FillType (image, juce::AffineTransform::scale (1.0f / scale));
    }

    bool isCurrent (int w, int h, std::uint64_t key, float p) const noexcept
    {
        return image.isValid() && key == layerKey && w == width && h == height && p == scale;
    }

    // The picture to draw more onto, at the scale it was made for; its learnt spans no longer hold.
    juce::Image& editableImage() noexcept
    {
        spans.valid = false;
        return image;
    }

    // Takes a picture of a w × h layer at pixel scale p drawn elsewhere (on a worker, say).
    void adopt (const juce::Image& drawn, int w, int h, float p, std::uint64_t key)
    {
        image = drawn;
        spans.valid = false;
        width = w;
        height = h;
        scale = p;
        layerKey = key;
    }

    // A transparent picture of the size a w × h layer has at pixel scale p.
    static juce::Image blankPicture (int w, int h, float p)
    {
        return juce::Image (juce::Image::ARGB, pixels (w, p), pixels (h, p), true, juce::SoftwareImageType());
    }

    static int pixels (int units, float p)
    {
        return std::max (1, juce::roundToInt (static_cast<float> (std::max (units, 1)) * p));
    }

    void reset() noexcept
    {
        image = {};
        spans.valid = false;
    }

    // Where the picture holds anything, learnt by the frame compositor on its first blend.
    compositor::RowSpans spans;
    const juce::Image& getImage() const noexcept { return image; }

    static float pixelScale (juce::Graphics& g)
    {
        const float p = g.getInternalContext().getPhysicalPixelScaleFactor();
        return std::isfinite (p) && p > 0.01f ? p : 1.0f;
    }

    // Makes a picture of the right size at scale p, reusing the old buffer (cleared) when the size holds.
    void prepareImage (int w, int h, float p)
    {
        const int pw = pixels (w, p), ph = pixels (h, p);
        const auto format = opaque ? juce::Image::RGB : juce::Image::ARGB;
        if (image.isValid() && image.getWidth() == pw && image.getHeight() == ph)
            image.clear (image.getBounds());
        else
            image = juce::Image (format, pw, ph, true, juce::SoftwareImageType());
        width = w;
        height = h;
        scale = p;
    }

    void blit (juce::Graphics& g, float opacity = 1.0f) const
    {
        if (!image.isValid())
            return;
        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::scale (1.0f / scale));
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.setOpacity (opacity);
        g.drawImageAt (image, 0, 0);
    }

private:
    juce::Image image;
    std::uint64_t layerKey = 0;
    int width = -1, height = -1;
    float scale = 1.0f;
    bool opaque;
};

// The opaque frame a paint composes at the screen's resolution before one blit to the screen.
struct FrameBuffer
{
    juce::Image image;
    float scale = 1.0f;

    // Sized for a w × h canvas at pixel scale p; the buffer is kept while the size holds.
    void prepare (int w, int h, float p)
    {
        const int pw = PictureCache::pixels (w, p), ph = PictureCache::pixels (h, p);
        if (!image.isValid() || image.getWidth() != pw || image.getHeight() != ph)
            image = juce::Image (juce::Image::RGB, pw, ph, true, juce::SoftwareImageType());
        scale = p;
    }

    // A context that draws in design units into the frame, clipped to `area` (frame pixels).
    std::unique_ptr<juce::Graphics> graphics (juce::Rectangle<int> area)
    {
        auto g = std::make_unique<juce::Graphics> (image);
        g->reduceClipRegion (area);
        g->addTransform (juce::AffineTransform::scale (scale));
        return g;
    }

    void blit (juce::Graphics& g) const
    {
        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::scale (1.0f / scale));
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageAt (image, 0, 0);
    }
};

// FNV-1a over 32-bit words: the keys of the cached layers.
class LayerKey
{
public:
    LayerKey& add (std::uint32_t v) noexcept
    {
        hash = (hash ^ v) * 0x100000001B3ull;
        return *this;
    }
    LayerKey& add (int v) noexcept { return add (static_cast<std::uint32_t> (v)); }
    LayerKey& add (bool v) noexcept { return add (v ? 1u : 0u); }
    LayerKey& add (float v) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        return add (bits);
    }
    std::uint64_t get() const noexcept { return hash; }

private:
    std::uint64_t hash = 0xCBF29CE484222325ull;
};
} // namespace vellumbrix::ui
