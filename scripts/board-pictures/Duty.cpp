#include "ChalkArt.h"
#include "Pictures.h"

namespace vellumbrix::boardpictures
{
namespace
{
// The editor lets the picture hang 12 of its 130 design pixels over the canvas edge: nothing right of
// this column of the picture may be drawn.
constexpr int clearFromPixel = 230;

// Letters stacked top to bottom, each centred in its cell, the way duty names go down a board.
juce::Path column (const juce::String& text, float centreX, float top, float pitch, float size, Seed seed)
{
    juce::Path letters;
    for (int i = 0; i < text.length(); ++i)
    {
        if (text[i] == ' ')
            continue;

        Lettering letter (juce::String::charToString (text[i]), size);
        auto outline = roughen (letter.outline, 0.35f, seed + static_cast<Seed> (i));
        const auto bounds = outline.getBounds();
        const float lean = 0.8f * (2.0f * chalk::hash01 (seed + 100u + static_cast<Seed> (i)) - 1.0f);
        outline.applyTransform (juce::AffineTransform::translation (
            centreX + lean - bounds.getCentreX(),
            top + pitch * (static_cast<float> (i) + 0.5f) - bounds.getCentreY()));
        letters.addPath (outline);
    }
    return letters;
}

void letter (juce::Graphics& g, const juce::Path& letters, juce::Colour colour, Seed seed)
{
    g.setColour (colour.withAlpha (0.3f));
    g.strokePath (letters,
                  juce::PathStrokeType (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (colour);
    g.fillPath (letters);
    g.strokePath (letters,
                  juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    dustAlong (g, letters, colour, 3.0f, seed, 0.25f);
}

// A paw print under the note: the mascot signs for its duty.
void paw (juce::Graphics& g, juce::Point<float> centre, Seed seed)
{
    juce::Path pad;
    pad.addEllipse (juce::Rectangle<float> (11.0f, 9.0f).withCentre (centre));
    for (int i = 0; i < 4; ++i)
    {
        const float a = -2.45f + 0.52f * static_cast<float> (i);
        pad.addEllipse (juce::Rectangle<float> (4.4f, 5.2f)
                            .withCentre (centre + juce::Point<float> (std::cos (a), std::sin (a)) * 9.0f));
    }
    rubIn (g, roughen (pad, 0.3f, seed), ink::peach(), seed + 1u, 0.7f, 1.0f, 0.85f);
}
} // namespace

juce::Image drawDuty()
{
    auto picture = blankPicture();
    DesignGraphics design (picture);
    auto& g = design.g;

    // "On duty today" in white inside a box, read column by column from the left.
    const float pitch = 16.5f, size = 16.0f, top = 7.0f;
    const auto box = chalk::wobbleRoundedRect ({3.0f, 2.0f, 70.0f, 5.0f * pitch + 10.0f}, 11u, 0.7f, 6.0f);
    chalk::chalkStrokePath (g, box, ink::white(), 1.8f, 12u, chalk::Halo::Soft);
    letter (g, column ("ON", 16.0f, top, pitch, size, 21u), ink::white(), 22u);
    letter (g, column ("DUTY", 38.0f, top, pitch, size, 31u), ink::white(), 32u);
    letter (g, column ("TODAY", 60.0f, top, pitch, size, 41u), ink::white(), 42u);

    // The one on duty, larger and in yellow, the full height beside the box.
    letter (g, column ("DORVIMBLE", 97.0f, 1.0f, 14.0f, 15.5f, 51u), ink::yellow(), 52u);
    chalk::chalkLine (g, {82.0f, 4.0f}, {82.5f, 124.0f}, ink::white().withAlpha (0.7f), 1.2f, 61u);

    paw (g, {38.0f, 114.0f}, 71u);

    addGrain (picture, 81u);
    clearFromColumn (picture, clearFromPixel);
    return picture;
}
} // namespace vellumbrix::boardpictures
