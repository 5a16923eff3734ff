/*
 * Paints JUCE buttons, popup menus, combo boxes, rotary sliders and tooltips as wobbly chalk
 * strokes in theme colours. A typical draw method insets its bounds, hashes the widget's text or
 * name into a seed, and hands each stroke a different offset from that seed, so strokes differ
 * from one another but repeat exactly on the next paint. Measuring and painting depend on shared
 * helpers: popup rows use getPopupMenuFont for both, and tooltips use layoutTooltipText for both,
 * so a change to one side must be matched on the other. Button and menu text switches to the
 * glyphs helpers when the hand font lacks a character.
 */
#include "ui/look/VellumbrixLookAndFeel.h"

#include "ui/look/Chalk.h"
#include "ui/look/GlyphRuns.h"
#include "ui/look/Theme.h"

#include <cmath>

namespace vellumbrix::ui
{
namespace
{
using chalk::Seed;
using chalk::seedStep;

// The hash depends on the characters alone, so equal texts give equal seeds. hashCode returns a
// signed int, hence the cast.
Seed seedOf (const juce::String& text)
{
    return static_cast<Seed> (text.hashCode());
}

// Disabled widgets (or widgets inside a disabled parent) fade to 40 %.
float enableFactor (const juce::Component& component)
{
    return component.isEnabled() ? 1.0f : 0.4f;
}

// The colour's own alpha byte times a factor, an exact half rounding to even, capped at 255.
juce::Colour scaled (juce::Colour colour, float factor)
{
    // With alpha 255 and factor 0.4 this gives 102. The clamp runs while the value is still a
    // float, because converting an out-of-range float to a byte is undefined.
    const auto alpha = std::nearbyint (static_cast<float> (colour.getAlpha()) * factor);
    return colour.withAlpha (static_cast<juce::uint8> (juce::jlimit (0.0f, 255.0f, alpha)));
}

// Replaces the colour's alpha instead of multiplying it as scaled does. Pass 0 to 255; the cast
// keeps only the low eight bits.
juce::Colour atByte (juce::Colour colour, int alpha)
{
    return colour.withAlpha (static_cast<juce::uint8> (alpha));
}

// Unit vector for an angle in radians measured clockwise from twelve o'clock, the convention of
// JUCE's rotary angles. Screen y grows downwards, hence the minus: angle 0 gives (0, -1), straight
// up, and a quarter turn gives (1, 0), to the right.
juce::Point<float> direction (float angle)
{
    return {std::sin (angle), -std::cos (angle)};
}

// An item with ID 0 gets the arrow even if its submenu is empty, while one with its own ID needs
// at least one real entry in it. The null test must stay first, since the last test dereferences
// the submenu.
bool hasSubMenuArrow (const juce::PopupMenu::Item& item)
{
    // getNumItems counts the entries that are not separators.
    return item.subMenu != nullptr && (item.itemID == 0 || item.subMenu->getNumItems() > 0);
}
} // namespace

VellumbrixLookAndFeel::VellumbrixLookAndFeel()
{
    // Runs after the base constructor has filled in its own default colours, so the theme's values
    // win.
    applyThemeColours();
}

VellumbrixLookAndFeel::~VellumbrixLookAndFeel() = default;

// Writes into the colour table of the base class; a colour set directly on a component still takes
// precedence in findColour. Calling this again replaces the entries but repaints nothing by
// itself. Many painters below read Theme directly, so changing an entry here does not necessarily
// change what they draw.
void VellumbrixLookAndFeel::applyThemeColours()
{
    setColour (juce::ResizableWindow::backgroundColourId, Theme::frame);
    setColour (juce::PopupMenu::backgroundColourId, Theme::panel);
    setColour (juce::PopupMenu::textColourId, Theme::textHi);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, atByte (Theme::accent, 0x2E));
    setColour (juce::PopupMenu::highlightedTextColourId, Theme::accent);
    setColour (juce::ComboBox::backgroundColourId, Theme::panel);
    setColour (juce::ComboBox::textColourId, Theme::textHi);
    setColour (juce::ComboBox::outlineColourId, Theme::gridStrong);
    setColour (juce::ComboBox::arrowColourId, Theme::textMid);
    setColour (juce::Slider::textBoxTextColourId, Theme::textHi);
    // A default Colour is fully transparent, which leaves the slider's text box without a visible
    // outline.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour());
    setColour (juce::Label::textColourId, Theme::textMid);
    setColour (juce::TextButton::buttonColourId, Theme::panel);
    setColour (juce::TextButton::buttonOnColourId, atByte (Theme::accent, 0x33));
    setColour (juce::TextButton::textColourOnId, Theme::accent);
    setColour (juce::TextButton::textColourOffId, Theme::textMid);
}

void VellumbrixLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                  const juce::Colour&, bool, bool shouldDrawButtonAsDown)
{
    // Buttons show no hover change: the highlight flag and the background colour are not used.
    const juce::Rectangle<float> box (1.0f, 1.0f, static_cast<float> (juce::jmax (0, button.getWidth() - 2)),
                                      static_cast<float> (juce::jmax (0, button.getHeight() - 2)));
    // Mixing text and name gives two buttons with the same caption but different names their own
    // wobble. The two multipliers differ so that swapping text and name does not give the same
    // seed by construction.
    const Seed s = 97u * seedOf (button.getButtonText()) + seedStep * seedOf (button.getName());
    const float enable = enableFactor (button);

    auto outline = Theme::textLo;
    float width = 1.2f;

    // The toggled fill goes down before the outline so the chalk edge stays on top. withAlpha sets
    // the alpha outright, so the enable factor is multiplied in here: 0.14 becomes 0.056 on a
    // disabled button.
    if (button.getToggleState())
    {
        g.setColour (Theme::accent.withAlpha (0.14f * enable));
        g.fillRoundedRectangle (box, 5.0f);
        outline = Theme::accent;
        width = 1.6f;
    }

    // The path shape and the stroke texture take separate seeds, 29 and 34 above the base.
    chalk::chalkStrokePath (g, chalk::wobbleRoundedRect (box, s + 29u, 0.9f, 5.0f), scaled (outline, enable),
                            width, s + 34u);

    // Drawn last, so the faint white veil (13 of 255) lightens the toggle fill and the outline
    // alike.
    if (shouldDrawButtonAsDown)
    {
        g.setColour (atByte (juce::Colours::white, 0x0D));
        g.fillRoundedRectangle (box, 5.0f);
    }
}

juce::Font VellumbrixLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return Theme::hand (14.5f);
}

void VellumbrixLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The base class asks getTextButtonFont for its font too, so the fallback test looks at the
    // same font that the base class would draw with.
    const auto font = getTextButtonFont (button, button.getHeight());
    if (!glyphs::needsFallback (button.getButtonText(), font))
    {
        juce::LookAndFeel_V4::drawButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    // The framework's placement, with the characters the hand font lacks taken from the fallback.
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    // For an unjoined 100 by 30 button, yIndent is 4, cornerSize is 15 and each side indent is 2 +
    // 15 / 2 = 9, unless 60 % of the font height is smaller. A side joined to a neighbour divides
    // by 4 instead and gets 2 + 15 / 4 = 5.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    // On a very narrow button the indents can exceed the width, so a zero or negative result skips
    // the text.
    const int textWidth = button.getWidth() - leftIndent - rightIndent;
    if (textWidth > 0)
        glyphs::drawLine (g, button.getButtonText(),
                          juce::Rectangle<int> (leftIndent, yIndent, textWidth, button.getHeight() - 2 * yIndent)
                              .toFloat(),
                          juce::Justification::centred, font, 0.7f);
}

void VellumbrixLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                                const juce::PopupMenu::Options&)
{
    g.setColour (Theme::panel);
    g.fillRect (0, 0, width, height);

    // The number of specks grows with the area between two limits. The floor meets the formula
    // exactly, as 16200 / 900 is 18, and the cap of 70 is reached at 63000; a 200 by 150 menu gets
    // 30000 / 900 = 33.
    const int area = width * height;
    const int count = area < 16200 ? 18 : juce::jmin (70, area / 900);
    // No text is passed in here, so the size supplies the seed: menus of equal size share one
    // pattern, and a resized menu gets another.
    const Seed base = 97u * static_cast<Seed> (height) + seedStep * static_cast<Seed> (width);
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    // Each speck reads its x, y, size and opacity at offsets 0, 11, 23 and 37 from e, and e then
    // moves on by seedStep. Reusing an offset would tie two of these properties together.
    Seed e = base + 131u;
    for (int i = 0; i < count; ++i)
    {
        const float size = 0.5f + 1.1f * chalk::hash01 (e + 23u);
        g.setColour (Theme::textHi.withAlpha (0.035f + 0.045f * chalk::hash01 (e + 37u)));
        g.fillEllipse (chalk::hash01 (e) * w, chalk::hash01 (e + 11u) * h, size, size);
        e += seedStep;
    }

    const juce::Rectangle<float> border (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f),
                                         juce::jmax (0.0f, h - 2.0f));
    chalk::chalkStrokePath (g, chalk::wobbleRoundedRect (border, base + 1108u, 0.8f, 5.0f),
                            atByte (Theme::accent, 0x80), 1.2f, base + 1114u);
}

void VellumbrixLookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                          bool isHighlighted,
                                                          const juce::PopupMenu::Item& item,
                                                          const juce::PopupMenu::Options&)
{
    if (item.isSeparator)
    {
        // The margin is 10 pixels, or a fifth of the width on rows narrower than 50.
        const int m = juce::jmin (10, area.getWidth() / 5);
        // The half pixel centres a one-pixel line on a pixel row instead of blurring it over two.
        // A row at y 100 with height 9 draws at 104.5.
        const float y = static_cast<float> (area.getY() + area.getHeight() / 2) + 0.5f;
        const auto x0 = static_cast<float> (area.getX() + m);
        // A separator has no text to hash, so its vertical position is the seed, which lets
        // separators within one menu differ.
        chalk::chalkLine (g, {x0, y}, {x0 + static_cast<float> (juce::jmax (0, area.getWidth() - 2 * m)), y},
                          atByte (Theme::textLo, 0x8C), 1.0f,
                          seedStep * static_cast<Seed> (area.getY()) + 71u);
        return;
    }

    const auto r = area.reduced (1);
    const auto rf = r.toFloat();
    const Seed s = seedStep * seedOf (item.text);
    // A disabled row under the pointer is drawn as if it were not highlighted.
    const bool highlighted = isHighlighted && item.isEnabled;

    if (highlighted)
    {
        // The glow runs horizontally, clear at both ends and strongest in the middle. The ends use
        // the accent at zero alpha, not a plain transparent colour, so the hue stays constant
        // along the fade.
        juce::ColourGradient glow (Theme::accent.withAlpha (0.0f), rf.getX(), rf.getCentreY(),
                                   Theme::accent.withAlpha (0.0f), rf.getRight(), rf.getCentreY(), false);
        glow.addColour (0.5, atByte (Theme::accent, 0x29));
        g.setGradientFill (glow);
        g.fillRoundedRectangle (rf, 4.0f);
        chalk::chalkLine (g, {rf.getX() + 5.0f, rf.getBottom() - 2.5f},
                          {rf.getRight() - 5.0f, rf.getBottom() - 2.5f}, atByte (Theme::accent, 0x66), 1.1f,
                          s + 88u);
    }

    juce::Colour textColour;
    // Highlighting beats the item's own colour, and that colour beats the enabled and disabled
    // defaults. An ARGB of 0 means the item has no colour of its own.
    if (highlighted)
        textColour = Theme::accent;
    else if (item.colour.getARGB() != 0)
        textColour = item.colour;
    else
        textColour = item.isEnabled ? Theme::textHi : Theme::textLo;

    auto font = getPopupMenuFont();
    // Shrinks the font only when the row is too low for it. A 24-pixel row leaves 22 after the
    // inset and allows about 16.9, so a font of height 15 is kept; a 20-pixel row allows about
    // 13.8 and reduces it.
    const float maxFontHeight = static_cast<float> (r.getHeight()) / 1.3f;
    if (font.getHeight() > maxFontHeight)
        font = font.withHeight (maxFontHeight);
    g.setFont (font);

    const int m = juce::jmin (6, area.getWidth() / 20);
    const int x0 = r.getX() + m;
    const int rowWidth = juce::jmax (0, r.getWidth() - 2 * m);

    // This column is reserved even without an image or tick, so the texts of equally high rows
    // start at the same x. The 24-pixel row above gives 17 pixels.
    const int iconW = juce::jmin (rowWidth, static_cast<int> (std::nearbyint (maxFontHeight)));
    const juce::Rectangle<int> iconCell (x0, r.getY(), iconW, r.getHeight());

    // An image takes the place of the tick, so a ticked item with an image shows only the image.
    // Images are shrunk to fit the cell but not enlarged.
    if (item.image != nullptr)
    {
        item.image->drawWithin (
            g, iconCell.toFloat(),
            juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    else if (item.isTicked)
    {
        // The tick is two strokes meeting at corner, placed as fractions of the cell after 22 % is
        // trimmed from each side, so it scales with the row.
        const auto cell = iconCell.toFloat();
        const auto t = cell.reduced (0.22f * cell.getWidth(), 0.22f * cell.getHeight());
        const juce::Point<float> corner (t.getX() + 0.38f * t.getWidth(), t.getY() + 0.92f * t.getHeight());
        chalk::chalkLine (g, {t.getX() + 0.02f * t.getWidth(), t.getY() + 0.55f * t.getHeight()}, corner,
                          textColour, 1.8f, s + 94u);
        chalk::chalkLine (g, corner, {t.getRight(), t.getY() + 0.12f * t.getHeight()}, textColour, 1.8f,
                          s + 100u);
    }

    // From here left stays fixed while rem shrinks from the right: first the arrow, then the
    // shortcut, and the text gets the rest. A 200 by 24 row at x 0 has left 24 and rem 169; with a
    // shortcut of 80 and no arrow, 89 remain, and the 4-pixel pad leaves 85 for the text.
    const int left = x0 + iconW;
    int rem = rowWidth - iconW;

    if (hasSubMenuArrow (item))
    {
        const float a = 0.5f * font.getAscent();
        // The width includes a 4-pixel allowance and is capped at rem, so the subtraction below
        // cannot make rem negative.
        const int aw = juce::jmin (rem, static_cast<int> (std::nearbyint (a)) + 4);
        const auto ax = static_cast<float> (left + rem - aw);
        const auto cy = static_cast<float> (r.getY() + r.getHeight() / 2);
        const juce::Point<float> point (ax + 0.55f * a, cy);
        chalk::chalkLine (g, {ax, cy - a / 2.0f}, point, textColour, 1.3f, s + 106u);
        chalk::chalkLine (g, point, {ax, cy + a / 2.0f}, textColour, 1.3f, s + 112u);
        rem -= aw;
    }

    if (item.shortcutKeyDescription.isNotEmpty())
    {
        // The shortcut gets at most half of the remaining space, so a long one cannot crowd out
        // the item's text.
        const int sw = juce::jmin (80, rem / 2);
        g.setFont (Theme::mono (0.78f * font.getHeight()));
        g.setColour (atByte (textColour, 0xD9));
        g.drawText (item.shortcutKeyDescription, left + rem - sw, r.getY(), sw, r.getHeight(),
                    juce::Justification::centredRight, true);
        // Puts the row font back, because drawFittedText below uses whatever font the graphics
        // context holds.
        g.setFont (font);
        rem -= sw;
    }

    const int p = juce::jmin (4, rem);
    g.setColour (textColour);
    if (glyphs::needsFallback (item.text, font))
        glyphs::drawLine (g, item.text, juce::Rectangle<int> (left + p, r.getY(), rem - p, r.getHeight()).toFloat(),
                          juce::Justification::centredLeft, font, 0.7f);
    else
        g.drawFittedText (item.text, left + p, r.getY(), rem - p, r.getHeight(), juce::Justification::centredLeft,
                          1);
}

void VellumbrixLookAndFeel::drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g,
                                                                   const juce::Rectangle<int>& area,
                                                                   const juce::String& sectionName,
                                                                   const juce::PopupMenu::Options&)
{
    g.setFont (getPopupMenuFont());
    g.setColour (Theme::accent);

    // The caption sits at the bottom of the upper 72 % of the row, clear of the chalk rule 3
    // pixels above the lower edge. In a 30-pixel row the text box is 21 high and the rule is at
    // 27.
    const int textWidth = juce::jmax (0, area.getWidth() - 20);
    g.drawFittedText (sectionName, area.getX() + 10, area.getY(), textWidth,
                      static_cast<int> (0.72f * static_cast<float> (juce::jmax (0, area.getHeight()))),
                      juce::Justification::bottomLeft, 1);

    const auto x = static_cast<float> (area.getX() + 10);
    const auto y = static_cast<float> (area.getBottom() - 3);
    chalk::chalkLine (g, {x, y}, {x + static_cast<float> (textWidth), y}, atByte (Theme::accent, 0x66), 1.0f,
                      seedStep * seedOf (sectionName) + 151u);
}

juce::Font VellumbrixLookAndFeel::getPopupMenuFont()
{
    return Theme::hand (15.0f);
}

void VellumbrixLookAndFeel::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                                  int standardMenuItemHeight, int& idealWidth,
                                                                  int& idealHeight,
                                                                  const juce::PopupMenu::Options&)
{
    if (isSeparator)
    {
        idealWidth = 40;
        idealHeight = 9;
        return;
    }

    const auto font = getPopupMenuFont();
    // Without a positive standard height the row is one and a half font heights. A font of height
    // 15 gives 22.5, which rounds to the even 22, and the minimum below then lifts it to 24.
    const int h = standardMenuItemHeight > 0 ? standardMenuItemHeight
                                             : static_cast<int> (std::nearbyint (1.5f * font.getHeight()));
    idealHeight = juce::jmax (24, h);
    // Two row heights are added for what surrounds the text. A 24-pixel row adds 48, of which the
    // inset, margins, icon column and text pad in drawPopupMenuItemWithOptions take up to 35.
    // Enlarging those parts means enlarging this allowance.
    idealWidth = static_cast<int> (std::ceil (glyphs::width (text, font))) + 2 * idealHeight;
}

void VellumbrixLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                          juce::ComboBox& box)
{
    // The box's own label draws the text; the pressed state and the button area are not shown.
    const juce::Rectangle<float> b (1.0f, 1.0f, static_cast<float> (juce::jmax (0, width - 2)),
                                    static_cast<float> (juce::jmax (0, height - 2)));
    // Only the name feeds the seed, so choosing another entry leaves the outline unchanged, and
    // boxes with equal names look alike.
    const Seed s = seedStep * seedOf (box.getName());
    const float enable = enableFactor (box);

    g.setColour (scaled (Theme::panel, enable));
    g.fillRoundedRectangle (b, 4.0f);

    chalk::chalkStrokePath (g, chalk::wobbleRoundedRect (b, s + 41u, 0.8f, 4.0f),
                            scaled (Theme::textLo, enable), 1.1f, s + 46u);

    // The arrow is a downward chevron 7 pixels wide and 4 high, with its tip 11 pixels inside the
    // right edge of b. In a box 100 wide the tip is at x 88 and the arms start at 84.5 and 91.5.
    const float cy = b.getY() + b.getHeight() / 2.0f;
    const juce::Point<float> tip (b.getRight() - 11.0f, cy + 2.5f);
    const auto arrow = scaled (Theme::textMid, enable);
    chalk::chalkLine (g, {tip.x - 3.5f, cy - 1.5f}, tip, arrow, 1.4f, s + 50u);
    chalk::chalkLine (g, tip, {tip.x + 3.5f, cy - 1.5f}, arrow, 1.4f, s + 54u);
}

juce::Font VellumbrixLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return Theme::hand (15.0f);
}

juce::Font VellumbrixLookAndFeel::getLabelFont (juce::Label&)
{
    return Theme::mono (12.0f);
}

void VellumbrixLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPosProportional, float rotaryStartAngle,
                                              float rotaryEndAngle, juce::Slider& slider)
{
    const juce::Rectangle<float> b (static_cast<float> (x + 3), static_cast<float> (y + 3),
                                    static_cast<float> (juce::jmax (0, width - 6)),
                                    static_cast<float> (juce::jmax (0, height - 6)));
    const float radius = 0.5f * juce::jmin (b.getWidth(), b.getHeight());
    const auto centre = b.getCentre();
    const float a0 = rotaryStartAngle;
    const float a1 = rotaryEndAngle;
    // Maps the proportional position linearly onto the angle range. With a start of 1.2 pi and an
    // end of 2.8 pi, position 0.5 gives 2 pi, so the pointer stands straight up.
    const float av = a0 + sliderPosProportional * (a1 - a0);
    const bool enabled = slider.isEnabled();

    // A fill of fully transparent black counts as unset and gives way to the accent.
    auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    if (fill.getARGB() == 0)
        fill = Theme::accent;
    if (!enabled)
        fill = scaled (fill, 0.35f);

    const Seed s = seedStep * seedOf (slider.getName());
    // At the start position the arc has no length, so it is skipped instead of stroking an empty
    // path.
    const bool hasValueArc = std::abs (av - a0) >= 0.0001f;

    // Builds an arc from the start angle to the given one, using the same clockwise-from-top
    // angles as direction.
    auto arc = [&] (float arcRadius, float to)
    {
        juce::Path path;
        path.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, a0, to, true);
        return path;
    };

    // Knobs whose shorter side is under 50 pixels, since (50 - 6) / 2 is 22, get a compact form
    // without glow or number. The body shrinks to 0.68 of the radius to leave room for the track
    // at 0.92. The track goes first so the value arc covers it.
    if (radius < 22.0f)
    {
        const float r = 0.68f * radius;
        const float rt = 0.92f * radius;

        if (std::abs (a1 - a0) >= 0.0001f)
            chalk::chalkStrokePath (g, arc (rt, a1), scaled (Theme::gridStrong, enabled ? 0.9f : 0.45f), 1.2f,
                                    s + 17u);

        if (hasValueArc)
            chalk::chalkStrokePath (g, arc (rt, av), atByte (fill, 0xE6), 2.0f, s + 20u);

        chalk::chalkStrokePath (g, chalk::wobbleCirclePath (centre, r, s + 24u, 0.9f), fill, 1.6f, s + 29u);
        chalk::chalkLine (g, centre + direction (av) * (0.15f * r), centre + direction (av) * (0.85f * r),
                          fill, 1.8f, s + 28u);
        return;
    }

    // The glow fades to nothing at 1.1 times the radius, exactly the edge of the ellipse filled
    // below, so no rim shows. It is painted first to stay beneath the strokes.
    juce::ColourGradient glow (atByte (fill, enabled ? 0x1F : 0x0B), centre.x, centre.y,
                               fill.withAlpha (0.0f), centre.x + 1.1f * radius, centre.y, true);
    g.setGradientFill (glow);
    g.fillEllipse (juce::Rectangle<float> (2.2f * radius, 2.2f * radius).withCentre (centre));

    chalk::chalkStrokePath (g, chalk::wobbleCirclePath (centre, 0.86f * radius, s + 17u, 1.6f), fill, 2.0f,
                            s + 22u, chalk::Halo::Soft);

    if (hasValueArc)
        chalk::chalkStrokePath (g, arc (0.99f * radius, av), atByte (fill, 0xD9), 2.2f, s + 24u);

    chalk::chalkLine (g, centre + direction (av) * (0.14f * radius),
                      centre + direction (av) * (0.8f * radius), fill, 2.4f, s + 28u);

    g.setColour (atByte (fill, 0xE6));
    g.fillEllipse (juce::Rectangle<float> (4.5f, 4.5f).withCentre (centre));

    // The number needs a radius above about 22.6, so a knob just past the compact limit still
    // shows none.
    const float q = 0.62f * radius;
    if (q > 14.0f)
    {
        // The raw value is formatted here, so no suffix from the slider appears. Without decimals
        // it is rounded to an integer. The text is then cut, not rounded, to five characters:
        // 12.345 at three decimals shows as 12.34.
        const int decimals = slider.getNumDecimalPlacesToDisplay();
        auto text = decimals > 0 ? juce::String (slider.getValue(), decimals)
                                 : juce::String (juce::roundToInt (slider.getValue()));
        text = text.substring (0, 5);

        g.setColour (atByte (fill, 0xEB));
        g.setFont (Theme::hand (0.58f * q));
        g.drawText (
            text,
            juce::Rectangle<float> (1.7f * q, 0.8f * q).withCentre ({centre.x, centre.y + 0.44f * radius}),
            juce::Justification::centred, true);
    }
}

juce::Font VellumbrixLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return Theme::mono (13.0f);
}

juce::TextLayout VellumbrixLookAndFeel::layoutTooltipText (const juce::String& text) const
{
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centredLeft);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.append (text, Theme::hand (13.0f), Theme::textHi);

    juce::TextLayout layout;
    // 260 is the upper limit for a line; balancing the lines can make the layout narrower, so
    // callers must read the width from the result.
    layout.createLayoutWithBalancedLineLengths (attributed, 260.0f);
    return layout;
}

juce::Rectangle<int> VellumbrixLookAndFeel::getTooltipBounds (const juce::String& tipText,
                                                              juce::Point<int> screenPos,
                                                              juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText (tipText);
    // The extra 20 and 14 are twice the 10 and 7 pixel offsets at which drawTooltip places the
    // text; change them together.
    const auto w = static_cast<int> (layout.getWidth() + 20.0f);
    const auto h = static_cast<int> (layout.getHeight() + 14.0f);

    // Open away from the nearer edges so the tip never covers the pointer.
    const int x =
        screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - w - 12 : screenPos.x + 18;
    // In a parent 800 high starting at 0, a pointer at y 700 puts a 40-pixel tip at 654, above it,
    // and a pointer at y 100 puts it at 114. A pointer exactly on the middle opens downwards.
    const int y =
        screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - h - 6 : screenPos.y + 14;

    // Moves the tip back inside the parent area, and shrinks it if it is larger than that area.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void VellumbrixLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<float> card (1.0f, 1.0f, static_cast<float> (juce::jmax (0, width - 2)),
                                       static_cast<float> (juce::jmax (0, height - 2)));
    g.setColour (atByte (Theme::panel, 0xF7));
    g.fillRoundedRectangle (card, 5.0f);

    const Seed s = seedStep * seedOf (text);
    chalk::chalkStrokePath (g, chalk::wobbleRoundedRect (card, s + 61u, 0.8f, 5.0f),
                            atByte (Theme::accent, 0x8C), 1.2f, s + 66u);

    // The layout is built again from the text because nothing is kept from getTooltipBounds; the
    // same text gives the same line breaks.
    layoutTooltipText (text).draw (g, juce::Rectangle<float> (10.0f, 7.0f, static_cast<float> (width - 20),
                                                              static_cast<float> (height - 14)));
}
} // namespace vellumbrix::ui
