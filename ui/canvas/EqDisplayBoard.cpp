/*
 * Paints one frame of the canvas and draws its fixed parts. A frame is layered in memory from the
 * back forward: the board picture, the letters, the analyzer and upper layers, then the overlays,
 * and one blit sends it to the screen. The board and the grid are held as pictures that redraw
 * through a callback when their key or size changes, so whatever changes often is painted outside
 * them. Chalk wobble and specks come from hashed seeds rather than random numbers, so a redrawn
 * picture repeats the same shapes.
 */
#include "ui/canvas/CanvasGeometry.h"
#include "ui/canvas/EqDisplay.h"
#include "ui/canvas/FrameCompositor.h"

#include "processor/PluginProcessor.h"
#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"

#include <VellumbrixResources.h>

#include <cmath>

namespace vellumbrix::ui
{
namespace
{
// A picture is fitted into its box at draw time. In a canvas 600 high, the umbrella's y of -166
// puts its top at 434.
struct BoardPicture
{
    const char* resource;
    int x, y, width, height; // frame; a negative x or y counts from the right or bottom edge
};

// Logo, umbrella with the A/B letters, mascot and the duty note, in drawing order.
constexpr BoardPicture boardPictures[] = {
    {"board_logo_png", 24, 12, 168, 128},
    {"board_umbrella_png", 26, -166, 125, 134},
    {"board_mascot_png", -248, -146, 134, 134},
    {"board_duty_png", -118, -180, 130, 150},
};
} // namespace

void EqDisplay::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float fw = (float) w, fh = (float) h;
    // Read once and handed to each step that takes it, so the layers of a frame agree on the same
    // values.
    const auto in = readFrameInputs();
    ++paintCount;
    // Gathers the clips of successive paints into one bounding rectangle; an empty area starts
    // from the current clip.
    paintedArea = paintedArea.isEmpty() ? g.getClipBounds() : paintedArea.getUnion (g.getClipBounds());

    // The frame is composed at the screen's resolution, only where the framework asks for pixels, and
    // copied to the screen in one blit.
    const float p = PictureCache::pixelScale (g);
    frameImage.prepare (w, h, p);
    auto& frame = frameImage.image;
    // The clip in frame pixels, rounded outward and widened by one pixel against seams at
    // fractional scales. A clip from x 10 to 20 at scale 1.5 becomes 15 to 30, then 14 to 31, cut
    // to the frame.
    const auto area = (g.getClipBounds().toFloat() * p).getSmallestIntegerContainer().expanded (1).getIntersection (
        frame.getBounds());

    // If the picture holds five strokes and only three were kept, two of those drawn are no longer
    // valid, so the serial moves on. The revision moves on for either kind of change. This has to
    // come before the prepare call below, which is given the serial.
    if (doodles.doodleCacheDirty)
    {
        // Strokes only appended keep the picture (the new ones are drawn onto it); else it starts over.
        if ((size_t) doodles.keptStrokes < doodlePicture.strokesHeld())
            ++doodleSerial;
        ++doodleRevision;
        doodles.keptStrokes = (int) doodles.strokes.size();
        doodles.doodleCacheDirty = false;
    }

    const bool free = interactionMode == InteractionMode::Free;
    doodlePicture.prepare (doodles.strokes, (std::uint64_t) doodleSerial, w, h, p);
    paintBoard (p, w, h);
    // The board goes in first because the later layers blend over it.
    compositor::copyRgb (boardImage.getImage(), frame, area);
    {
        // This context goes out of scope before paintUpperLayers works on the same area; a second
        // one is opened afterwards.
        auto fg = frameImage.graphics (area);
        paintAbLetters (*fg, w, h);
        paintReaction (*fg);
        // Falls from 1 to 0.3 as the bypass fade goes from 0 to 1; a fade of 0.5 gives 0.65. It
        // must be set before the upper layers are painted, since the curves multiply their alpha
        // by it.
        bypassDim = 1.0f - 0.7f * bypassFade;
        if (!free)
            paintAnalyzer (*fg, fw, fh, in);
    }

    // Free mode leaves out the analyzer, these layers and the transients, but keeps the board,
    // letters, reaction and overlays.
    if (!free)
        paintUpperLayers (area, in);

    {
        auto fg = frameImage.graphics (area);
        if (!free)
            paintTransients (*fg, in);
        paintModeOverlays (*fg);
    }

    frameImage.blit (g);
}

//==============================================================================
void EqDisplay::paintBoard (float pixelScale, int w, int h)
{
    // The board depends on nothing but its size, so its key is constant.
    boardImage.update (pixelScale, w, h, 1, [this, w, h] (juce::Graphics& bg) {
        const float fw = (float) w, fh = (float) h;
        bg.fillAll (Theme::graphBg);

        // One speck per 3200 square units, but at least 160: 1000 by 800 gives 250, while 600 by
        // 400 would give 75 and is raised to 160.
        const int specks = std::max (160, (int) (fw * fh / 3200.0f));
        for (std::uint32_t i = 0; i < (std::uint32_t) specks; ++i)
        {
            // Each speck has its own seed, and a different offset for each property keeps size,
            // opacity and position from following one another.
            const std::uint32_t s = i * chalk::seedStep;
            const float d = chalk::hash01 (s + 723524u) * 1.4f + 0.5f;
            bg.setColour (atAlpha (juce::Colour (0xFFF0EDE0), chalk::hash01 (s + 723538u) * 0.05f + 0.04f));
            bg.fillEllipse (chalk::hash01 (s + 723501u) * fw, chalk::hash01 (s + 723512u) * fh, d, d);
        }

        // The radius is half the height, so on a wide canvas the sides lie beyond it and take the
        // full edge darkness, about 30 percent black.
        juce::ColourGradient vignette (juce::Colours::transparentBlack, fw / 2.0f, fh / 2.0f,
                                       atAlphaByte (juce::Colours::black, 0x4C), fw / 2.0f, fh, true);
        bg.setGradientFill (vignette);
        bg.fillAll();

        for (const auto& picture : boardPictures)
        {
            // The lookup fills in the size; drawDoodle skips a null pointer or a size of zero, so
            // that picture is left out and the rest are still drawn.
            int size = 0;
            const char* data = vellumbrix_resources::getNamedResource (picture.resource, size);
            const int x = picture.x < 0 ? w + picture.x : picture.x;
            const int y = picture.y < 0 ? h + picture.y : picture.y;
            drawDoodle (bg, data, size, {x, y, picture.width, picture.height}, 0.55f);
        }

        // The text lies in the lower part of the duty note's box, which ends 30 above the bottom
        // edge. Moving that picture means moving these offsets too.
        if (dateText.isNotEmpty())
        {
            bg.setFont (Theme::hand (12.0f));
            bg.setColour (atAlphaByte (Theme::curve, 0x8C));
            bg.drawText (dateText, juce::Rectangle<float> (fw - 112.0f, fh - 48.0f, 60.0f, 16.0f),
                         juce::Justification::centredLeft, true);
        }
    });
}

void EqDisplay::drawDoodle (juce::Graphics& g, const void* data, int size, juce::Rectangle<int> frame, float)
{
    if (data == nullptr || size <= 0)
        return;
    // The cache spares decoding the same resource again each time the board is redrawn.
    const auto image = juce::ImageCache::getFromMemory (data, size);
    if (!image.isValid())
        return;

    // The smaller ratio keeps the whole image inside the frame without distortion, and the spare
    // room is split evenly. A 200 by 100 image in a 168 by 128 frame is scaled by 0.84 to 168 by
    // 84 and moved down 22.
    const float s = std::min ((float) frame.getWidth() / (float) image.getWidth(),
                              (float) frame.getHeight() / (float) image.getHeight());
    const float x = (float) frame.getX() + ((float) frame.getWidth() - (float) image.getWidth() * s) / 2.0f;
    const float y = (float) frame.getY() + ((float) frame.getHeight() - (float) image.getHeight() * s) / 2.0f;
    // Restores the opacity and resampling quality on return, so that they don't reach what the
    // caller draws next.
    juce::Graphics::ScopedSaveState save (g);
    g.setOpacity (0.55f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale (s).translated (x, y));
}

void EqDisplay::paintAbLetters (juce::Graphics& g, int, int h)
{
    // Slot 1 lights B, and any other value lights A. The letters are kept out of the board picture
    // so that switching slots needs no redraw of it.
    const bool bActive = processor.activeAbSlot == 1;
    // The numbers follow the umbrella's entry in boardPictures: its bottom edge is at h - 32 and
    // the letter row ends there. Each letter gets half of the 125 width, starting at x 26.
    const float top = (float) h - 166.0f + 134.0f - 29.48f;
    g.setFont (Theme::hand (14.0f));
    g.setColour (atAlphaByte (Theme::curve, bActive ? 0x38 : 0xD9));
    g.drawText ("A", juce::Rectangle<float> (26.0f, top, 62.5f, 29.48f), juce::Justification::centred);
    g.setColour (atAlphaByte (Theme::curve, bActive ? 0xD9 : 0x38));
    g.drawText ("B", juce::Rectangle<float> (88.5f, top, 62.5f, 29.48f), juce::Justification::centred);
}

//==============================================================================
void EqDisplay::updateGridPicture (float p, int w, int h, const FrameInputs& in)
{
    const double limitHz = 0.5 * in.hostRate;
    const float xN = (float) w * geometry::xNorm (limitHz);
    const bool linear = in.linearPhase;

    const std::uint32_t P = linear ? 0xC0FFEEu : 0u;
    const std::uint32_t N = noteSnap ? 0x9E3779B9u : 0u;
    // The key mixes the state drawGridPicture draws from; anything new it reads must be added
    // here, or the old picture stays. The range counts in quarter decibels and the limit in whole
    // pixels, so smaller changes may keep the picture.
    gridKey = P ^ ((std::uint32_t) w * 0x9E3779B1u) ^ ((std::uint32_t) h * 0x9E37u) ^ N
              ^ (std::uint32_t) (int) (dbRange * 4.0f) ^ ((std::uint32_t) juce::roundToInt (xN) * 0x85EBCA77u);
    gridImage.update (p, w, h, gridKey, [this, w, h, limitHz, linear] (juce::Graphics& gg) {
        drawGridPicture (gg, w, h, limitHz, linear);
    });
}

void EqDisplay::drawGridPicture (juce::Graphics& g, int wi, int hi, double limitHz, bool linear)
{
    const float w = (float) wi, h = (float) hi;

    // Piano ruler of note snap along the bottom edge.
    const float semitone = w * (0.6058715f - 0.5146788f) / 12.0f;
    // An octave takes about 0.0912 of the width, so a semitone is about 7.6 wide at 1000. Below 1,
    // at widths under about 132, the keys would merge and the ruler is left out.
    if (noteSnap && semitone >= 1.0f)
    {
        for (int n = 1; n <= 10; ++n)
        {
            // Equal temperament from A at 440 Hz, which lies 57 semitones above C0. For n = 4 the
            // exponent is -9/12, giving about 261.6 Hz.
            const double fC = 440.0 * std::pow (2.0, (12.0 * n - 57.0) / 12.0);
            const float x0 = w * geometry::xNorm (fC);
            if (x0 > w || x0 + 12.0f * semitone < 0.0f)
                continue;
            for (int k = 0; k < 12; ++k)
            {
                const float xk = x0 + (float) k * semitone;
                if (xk > w || xk + semitone < 0.0f)
                    continue;
                // Semitones above C that are the sharps: C, D, F, G and A sharp.
                const bool black = k == 1 || k == 3 || k == 6 || k == 8 || k == 10;
                g.setColour (atAlphaByte (Theme::curve, black ? 0x33 : 0x0D));
                if (black)
                    g.fillRect (xk + 0.15f * semitone, h - 12.0f, 0.7f * semitone, 6.96f);
                else
                    g.fillRect (xk, h - 12.0f, semitone, 12.0f);
            }
            if (x0 >= 0.0f && x0 <= w)
            {
                g.setColour (atAlphaByte (Theme::curve, 0x1A));
                g.drawLine (x0, h - 12.0f, x0, h, 1.0f);
            }
            // The label needs three semitones to be wider than 18, which holds from a canvas width
            // of about 790.
            if (x0 <= w && 3.0f * semitone > 18.0f && 3.0f * semitone + x0 >= 0.0f)
            {
                g.setFont (Theme::hand (8.5f));
                g.setColour (atAlphaByte (Theme::curve, 0x52));
                g.drawText ("C" + juce::String (n), juce::Rectangle<float> (x0 + 1.0f, h - 12.5f, 3.0f * semitone, 12.0f),
                            juce::Justification::centredLeft);
            }
        }
    }

    // Output limit of linear-phase mode: nothing passes above half the host rate.
    const float xN = limitHz < 20.0 ? 0.0f : w * geometry::xNorm (limitHz);
    // A 48 kHz host gives a limit of 24 kHz and is marked; at 96 kHz the limit of 48 kHz lies past
    // the 40 kHz bound and nothing is drawn.
    if (linear && limitHz < 40000.0 && xN < w)
    {
        {
            // Each hatch line runs h to the right on its way down, so the first starts h to the
            // left of the limit to fill the lower corner. The clip cuts off what falls before the
            // limit.
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (juce::Rectangle<int> ((int) std::floor (xN), 0, (int) std::ceil (w) - (int) std::floor (xN), hi));
            g.setColour (atAlphaByte (Theme::curve, 0x12));
            for (float t = -h; t < (w - xN) + h; t += 14.0f)
                g.drawLine (xN + t, 0.0f, xN + t + h, h, 1.0f);
        }
        wobblyChalkLine (g, {xN, 0.0f}, {xN, h}, 0.6f, 0xF134u, atAlphaByte (Theme::curve, 0x40), 1.1f, 0xBEEFu);

        juce::Graphics::ScopedSaveState save (g);
        // Turns the text a quarter turn about a point beside the limit line, so it reads upward.
        // The box below is 180 wide around that same point to stay centred at half height.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, xN + 3.0f, h / 2.0f));
        g.setFont (Theme::hand (10.0f));
        g.setColour (atAlphaByte (Theme::curve, 0x66));
        g.drawText (juce::String (juce::roundToInt (limitHz / 1000.0)) + " kHz - output limit",
                    juce::Rectangle<float> (xN + 3.0f - 90.0f, h / 2.0f - 9.0f, 180.0f, 16.0f),
                    juce::Justification::centred, true);
    }

    for (int decade = 10; decade <= 10000; decade *= 10)
        for (int k = 1; k <= 9; ++k)
        {
            // The loops also yield 10 Hz and 50 to 90 kHz, which the range test drops. The seed
            // comes from the frequency, so a line keeps its character when the canvas is resized.
            const int f = k * decade;
            if (f < 20 || f > 40000)
                continue;
            const float x = w * geometry::xNorm (f);
            const auto seed = (std::uint32_t) f * 977u;
            wobblyChalkLine (g, {x, 0.0f}, {x, h}, 0.8f, seed + 82u, atAlphaByte (Theme::curve, k == 1 ? 0x21 : 0x0E),
                             1.1f, seed + 18u);
        }

    // This font also serves the decibel labels further down, which set none of their own.
    g.setFont (Theme::mono (10.0f));
    for (const auto& [f, major] : {std::pair {20.0f, false}, {50.0f, false}, {100.0f, true}, {200.0f, false},
                                   {500.0f, false}, {1000.0f, true}, {2000.0f, false}, {5000.0f, false},
                                   {10000.0f, true}, {20000.0f, false}, {40000.0f, false}})
        drawFrequencyLabel (g, w, h, f, major);

    // A range of 12 gives a step of 3 and lines from -9 to 9, leaving the outermost values
    // unlabelled. The count starts from the bottom, so it meets 0 when the range is a multiple of
    // the step.
    const float step = dbRange <= 6.5f ? 2.0f : (dbRange <= 12.5f ? 3.0f : 6.0f);
    const int r = juce::roundToInt (dbRange);
    for (int d = (int) step - r; d <= r - (int) step; d += (int) step)
    {
        // Zero gets its own stronger line after the loop, over the others.
        if (d == 0)
            continue;
        const float y = yOf ((float) d, h);
        // A negative value wraps when cast to unsigned, which is well defined and gives +3 and -3
        // different seeds.
        const auto seed = (std::uint32_t) d * 7919u;
        wobblyChalkLine (g, {0.0f, y}, {w, y}, 0.8f, seed + 475214u, atAlphaByte (Theme::curve, 0x14), 1.1f,
                         seed + 475150u);
        g.setColour (Theme::textLo);
        g.drawText (d > 0 ? "+" + juce::String (d) : juce::String (d),
                    juce::Rectangle<float> (4.0f, (float) ((int) y - 13), 26.0f, 12.0f),
                    juce::Justification::centredRight, true);
    }

    const float zero = yOf (0.0f, h);
    wobblyChalkLine (g, {0.0f, zero}, {w, zero}, 0.9f, 0xA75Cu, atAlphaByte (Theme::curve, 0x42), 1.5f, 0xDB0u);
    g.setColour (Theme::textLo);
    g.drawText ("0", juce::Rectangle<float> (4.0f, (float) ((int) zero - 13), 26.0f, 12.0f),
                juce::Justification::centredRight);
}

void EqDisplay::drawFrequencyLabel (juce::Graphics& g, float w, float h, float freqHz, bool major)
{
    const auto text = freqHz < 1000.0f ? juce::String ((int) freqHz) : juce::String ((int) (freqHz / 1000.0f)) + "k";
    const int xi = (int) (w * geometry::xNorm ((double) freqHz));
    // Near the right edge the label no longer follows its line but is pinned inside. At width 1000
    // and xi 970 it starts at 964 and ends at 998.
    const int left = xi + 38 > (int) w ? (int) w - 36 : xi + 4;
    g.setColour (major ? Theme::textMid : Theme::textLo);
    g.drawText (text, juce::Rectangle<float> ((float) left, (float) ((int) h - 15), 34.0f, 13.0f),
                juce::Justification::left, true);
}

void EqDisplay::wobblyChalkLine (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, float jitter,
                                 std::uint32_t vertexSeed, juce::Colour colour, float width, std::uint32_t strokeSeed)
{
    const float length = a.getDistanceFrom (b);
    // About one segment per 24 units: a line of 240 gets 10, and anything under 48 stays a single
    // straight segment.
    const int n = std::max (1, (int) (length / 24.0f));
    // A line of no length has no direction, so a zero normal avoids dividing by zero.
    const juce::Point<float> normal = length > 0.001f ? juce::Point<float> (-(b.y - a.y), b.x - a.x) / length
                                                      : juce::Point<float>();
    juce::Path line;
    line.startNewSubPath (a);
    for (int i = 1; i <= n; ++i)
    {
        // Inner points move sideways by up to the jitter either way. The last has no offset, so
        // the line ends exactly on b.
        const float offset = i == n ? 0.0f
                                    : (chalk::hash01 (vertexSeed + 71u * (std::uint32_t) (i - 1)) - 0.5f) * 2.0f * jitter;
        line.lineTo (a + (b - a) * ((float) i / (float) n) + normal * offset);
    }
    chalk::chalkStrokePath (g, line, colour, width, strokeSeed);
}
} // namespace vellumbrix::ui
