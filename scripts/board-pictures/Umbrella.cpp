/*
 * Draws an umbrella with a heart above it and a name on either side of the pole. Shapes are built
 * as clean paths around the shared pole and roof constants, roughened once, then rubbed in and
 * outlined from that same roughened path so that fill and edge agree. Grain is added once
 * everything is drawn.
 */
#include "ChalkArt.h"
#include "Pictures.h"

namespace vellumbrix::boardpictures
{
namespace
{
constexpr float poleX = 64.0f;
constexpr float apexY = 27.0f;
constexpr float roofY = 60.0f;
constexpr float roofHalfWidth = 54.0f;

juce::Path heart (juce::Point<float> tip, float width)
{
    // The heart is built upwards from its tip. With the tip at y = 24 and a width of 22, top is
    // 3.1 and the notch lies at 3.1 + 4.84 = 7.94.
    const float w = 0.5f * width, top = tip.y - 0.95f * width;
    juce::Path p;
    p.startNewSubPath (tip);
    p.cubicTo (tip.x - 0.35f * w, tip.y - 0.3f * width, tip.x - 1.15f * w, tip.y - 0.5f * width, tip.x - w,
               top + 0.3f * width);
    p.cubicTo (tip.x - 0.9f * w, top - 0.02f * width, tip.x - 0.2f * w, top - 0.02f * width, tip.x,
               top + 0.22f * width);
    p.cubicTo (tip.x + 0.2f * w, top - 0.02f * width, tip.x + 0.9f * w, top - 0.02f * width, tip.x + w,
               top + 0.3f * width);
    p.cubicTo (tip.x + 1.15f * w, tip.y - 0.5f * width, tip.x + 0.35f * w, tip.y - 0.3f * width, tip.x,
               tip.y);
    p.closeSubPath();
    return p;
}

// The roof: two sides from the apex and an edge of three shallow scallops between the ribs.
juce::Path roof()
{
    const float left = poleX - roofHalfWidth, right = poleX + roofHalfWidth;
    const float rib = (right - left) / 3.0f;
    juce::Path p;
    p.startNewSubPath (left, roofY);
    p.lineTo (poleX, apexY);
    p.lineTo (right, roofY);
    // Runs right to left because the path has just reached the right end: 118 to 82, 46 and 10.
    // Each control point is 7 above the edge, which lifts the middle of a scallop by 3.5. The last
    // one ends at the starting point.
    for (int i = 2; i >= 0; --i)
    {
        const float from = left + rib * static_cast<float> (i + 1), to = left + rib * static_cast<float> (i);
        p.quadraticTo (0.5f * (from + to), roofY - 7.0f, to, roofY);
    }
    return p;
}

void name (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
           juce::Justification justification, juce::Colour colour, Seed seed)
{
    Lettering lettering (text, 60.0f);
    auto letters = roughen (lettering.outline, 0.5f, seed);
    // Fitted after roughening, so the bounds include the wobble and the letters stay inside box;
    // the wobble scales with them.
    letters.applyTransform (fitTransform (letters, box, justification));

    g.setColour (colour.withAlpha (0.35f));
    g.strokePath (letters,
                  juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (colour);
    g.fillPath (letters);
    g.strokePath (letters,
                  juce::PathStrokeType (0.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    dustAlong (g, letters, colour, 3.0f, seed + 1u, 0.25f);
}
} // namespace

juce::Image drawUmbrella()
{
    auto picture = blankPicture();
    DesignGraphics design (picture);
    auto& g = design.g;

    const auto roofPath = roughen (roof(), 0.6f, 11u);
    rubIn (g, roofPath, ink::blue(), 12u, -0.45f, 2.4f, 0.18f);
    chalkOutline (g, roofPath, ink::white(), 2.6f, 13u);

    // The pole reaches the bottom; the lower part beside it stays clear for the letters A and B.
    juce::Path pole;
    // Starts 1 unit above the apex so that pole and roof meet, and ends in a small hook to the
    // left.
    pole.startNewSubPath (poleX, apexY - 1.0f);
    pole.lineTo (poleX + 0.6f, 96.0f);
    pole.quadraticTo (poleX + 0.8f, 124.0f, poleX - 4.5f, 124.0f);
    chalkOutline (g, roughen (pole, 0.4f, 21u), ink::white(), 2.6f, 22u);

    const auto heartPath = roughen (heart ({poleX, apexY - 3.0f}, 22.0f), 0.4f, 31u);
    rubIn (g, heartPath, ink::red(), 32u, 0.5f, 1.1f, 0.8f);
    chalkOutline (g, heartPath, ink::pink(), 1.4f, 33u);

    // Each name is pushed towards the pole at x = 64: this one ends at 58, the other starts at 72.
    // Both boxes begin 4 units below the roof's edge and end at y = 90.
    name (g, "Tam", {14.0f, 64.0f, 44.0f, 26.0f}, juce::Justification::centredRight, ink::yellow(), 41u);
    name (g, "Ori", {72.0f, 64.0f, 40.0f, 26.0f}, juce::Justification::centredLeft, ink::yellow(), 51u);

    addGrain (picture, 61u);
    return picture;
}
} // namespace vellumbrix::boardpictures
