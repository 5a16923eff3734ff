/*
 * Paints a face from back to front: ears, head, muzzle, eyes, cheeks, tongue, mouth and hat, then
 * the sparkles and sun around it. Rubbed chalk is translucent, so a part that must hide what lies
 * behind it is first filled with the board colour by occlude. The order of calls in drawMascot is
 * therefore part of the drawing, and the grain comes last because it thins the finished pixels.
 */
#include "ChalkArt.h"
#include "Pictures.h"

namespace vellumbrix::boardpictures
{
namespace
{
// The centre of the head in design units. Everything but the sun is placed relative to it, so
// changing it moves the whole face together.
const juce::Point<float> face (70.0f, 64.0f);

juce::Path ellipse (juce::Point<float> centre, float width, float height, float turn = 0.0f)
{
    juce::Path p;
    p.addEllipse (juce::Rectangle<float> (width, height).withCentre (centre));
    // Turning about the ellipse's own centre leaves that centre where the caller put it.
    p.applyTransform (juce::AffineTransform::rotation (turn, centre.x, centre.y));
    return p;
}

// Covers what lies behind with the board itself, so parts drawn later hide those drawn earlier.
void occlude (juce::Graphics& g, const juce::Path& p)
{
    g.setColour (ink::board());
    g.fillPath (p);
}

void ear (juce::Graphics& g, float side, Seed seed)
{
    // side is -1 for the left ear and 1 for the right, and mirrors both offset and turn. At -1 the
    // centre is (41, 66) and the turn 0.38 radians clockwise, which swings the lower end outwards.
    const auto e =
        roughen (ellipse (face.translated (side * 29.0f, 2.0f), 19.0f, 40.0f, side * -0.38f), 0.7f, seed);
    rubIn (g, e, ink::peach(), seed + 1u, 1.1f, 1.3f, 0.55f);
    chalkOutline (g, e, ink::white(), 1.8f, seed + 2u);
}

void hat (juce::Graphics& g, Seed seed)
{
    const juce::Point<float> brimCentre (face.x + 8.0f, face.y - 26.0f);
    // Crown, band and brim share this turn about the brim's centre, so they stay joined while the
    // hat leans right.
    const auto turn = juce::AffineTransform::rotation (0.22f, brimCentre.x, brimCentre.y);

    juce::Path crown;
    crown.addRectangle (brimCentre.x - 10.0f, brimCentre.y - 19.0f, 20.0f, 19.0f);
    crown = roughen (crown, 0.5f, seed);
    crown.applyTransform (turn);
    auto brim = roughen (ellipse (brimCentre, 34.0f, 7.0f), 0.4f, seed + 1u);
    brim.applyTransform (turn);
    juce::Path band;
    band.addRectangle (brimCentre.x - 10.0f, brimCentre.y - 7.0f, 20.0f, 4.5f);
    band.applyTransform (turn);

    occlude (g, crown);
    rubIn (g, crown, ink::blue(), seed + 2u, -0.6f, 1.2f, 0.7f);
    rubIn (g, band, ink::yellow(), seed + 3u, 0.3f, 1.1f, 0.8f);
    chalkOutline (g, crown, ink::white(), 1.5f, seed + 4u);
    // The brim goes on last because it covers the crown's bottom edge and the lower edge of the
    // band.
    occlude (g, brim);
    rubIn (g, brim, ink::blue(), seed + 5u, 0.2f, 1.2f, 0.75f);
    chalkOutline (g, brim, ink::white(), 1.5f, seed + 6u);
}

void eye (juce::Graphics& g, juce::Point<float> centre, Seed seed)
{
    g.setColour (ink::board());
    g.fillPath (roughen (ellipse (centre, 7.0f, 9.0f), 0.3f, seed));
    g.setColour (ink::white());
    g.fillEllipse (juce::Rectangle<float> (2.6f, 2.6f).withCentre (centre.translated (1.3f, -1.8f)));
}

void mouthAndTongue (juce::Graphics& g, Seed seed)
{
    const auto nose = face.translated (0.0f, 8.0f);
    juce::Path tongue;
    // The curve's lowest point is 22 below the nose, at y = 94, while the head ends near 89. The
    // tongue thus hangs over the head's outline, which occlude hides before the pink goes on.
    tongue.startNewSubPath (nose.x - 5.5f, nose.y + 10.0f);
    tongue.cubicTo (nose.x - 6.5f, nose.y + 26.0f, nose.x + 6.5f, nose.y + 26.0f, nose.x + 5.5f,
                    nose.y + 10.0f);
    tongue.closeSubPath();
    tongue = roughen (tongue, 0.4f, seed);
    occlude (g, tongue);
    rubIn (g, tongue, ink::pink(), seed + 1u, 0.9f, 1.1f, 0.85f);
    chalkOutline (g, tongue, ink::red(), 1.2f, seed + 2u);
    chalk::chalkLine (g, nose.translated (0.0f, 12.0f), nose.translated (0.3f, 18.5f), ink::red(), 1.1f,
                      seed + 3u);

    juce::Path mouth;
    mouth.startNewSubPath (nose.translated (0.0f, 4.0f));
    mouth.lineTo (nose.translated (0.0f, 8.5f));
    mouth.quadraticTo (nose.x - 5.0f, nose.y + 13.0f, nose.x - 10.0f, nose.y + 8.0f);
    // A new sub-path from the middle; carrying on from the left corner would draw a line back
    // across the mouth.
    mouth.startNewSubPath (nose.translated (0.0f, 8.5f));
    mouth.quadraticTo (nose.x + 5.0f, nose.y + 13.0f, nose.x + 10.0f, nose.y + 8.0f);
    chalkOutline (g, roughen (mouth, 0.3f, seed + 4u), ink::board(), 1.6f, seed + 5u);

    juce::Path snout;
    // The last curve ends where the first began, so the shape needs no closing. Its lower tip, at
    // 4.5, covers the top of the mouth line, which starts at 4.
    snout.startNewSubPath (nose.x - 6.0f, nose.y - 2.5f);
    snout.quadraticTo (nose.x, nose.y - 4.0f, nose.x + 6.0f, nose.y - 2.5f);
    snout.quadraticTo (nose.x + 2.0f, nose.y + 5.0f, nose.x, nose.y + 4.5f);
    snout.quadraticTo (nose.x - 2.0f, nose.y + 5.0f, nose.x - 6.0f, nose.y - 2.5f);
    g.setColour (ink::board());
    g.fillPath (roughen (snout, 0.2f, seed + 6u));
    g.setColour (ink::white());
    g.fillEllipse (juce::Rectangle<float> (3.0f, 1.6f).withCentre (nose.translated (-1.5f, -1.6f)));
}

void sparkles (juce::Graphics& g, juce::Point<float> centre, float turn, Seed seed)
{
    for (int i = 0; i < 3; ++i)
    {
        // The strokes point at turn - 0.75, turn and turn + 0.75 radians, the middle one reaching
        // 14 units out instead of 11. y grows downwards, so a negative turn such as -0.6 points
        // up.
        const float a = turn + 0.75f * static_cast<float> (i - 1);
        const juce::Point<float> dir (std::cos (a), std::sin (a));
        juce::Path stroke;
        stroke.startNewSubPath (centre + dir * 5.0f);
        stroke.lineTo (centre + dir * (i == 1 ? 14.0f : 11.0f));
        chalk::chalkStrokePath (g, stroke, ink::yellow(), 2.2f, seed + static_cast<Seed> (i),
                                chalk::Halo::Soft);
    }
}

void sun (juce::Graphics& g, juce::Point<float> centre, Seed seed)
{
    const auto disc = roughen (ellipse (centre, 16.0f, 16.0f), 0.5f, seed);
    rubIn (g, disc, ink::yellow(), seed + 1u, 0.8f, 1.2f, 0.75f);
    chalkOutline (g, disc, ink::yellow(), 1.4f, seed + 2u);
    for (int i = 0; i < 8; ++i)
    {
        // Eight rays, 45 degrees apart. They start 10.5 units out, which leaves a gap of about 2.5
        // around the disc of radius 8.
        const float a = 0.3f + juce::MathConstants<float>::twoPi * static_cast<float> (i) / 8.0f;
        const juce::Point<float> dir (std::cos (a), std::sin (a));
        chalk::chalkLine (g, centre + dir * 10.5f, centre + dir * 15.5f, ink::yellow(), 1.7f,
                          seed + 3u + static_cast<Seed> (i));
    }
}
} // namespace

juce::Image drawMascot()
{
    auto picture = blankPicture();
    DesignGraphics design (picture);
    auto& g = design.g;

    ear (g, -1.0f, 11u);
    ear (g, 1.0f, 21u);

    const auto head = roughen (ellipse (face, 56.0f, 50.0f), 0.8f, 31u);
    // The ears' centres lie close to the head's sides, so this hides roughly their inner halves.
    occlude (g, head);
    rubIn (g, head, ink::peach(), 32u, -0.7f, 1.4f, 0.5f);
    const auto muzzle = roughen (ellipse (face.translated (0.0f, 12.0f), 32.0f, 21.0f), 0.5f, 33u);
    rubIn (g, muzzle, ink::white(), 34u, 0.7f, 1.2f, 0.6f);
    chalkOutline (g, head, ink::white(), 2.2f, 35u);

    eye (g, face.translated (-11.0f, -4.0f), 41u);
    eye (g, face.translated (11.0f, -4.0f), 42u);
    g.setColour (ink::pink().withAlpha (0.45f));
    g.fillEllipse (juce::Rectangle<float> (8.0f, 5.0f).withCentre (face.translated (-19.0f, 8.0f)));
    g.fillEllipse (juce::Rectangle<float> (8.0f, 5.0f).withCentre (face.translated (19.0f, 8.0f)));
    mouthAndTongue (g, 51u);
    hat (g, 61u);

    sparkles (g, face.translated (-36.0f, -24.0f), -2.5f, 71u);
    sparkles (g, face.translated (38.0f, -22.0f), -0.6f, 81u);
    sun (g, {20.0f, 108.0f}, 91u);

    addGrain (picture, 101u);
    return picture;
}
} // namespace vellumbrix::boardpictures
