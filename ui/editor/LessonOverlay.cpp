/*
 * Moves through a fixed list of layouts with currentStep as the index. Presses and setCurrentStep
 * change the index and ask for a repaint; paint passes it to the cached picture as a key, and
 * paintStep supplies the drawing. The last press and Escape both end in finish, which hides the
 * overlay and then calls onFinished. Hiding resets the picture but not the index, so a new showing
 * has to set its step.
 */
#include "ui/editor/LessonOverlay.h"

#include "ui/canvas/PictureCache.h"
#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"

#include <cmath>

namespace vellumbrix::ui
{
namespace
{
// The literals hold UTF-8 bytes, which a juce::String must be told about when it is built from
// them.
const juce::String separator = juce::String::fromUTF8 (" \xc2\xb7 ");
const juce::String nextMark = juce::String::fromUTF8 ("\xe2\x80\xba");
} // namespace

LessonOverlay::LessonOverlay()
{
    // Lets the overlay take the focus, so that Escape can reach keyPressed.
    setWantsKeyboardFocus (true);
    // Each entry gives spotlight, card, arrow start, arrow tip, title and body, in that order. The
    // positions are fixed numbers in the overlay's coordinates, so they need editing when the
    // regions they point at move.
    steps = {
        {{410, 170, 480, 320},
         {40, 70, 340, 130},
         {380, 150},
         {420, 240},
         "THE BOARD",
         "Double-click anywhere to add a band"},
        {{410, 170, 480, 320},
         {900, 460, 340, 130},
         {900, 480},
         {860, 430},
         "NODES",
         "Wheel on a node = Q, drag = freq & gain"},
        {{1110, 620, 84, 56},
         {760, 430, 320, 140},
         {1080, 540},
         {1128, 622},
         "DRAW",
         "Pick up the chalk and sketch your curve"},
        {{1170, 4, 220, 36},
         {880, 90, 340, 130},
         {1200, 90},
         {1280, 24},
         "STUCK?",
         "The ? button opens the cheat sheet"},
    };
    setVisible (false);
}

LessonOverlay::~LessonOverlay() = default;

void LessonOverlay::setCurrentStep (int step)
{
    // Keeps the index valid for paintStep, which does not check it: -1 becomes 0 and 9 becomes 3.
    currentStep = juce::jlimit (0, (int)steps.size() - 1, step);
    repaint();
}

void LessonOverlay::finish()
{
    // A second call for the same showing stops here, so onFinished runs once.
    if (!isVisible())
        return;
    // Hidden before the callback, so a callback that shows the overlay again is not undone.
    setVisible (false);
    if (onFinished)
        onFinished();
}

void LessonOverlay::mouseDown (const juce::MouseEvent& e)
{
    // Step 1 asks for a double-click: its second press belongs to the same gesture, not to the next step.
    if (e.getNumberOfClicks() % 2 == 0)
        return;
    // With four steps, a press at index 3 falls through to finish and the index never passes the
    // end.
    if (currentStep + 1 < (int)steps.size())
    {
        ++currentStep;
        repaint();
        return;
    }
    finish();
}

bool LessonOverlay::keyPressed (const juce::KeyPress& key)
{
    // Other keys are reported as unused, so they can travel on to other components.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    finish();
    return true;
}

void LessonOverlay::paint (juce::Graphics& g)
{
    // The chalk is drawn once per step at the screen's resolution: the canvas and meter
    // beneath repaint many times a second, and each of their repaints would redraw it here.
    picture.draw (g, getWidth(), getHeight(), (std::uint64_t)currentStep,
                  [this] (juce::Graphics& ig) { paintStep (ig); });
}

void LessonOverlay::visibilityChanged()
{
    if (!isVisible())
        picture.reset();
}

void LessonOverlay::paintStep (juce::Graphics& g) const
{
    using namespace chalk;
    const int k = currentStep;
    const auto& s = steps[(size_t)k];
    // Shifts the seeds by 977 per step, so steps differ in their strokes while one step redraws
    // with the same seeds.
    const auto stepSeed = (Seed)(977 * k);
    const float w = (float)getWidth(), h = (float)getHeight();

    g.fillAll (Theme::panel.withAlpha ((juce::uint8)0xDB));

    // Translucent layers that add up, so the glow brightens towards the spotlight.
    g.setColour (Theme::curve.withAlpha ((juce::uint8)0x09));
    // A point 20 units outside the spotlight's side lies under three of the layers, one 36 units
    // out under just the widest.
    for (const float e : {40.0f, 32.0f, 24.0f, 16.0f, 8.0f})
    {
        const auto grown = s.spotlight.expanded (e);
        g.fillRoundedRectangle (
            grown.withSize (std::max (grown.getWidth(), 0.0f), std::max (grown.getHeight(), 0.0f)),
            15.0f + e / 2.0f);
    }
    g.setColour (Theme::curve.withAlpha ((juce::uint8)0x26));
    g.fillRoundedRectangle (s.spotlight, 15.0f);
    chalkStrokePath (g, wobbleRoundedRect (s.spotlight, 0xD000 + stepSeed, 1.3f, 15.0f), Theme::accent, 2.2f,
                     0xD005 + stepSeed, Halo::Soft);

    // The arrow bows to one side by 12 % of its length.
    const auto p0 = s.arrowFrom, p1 = s.arrowTo;
    const auto d = p1 - p0;
    // Adds d turned by a quarter, (-d.y, d.x), to the midpoint. The first step has d = (40, 90)
    // and midpoint (400, 195), which puts q at (389.2, 199.8).
    const juce::Point<float> q ((p0.x + p1.x) / 2.0f - 0.12f * d.y, (p0.y + p1.y) / 2.0f + 0.12f * d.x);
    juce::Path arrow;
    arrow.startNewSubPath (p0);
    arrow.quadraticTo (q, p1);
    chalkStrokePath (g, arrow, Theme::accent.withAlpha ((juce::uint8)0xD9), 2.0f, 0xD029 + stepSeed,
                     Halo::Soft);
    // A quadratic curve arrives along the line from q to its end, so that direction, reversed, is
    // the axis of the arrowhead. Its strokes open 0.5 radians to either side.
    const float a = std::atan2 (p1.y - q.y, p1.x - q.x) + juce::MathConstants<float>::pi;
    chalkLine (g, p1, p1 + juce::Point<float> (std::cos (a - 0.5f), std::sin (a - 0.5f)) * 11.0f,
               Theme::accent, 2.0f, 0xD030 + stepSeed);
    chalkLine (g, p1, p1 + juce::Point<float> (std::cos (a + 0.5f), std::sin (a + 0.5f)) * 11.0f,
               Theme::accent, 2.0f, 0xD034 + stepSeed);

    g.setColour (Theme::panel.withAlpha ((juce::uint8)0xF2));
    g.fillRoundedRectangle (s.card, 10.0f);
    chalkStrokePath (g, wobbleRoundedRect (s.card, 0xD053 + stepSeed, 1.0f, 10.0f),
                     Theme::curve.withAlpha ((juce::uint8)0x8C), 1.4f, 0xD056 + stepSeed);

    // Heading, gap and footer are cut off first and the body gets the rest: a 340 by 130 card
    // leaves 110 units of height, of which 68 remain. The limits keep a small card from giving
    // negative sizes.
    auto area = s.card.reduced (14.0f, 10.0f);
    area.setSize (std::max (area.getWidth(), 0.0f), std::max (area.getHeight(), 0.0f));
    const auto heading = area.removeFromTop (std::min (area.getHeight(), 20.0f));
    g.setFont (Theme::hand (14.5f));
    g.setColour (Theme::accent);
    g.drawText ("LESSON 1" + separator + s.title, heading, juce::Justification::centredLeft, true);

    area.removeFromTop (std::min (area.getHeight(), 4.0f));
    const auto footer = area.removeFromBottom (std::min (area.getHeight(), 18.0f));
    g.setFont (Theme::hand (13.5f));
    g.setColour (Theme::textHi);
    g.drawFittedText (s.body, area.toNearestInt(), juce::Justification::centredLeft, 3, 0.9f);

    // Same test as in mouseDown, so the footer promises the finish exactly when the next counted
    // press ends the lesson.
    const bool last = k + 1 >= (int)steps.size();
    g.setFont (Theme::mono (11.0f));
    g.setColour (Theme::textLo);
    g.drawText (juce::String (k + 1) + " / " + juce::String ((int)steps.size()), footer,
                juce::Justification::bottomLeft);
    g.setFont (Theme::hand (11.5f));
    g.setColour (Theme::textMid);
    g.drawText (last ? juce::String ("click to finish") : "click to continue " + nextMark, footer,
                juce::Justification::bottomRight);

    g.setFont (Theme::hand (11.0f));
    g.setColour (Theme::textLo.withAlpha ((juce::uint8)0xBF));
    g.drawText ("click anywhere for next" + separator + "Esc skips",
                juce::Rectangle<float> (18.0f, h - 26.0f, std::max (w - 36.0f, 0.0f), 16.0f),
                juce::Justification::bottomRight);
}
} // namespace vellumbrix::ui
