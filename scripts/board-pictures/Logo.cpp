#include "ChalkArt.h"
#include "Pictures.h"

namespace vellumbrix::boardpictures
{
namespace
{
// Fat letters: a wide yellow rim laid first, the teal body rubbed in over it, so the rim shows only
// outside the letters.
void fatLetters (juce::Graphics& g, const juce::Path& letters, Seed seed)
{
    g.setColour (ink::yellow());
    g.strokePath (letters,
                  juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    chalkOutline (g, letters, ink::yellow(), 1.4f, seed);

    // A thin dark seam keeps the teal and the yellow apart at the board's low opacity.
    g.setColour (ink::board());
    g.strokePath (letters,
                  juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    rubIn (g, letters, ink::teal(), seed + 11u, 0.75f, 1.25f, 0.7f);
    dustAlong (g, letters, ink::yellow(), 4.0f, seed + 23u, 0.3f);
}

// A baseball cap seen from the side, its crown standing on the point base and its peak to the right.
juce::Path capCrown (juce::Point<float> base, float width)
{
    juce::Path crown;
    const float h = 0.62f * width;
    crown.startNewSubPath (base.x - 0.5f * width, base.y);
    crown.cubicTo (base.x - 0.5f * width, base.y - 1.05f * h, base.x + 0.5f * width, base.y - 1.05f * h,
                   base.x + 0.5f * width, base.y);
    crown.closeSubPath();
    return crown;
}

juce::Path capPeak (juce::Point<float> base, float width)
{
    juce::Path peak;
    peak.startNewSubPath (base.x + 0.3f * width, base.y - 1.2f);
    peak.quadraticTo (base.x + 0.85f * width, base.y - 3.5f, base.x + 1.05f * width, base.y + 1.5f);
    peak.quadraticTo (base.x + 0.7f * width, base.y + 3.2f, base.x + 0.25f * width, base.y + 2.2f);
    peak.closeSubPath();
    return peak;
}

void cap (juce::Graphics& g, juce::Point<float> base, float width, float tilt, Seed seed)
{
    const auto turn = juce::AffineTransform::rotation (tilt, base.x, base.y);
    auto crown = roughen (capCrown (base, width), 0.5f, seed);
    auto peak = roughen (capPeak (base, width), 0.4f, seed + 1u);
    crown.applyTransform (turn);
    peak.applyTransform (turn);

    rubIn (g, crown, ink::red(), seed + 2u, -0.5f, 1.2f, 0.75f);
    rubIn (g, peak, ink::red().darker (0.15f), seed + 3u, 0.2f, 1.2f, 0.75f);
    chalkOutline (g, crown, ink::white(), 1.2f, seed + 4u);
    chalkOutline (g, peak, ink::white(), 1.2f, seed + 5u);

    // The seam up the middle and the button on top.
    const float h = 0.62f * width * 0.78f;
    const auto top = base.translated (0.0f, -h).transformedBy (turn);
    chalk::chalkLine (g, base.translated (-0.05f * width, -0.5f).transformedBy (turn), top, ink::white(),
                      1.0f, seed + 6u);
    g.setColour (ink::white());
    g.fillEllipse (juce::Rectangle<float> (3.2f, 3.2f).withCentre (top.translated (0.0f, -0.6f)));
}

void sparkle (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, Seed seed)
{
    juce::Path stroke;
    stroke.startNewSubPath (from);
    stroke.lineTo (to);
    chalk::chalkStrokePath (g, stroke, ink::white(), 2.6f, seed, chalk::Halo::Soft);
    chalk::chalkDust (g, to, 3.0f, 10, ink::yellow(), seed + 1u, 0.6f);
}
} // namespace

juce::Image drawLogo()
{
    auto picture = blankPicture();
    DesignGraphics design (picture);
    auto& g = design.g;

    // Two lines, the second set off to the right: the letters stay fat at the size the editor shows
    // them, and the space above the last letters is left for the cap.
    Lettering top ("Quil", 100.0f), bottom ("mora", 100.0f);
    const auto bottomFit = fitTransform (bottom.outline, {12.0f, 70.0f, 110.0f, 44.0f});
    const float scale = std::sqrt (std::abs (bottomFit.getDeterminant()));
    const auto topBounds = top.outline.getBounds();
    const auto topFit = juce::AffineTransform::translation (-topBounds.getX(), -topBounds.getY())
                            .scaled (scale)
                            .translated (8.0f, 12.0f)
                            .rotated (-0.05f, 8.0f, 40.0f);

    auto topLetters = roughen (top.outline, 0.45f, 101u);
    topLetters.applyTransform (topFit);
    auto bottomLetters = roughen (bottom.outline, 0.45f, 202u);
    bottomLetters.applyTransform (bottomFit);

    fatLetters (g, topLetters, 301u);
    fatLetters (g, bottomLetters, 402u);

    // The cap sits on the "r" and "a", tilted back.
    juce::Path lastLetters;
    bottom.glyphs.getGlyph (2).createPath (lastLetters);
    bottom.glyphs.getGlyph (3).createPath (lastLetters);
    const auto capOn = lastLetters.getBounds().transformedBy (bottomFit);
    const juce::Point<float> capBase (capOn.getCentreX() - 3.0f, capOn.getY() + 1.5f);
    cap (g, capBase, 30.0f, -0.12f, 505u);

    sparkle (g, capBase.translated (9.0f, -22.0f), capBase.translated (15.0f, -33.0f), 606u);
    sparkle (g, capBase.translated (17.0f, -15.0f), capBase.translated (28.0f, -21.0f), 707u);

    addGrain (picture, 808u);
    return picture;
}
} // namespace vellumbrix::boardpictures
