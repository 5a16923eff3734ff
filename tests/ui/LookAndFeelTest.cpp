/*
 * Calls the look and feel's drawing and measuring methods directly, off screen, and checks the
 * result in two ways. Images are compared pixel by pixel or sampled at chosen points, and a
 * recording context lists each fill with its colour and bounds and counts the glyphs. Chalk lines
 * consist of many short dashes of varying opacity, so tests tell the parts of a drawing apart by
 * colour and position rather than by exact shape. Comparing two images works only because the
 * dashes come from a seed, which makes equal input draw equal pixels.
 */
#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"
#include "ui/look/VellumbrixLookAndFeel.h"

#include "UiTestHelpers.h"

#include <gtest/gtest.h>

namespace Theme = vellumbrix::ui::Theme;
namespace chalk = vellumbrix::ui::chalk;
using vellumbrix::ui::VellumbrixLookAndFeel;
using vellumbrix::ui::test::countVisiblePixels;
using vellumbrix::ui::test::RecordingContext;
using vellumbrix::ui::test::render;
using vellumbrix::ui::test::samePixels;

namespace
{
class LookAndFeelTest : public ::testing::Test
{
protected:
    // What one drawing left behind: its pixels, its fills in the order they were made, and the
    // number of glyphs. Text is counted in glyphs and does not appear among the fills.
    struct Recorded
    {
        juce::Image image;
        std::vector<RecordingContext::Fill> fills;
        int glyphs = 0;
    };

    Recorded record (int w, int h, const std::function<void (juce::Graphics&)>& draw)
    {
        // juce::Image is a reference-counted handle, so the context draws into the same pixels
        // that result.image returns.
        Recorded result{vellumbrix::ui::test::blankImage (w, h), {}, 0};
        RecordingContext context (result.image);
        {
            juce::Graphics g (context);
            draw (g);
        }
        result.fills = context.fills;
        result.glyphs = context.glyphs;
        return result;
    }

    juce::Image paint (juce::Component& c)
    {
        c.setLookAndFeel (&lnf);
        return render (c.getWidth(), c.getHeight(),
                       [&] (juce::Graphics& g) { c.paintEntireComponent (g, false); });
    }

    // The picture reaches two pixels past the right and bottom of the area, so ink that spills
    // over those edges takes part in the comparisons.
    juce::Image drawItem (const juce::PopupMenu::Item& item, juce::Rectangle<int> area, bool highlighted)
    {
        return render (area.getRight() + 2, area.getBottom() + 2,
                       [&] (juce::Graphics& g)
                       { lnf.drawPopupMenuItemWithOptions (g, area, highlighted, item, options); });
    }

    // Declared ahead of lnf, so it is built before it and destroyed after it.
    Theme::ScopedTypefaceCache typefaces;
    VellumbrixLookAndFeel lnf;
    juce::PopupMenu::Options options;
};

// Chalk shading varies the alpha from dash to dash; with alpha forced to 255 a dash can be
// compared with the opaque theme colour it was drawn in.
juce::Colour rgbOf (juce::Colour c)
{
    return c.withAlpha (static_cast<juce::uint8> (255));
}

// Red has to be more than twice green and twice blue, which leaves out greys and whites: (200, 90,
// 90) counts, (200, 110, 90) does not. Very faint pixels are skipped.
int redPixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (p.getAlpha() > 60 && p.getRed() > 2 * p.getGreen() && p.getRed() > 2 * p.getBlue())
                ++count;
        }
    return count;
}
} // namespace

TEST_F (LookAndFeelTest, ColourTableAndFonts)
{
    struct Case
    {
        int id;
        juce::Colour colour;
    };

    // Each element spells out Case because a braced list in a range-for needs one type it can be
    // deduced from. The transparent Colour() means the slider's text box has no visible outline.
    for (auto [id, colour] : {
             Case{juce::ResizableWindow::backgroundColourId, Theme::frame},
             Case{juce::PopupMenu::backgroundColourId, Theme::panel},
             Case{juce::PopupMenu::textColourId, Theme::textHi},
             Case{juce::PopupMenu::highlightedBackgroundColourId,
                  Theme::accent.withAlpha ((juce::uint8)0x2E)},
             Case{juce::PopupMenu::highlightedTextColourId, Theme::accent},
             Case{juce::ComboBox::backgroundColourId, Theme::panel},
             Case{juce::ComboBox::textColourId, Theme::textHi},
             Case{juce::ComboBox::outlineColourId, Theme::gridStrong},
             Case{juce::ComboBox::arrowColourId, Theme::textMid},
             Case{juce::Slider::textBoxTextColourId, Theme::textHi},
             Case{juce::Slider::textBoxOutlineColourId, juce::Colour()},
             Case{juce::Label::textColourId, Theme::textMid},
             Case{juce::TextButton::buttonColourId, Theme::panel},
             Case{juce::TextButton::buttonOnColourId, Theme::accent.withAlpha ((juce::uint8)0x33)},
             Case{juce::TextButton::textColourOnId, Theme::accent},
             Case{juce::TextButton::textColourOffId, Theme::textMid},
         })
        EXPECT_EQ (lnf.findColour (id), colour) << std::hex << id;

    juce::TextButton button ("x");
    juce::ComboBox box;
    juce::Label label;
    juce::Slider slider;
    struct FontCase
    {
        juce::Font font;
        const char* family;
        float height;
    };
    // The two button rows differ only in the height passed in, 12 and 40, and expect the same
    // 16.5: the font does not follow the button.
    for (const auto& [font, family, height] : {
             FontCase{lnf.getTextButtonFont (button, 12), "Kalam", 16.5f},
             FontCase{lnf.getTextButtonFont (button, 40), "Kalam", 16.5f},
             FontCase{lnf.getPopupMenuFont(), "Kalam", 17.0f},
             FontCase{lnf.getComboBoxFont (box), "Kalam", 17.0f},
             FontCase{lnf.getLabelFont (label), "JetBrains Mono", 13.8f},
             FontCase{lnf.getSliderPopupFont (slider), "JetBrains Mono", 14.95f},
         })
    {
        // Asks for the typeface actually resolved, so a silent fallback to a system font fails by
        // name.
        EXPECT_EQ (font.getTypefacePtr()->getName(), family);
        EXPECT_FLOAT_EQ (font.getHeight(), height);
    }
}

TEST_F (LookAndFeelTest, ButtonStates)
{
    juce::TextButton button ("Bypass");
    button.setName ("bypassButton");
    button.setSize (90, 30);
    // The button is a local and goes before the fixture's lnf does, as JUCE requires of a
    // component that points to a look and feel.
    button.setLookAndFeel (&lnf);

    auto background = [&] (bool highlighted, bool down)
    {
        return record (90, 30,
                       [&] (juce::Graphics& g)
                       { lnf.drawButtonBackground (g, button, juce::Colours::red, highlighted, down); });
    };

    // Off: a textLo outline only; hovering changes nothing; the background colour is not used.
    const auto off = background (false, false);
    for (const auto& f : off.fills)
        EXPECT_EQ (rgbOf (f.fill.colour), Theme::textLo);
    EXPECT_TRUE (samePixels (off.image, background (true, false).image));
    // The red passed in as background colour would show up here if the drawing used it.
    EXPECT_EQ (redPixels (off.image), 0);

    // Disabled and on: accent fill at 0.14 x 0.4, accent outline at alpha 102 (before the dash shading).
    button.setToggleState (true, juce::dontSendNotification);
    button.setEnabled (false);
    const auto disabledOn = background (false, false);
    ASSERT_FALSE (disabledOn.fills.empty());
    EXPECT_EQ (disabledOn.fills.front().fill.colour, Theme::accent.withAlpha (0.056f));
    // 0.14 x 0.4 = 0.056, and 0.056 x 255 = 14.28, stored as 14.
    EXPECT_EQ (disabledOn.fills.front().fill.colour.getAlpha(), 14);
    int outlineMax = 0;
    // Fill 0 is the button's ground; the rest are the dashes of the outline.
    for (size_t i = 1; i < disabledOn.fills.size(); ++i)
    {
        EXPECT_EQ (rgbOf (disabledOn.fills[i].fill.colour), Theme::accent);
        outlineMax = juce::jmax (outlineMax, (int)disabledOn.fills[i].fill.colour.getAlpha());
    }
    // 0.4 x 255 = 102 is the ceiling, as shading only lowers a dash's alpha. The strongest dash
    // must still come close to it, which rules out an outline dimmed twice.
    EXPECT_LE (outlineMax, 102);
    EXPECT_GE (outlineMax, 90);

    // Pressed: the same drawing plus a faint white veil.
    button.setEnabled (true);
    const auto up = background (false, false);
    const auto down = background (false, true);
    // Pressing adds exactly one fill, and it comes last, over everything else; 0x0D is about 5 %
    // white.
    ASSERT_EQ (down.fills.size(), up.fills.size() + 1);
    EXPECT_EQ (down.fills.back().fill.colour, juce::Colours::white.withAlpha ((juce::uint8)0x0D));

    // The seed comes from the text and the name: a different name draws a different outline.
    juce::TextButton other ("Bypass");
    // Text, size and state equal those of the first button, so only the name can account for a
    // different picture.
    other.setName ("otherButton");
    other.setSize (90, 30);
    EXPECT_FALSE (samePixels (
        off.image,
        record (90, 30, [&] (juce::Graphics& g) { lnf.drawButtonBackground (g, other, {}, false, false); })
            .image));
}

TEST_F (LookAndFeelTest, PopupBackgroundDustFollowsTheArea)
{
    struct Case
    {
        int w, h, specks;
    };

    // The counts fit one speck per 900 square pixels, kept between 18 and 70: 300 x 100 gives 33,
    // 180 x 90 gives 18, 200 x 60 would give 13 and is raised to 18, 300 x 300 would give 100 and
    // is cut to 70.
    for (auto [w, h, specks] : {Case{200, 60, 18}, Case{300, 300, 70}, Case{300, 100, 33}, Case{180, 90, 18}})
    {
        // Copies: lambdas may not capture structured bindings before C++20.
        const auto drawn = record (w, h,
                                   [&, width = w, height = h] (juce::Graphics& g)
                                   { lnf.drawPopupMenuBackgroundWithOptions (g, width, height, options); });
        int dust = 0, border = 0;
        for (const auto& f : drawn.fills)
        {
            // Specks and border are told apart by colour alone; fills in other colours, such as
            // the ground, are not counted.
            if (rgbOf (f.fill.colour) == Theme::textHi)
            {
                ++dust;
                EXPECT_GE (f.fill.colour.getAlpha(), 8);
                EXPECT_LE (f.fill.colour.getAlpha(), 21);
            }
            else if (rgbOf (f.fill.colour) == Theme::accent)
                ++border;
        }
        EXPECT_EQ (dust, specks) << w << "x" << h;
        EXPECT_GT (border, 0);
        // The middle has to be fully opaque, or whatever lies behind the menu would show through.
        EXPECT_EQ (drawn.image.getPixelAt (w / 2, h / 2).getAlpha(), 255);
    }
}

TEST_F (LookAndFeelTest, MenuItemSizes)
{
    int w = 0, h = 0;
    // For a separator both the text and the standard height of 30 are ignored.
    lnf.getIdealPopupMenuItemSizeWithOptions ("anything", true, 30, w, h, options);
    EXPECT_EQ (w, 40);
    EXPECT_EQ (h, 9);

    const auto textWidth =
        static_cast<int> (std::ceil (Theme::hand (15.0f).getStringWidthFloat ("Reset band")));
    struct Case
    {
        int standard, height;
    };
    // A standard height of zero or less means none was given and yields 26; any other is used but
    // never below 24, so 20 becomes 24 and 30 stays.
    for (auto [standard, height] : {Case{0, 26}, Case{-3, 26}, Case{30, 30}, Case{20, 24}})
    {
        lnf.getIdealPopupMenuItemSizeWithOptions ("Reset band", false, standard, w, h, options);
        EXPECT_EQ (h, height) << standard;
        // The room beside the text grows with the row: a row 26 high adds 52 to the text width,
        // one of 30 adds 60.
        EXPECT_EQ (w, textWidth + 2 * height) << standard;
    }
}

TEST_F (LookAndFeelTest, SeparatorIsOneChalkLineWithAMarginOfAFifth)
{
    juce::PopupMenu::Item separator;
    separator.isSeparator = true;

    struct Case
    {
        int width, margin;
    };
    // The margin is a fifth of the width in whole pixels, at most 10: 40 gives 8, 200 would give
    // 40 and is held at 10, 3 gives 0.
    for (auto [width, margin] : {Case{40, 8}, Case{200, 10}, Case{3, 0}})
    {
        // Placed away from the origin, so a drawing that forgot the area's own position would not
        // match.
        const juce::Rectangle<int> area (4, 30, width, 9);
        const auto drawn = drawItem (separator, area, false);
        const auto expected = render (
            area.getRight() + 2, area.getBottom() + 2,
            [left = margin, right = width - margin] (juce::Graphics& g)
            {
                // Half of the height 9 is 4 in whole pixels, and 0.5 more puts the line on the
                // centre of that pixel row, at 34.5.
                const float y = 30.0f + 4.0f + 0.5f;
                // The seed takes in the row's top, 30, so one separator looks the same at each
                // repaint while others lower down differ. The unsigned product wraps, and the same
                // 32-bit wrap is needed on both sides for equal pixels.
                chalk::chalkLine (g, {4.0f + (float)left, y}, {4.0f + (float)right, y},
                                  Theme::textLo.withAlpha ((juce::uint8)0x8C), 1.0f, 0x9E3779B1u * 30u + 71u);
            });
        EXPECT_TRUE (samePixels (drawn, expected)) << width;
    }
}

TEST_F (LookAndFeelTest, MenuItemStates)
{
    const juce::Rectangle<int> area (0, 0, 220, 26);

    juce::PopupMenu::Item plain ("Low Shelf");
    plain.itemID = 1;

    // Highlighting shows only on enabled items.
    EXPECT_FALSE (samePixels (drawItem (plain, area, false), drawItem (plain, area, true)));
    auto disabled = plain;
    disabled.isEnabled = false;
    EXPECT_TRUE (samePixels (drawItem (disabled, area, false), drawItem (disabled, area, true)));

    // A disabled item keeps its own colour.
    auto coloured = disabled;
    coloured.colour = juce::Colours::red;
    EXPECT_GT (redPixels (drawItem (coloured, area, false)), 20);
    // The same row without its own colour shows no red, so the pixels counted above can only come
    // from that colour.
    EXPECT_EQ (redPixels (drawItem (disabled, area, false)), 0);

    // A ticked item shows a tick, unless it has an image: then the image and no tick.
    auto ticked = plain;
    ticked.isTicked = true;
    EXPECT_FALSE (samePixels (drawItem (ticked, area, false), drawItem (plain, area, false)));

    // At 40 x 40 the square is taller than the row of 26, so it must be scaled down to fit.
    auto square = std::make_unique<juce::DrawableRectangle>();
    square->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 40.0f, 40.0f)));
    square->setFill (juce::Colours::red);
    auto withImage = plain;
    // An item owns its drawable, so each one is given a copy.
    withImage.image = square->createCopy();
    auto tickedWithImage = plain;
    tickedWithImage.image = square->createCopy();
    tickedWithImage.isTicked = true;
    const auto imageDrawn = drawItem (withImage, area, false);
    EXPECT_TRUE (samePixels (imageDrawn, drawItem (tickedWithImage, area, false)));
    // Scaled down into the icon cell (20 px wide at most), never beyond it.
    EXPECT_GT (redPixels (imageDrawn), 200);
    // The picture is 222 wide, so this strip runs from x = 26 to its right edge and covers the
    // place where the text goes.
    EXPECT_EQ (redPixels (imageDrawn.getClippedImage ({26, 0, 196, 28})), 0);
}

TEST_F (LookAndFeelTest, ArrowAndShortcutStillDrawWhenTheTextHasNoRoom)
{
    juce::PopupMenu sub;
    sub.addItem (1, "inner");
    juce::PopupMenu::Item item ("A long item text that cannot fit");
    item.itemID = 0;
    // The item owns its sub-menu, hence a copy on the heap.
    item.subMenu = std::make_unique<juce::PopupMenu> (sub);
    item.shortcutKeyDescription = "Ctrl+Z";

    const juce::Rectangle<int> area (0, 0, 60, 26);
    const auto drawn = record (62, 28,
                               [&] (juce::Graphics& g)
                               { lnf.drawPopupMenuItemWithOptions (g, area, false, item, options); });

    // The arrow strokes sit at the right end of the row.
    int arrowDashes = 0;
    // Since text is not recorded as a fill, whatever lies beyond x = 40 in this row of 60 belongs
    // to the arrow.
    for (const auto& f : drawn.fills)
        if (f.bounds.getX() > 40.0f)
            ++arrowDashes;
    EXPECT_GT (arrowDashes, 0);
    EXPECT_GT (drawn.glyphs, 0); // the shortcut

    // A sub-menu that holds only separators gets no arrow when the item has an ID.
    juce::PopupMenu onlySeparators;
    // JUCE leaves separators out when it counts a menu's items, so this menu counts as empty. The
    // item's ID matters too: the item above has ID 0 and exists only to open its sub-menu.
    onlySeparators.addSeparator();
    juce::PopupMenu::Item noArrow ("Item");
    noArrow.itemID = 5;
    noArrow.subMenu = std::make_unique<juce::PopupMenu> (onlySeparators);
    juce::PopupMenu::Item plain ("Item");
    plain.itemID = 5;
    EXPECT_TRUE (
        samePixels (drawItem (noArrow, {0, 0, 200, 26}, false), drawItem (plain, {0, 0, 200, 26}, false)));
}

TEST_F (LookAndFeelTest, SectionHeaderDrawsTextAndUnderline)
{
    const auto drawn =
        record (200, 30,
                [&] (juce::Graphics& g) {
                    lnf.drawPopupMenuSectionHeaderWithOptions (g, {0, 0, 200, 30}, "Recipes", options);
                });
    // One glyph for each letter of "Recipes".
    EXPECT_EQ (drawn.glyphs, 7);
    ASSERT_FALSE (drawn.fills.empty());
    for (const auto& f : drawn.fills)
    {
        // All fills belong to the underline: it lies 3 pixels above the bottom edge and stays 10
        // clear of either side, with a little tolerance for float rounding.
        EXPECT_EQ (rgbOf (f.fill.colour), Theme::accent);
        EXPECT_NEAR (f.bounds.getCentreY(), 27.0f, 0.01f);
        EXPECT_GE (f.bounds.getX(), 10.0f - 1.0e-3f);
        EXPECT_LE (f.bounds.getRight(), 190.0f + 1.0e-3f);
    }
}

TEST_F (LookAndFeelTest, ComboBoxEnabledAndDisabled)
{
    juce::ComboBox box ("typeBox");
    box.addItem ("Bell", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setSize (120, 28);

    auto draw = [&]
    {
        return record (120, 28,
                       [&] (juce::Graphics& g) { lnf.drawComboBox (g, 120, 28, false, 90, 0, 30, 28, box); });
    };
    const auto enabled = draw();
    box.setEnabled (false);
    const auto disabled = draw();

    // A point inside the box, left of the arrow. The selected text is drawn by the box's label and
    // not by this call, so the plain ground is found here.
    EXPECT_EQ (enabled.image.getPixelAt (30, 14).getARGB(), Theme::panel.getARGB());
    // 0.4 x 255 = 102: a disabled box is drawn at 40 %.
    EXPECT_EQ (disabled.image.getPixelAt (30, 14).getAlpha(), 102);

    // The arrow: two strokes meeting at (width - 12, middle + 2.5).
    int arrowDashes = 0;
    for (const auto& f : enabled.fills)
        if (rgbOf (f.fill.colour) == Theme::textMid)
        {
            ++arrowDashes;
            // 108 is the width of 120 less 12. Each stroke reaches 3.5 to its side, and the extra
            // 1 allows for the thickness of the line.
            EXPECT_GE (f.bounds.getX(), 108.0f - 3.5f - 1.0f);
            EXPECT_LE (f.bounds.getRight(), 108.0f + 3.5f + 1.0f);
        }
    EXPECT_GE (arrowDashes, 2);
}

TEST_F (LookAndFeelTest, RotaryStylesValueArcAndValueText)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setName ("gainKnob");
    // The step of 0.1 gives the value text one decimal, which the cut to five characters further
    // down relies on.
    knob.setRange (0.0, 10000.0, 0.1);
    // Transparent black selects the accent (the framework's own default fill is a colour).
    knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour());
    // Angles in radians, equal on both sides of the top, so a proportion of 0.5 points straight
    // up.
    const float a0 = -2.4f, a1 = 2.4f;

    // Dashes drawn on the value-arc radius in the fill colour (the small track arc is gridStrong).
    auto drawKnob = [&] (int size, float proportion)
    {
        return record (size, size,
                       [&] (juce::Graphics& g)
                       { lnf.drawRotarySlider (g, 0, 0, size, size, proportion, a0, a1, knob); });
    };
    // Counts solid accent dashes whose centre lies in a ring around the knob's middle. Gradients
    // are left out because the glow of a large knob is one.
    auto dashesNear =
        [] (const std::vector<RecordingContext::Fill>& fills, juce::Point<float> centre, float from, float to)
    {
        int n = 0;
        for (const auto& f : fills)
        {
            const float d = f.bounds.getCentre().getDistanceFrom (centre);
            if (rgbOf (f.fill.colour) == Theme::accent && !f.fill.isGradient() && d > from && d < to)
                ++n;
        }
        return n;
    };
    auto hasGlow = [] (const std::vector<RecordingContext::Fill>& fills)
    {
        for (const auto& f : fills)
            if (f.fill.isGradient())
                return true;
        return false;
    };

    // Small (R 20): value arc at 0.92 R, body at 0.68 R.
    EXPECT_EQ (dashesNear (drawKnob (46, 0.0f).fills, {23.0f, 23.0f}, 16.5f, 20.0f), 0);
    // R is half the size less 3, so 46 gives 20. The value arc then lies at 18.4, inside the ring
    // from 16.5 to 20, and the body at 13.6, outside it.
    EXPECT_GT (dashesNear (drawKnob (46, 0.5f).fills, {23.0f, 23.0f}, 16.5f, 20.0f), 10);
    EXPECT_FALSE (hasGlow (drawKnob (46, 0.5f).fills));

    // Large from R = 22 exactly: glow, no track, value arc at 0.99 R.
    EXPECT_TRUE (hasGlow (drawKnob (50, 0.5f).fills));
    // Size 49 gives R 21.5, just under the limit of 22 that size 50 meets.
    EXPECT_FALSE (hasGlow (drawKnob (49, 0.5f).fills));
    EXPECT_EQ (dashesNear (drawKnob (86, 0.0f).fills, {43.0f, 43.0f}, 37.0f, 42.0f), 0);
    // Size 86 gives R 40 and puts the arc at 39.6.
    EXPECT_GT (dashesNear (drawKnob (86, 0.5f).fills, {43.0f, 43.0f}, 37.0f, 42.0f), 10);

    // Value text only when 0.62 R > 14 (R above 22.58), cut to five characters.
    knob.setValue (1234.5, juce::dontSendNotification);
    // 0.62 x 22.5 = 13.95 misses the limit of 14, while 0.62 x 23 = 14.26 passes it.
    EXPECT_EQ (drawKnob (51, 0.5f).glyphs, 0); // R 22.5
    EXPECT_EQ (drawKnob (52, 0.5f).glyphs, 5); // R 23: "1234."
    // More room does not lengthen the text: the cut to five characters holds at any size.
    EXPECT_EQ (drawKnob (300, 0.5f).glyphs, 5);

    // Disabled: body and pointer in the fill colour at 35 % (the value arc keeps its own alpha byte).
    knob.setEnabled (false);
    int faint = 0;
    for (const auto& f : drawKnob (46, 0.5f).fills)
        if (rgbOf (f.fill.colour) == Theme::accent &&
            f.bounds.getCentre().getDistanceFrom ({23.0f, 23.0f}) < 15.0f)
        {
            // 0.35 x 255 = 89.25, stored as 89. The radius of 15 takes in the body at 13.6 and
            // leaves out the value arc at 18.4.
            EXPECT_LE (f.fill.colour.getAlpha(), 89);
            ++faint;
        }
    // Without a count, the loop would also pass if nothing had been drawn there.
    EXPECT_GT (faint, 10);

    // A custom fill colour replaces the accent.
    knob.setEnabled (true);
    knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    EXPECT_GT (redPixels (drawKnob (46, 0.5f).image), 30);
}

TEST_F (LookAndFeelTest, TooltipPlacement)
{
    const juce::Rectangle<int> area (0, 0, 1000, 800);
    const auto layout = lnf.layoutTooltipText ("Drag to move the band");
    // The expected size comes from the same layout that the placement uses, so the test does not
    // depend on font metrics: 20 is added to the width, 14 to the height, and fractions are cut
    // off.
    const int w = static_cast<int> (layout.getWidth() + 20.0f);
    const int h = static_cast<int> (layout.getHeight() + 14.0f);
    EXPECT_LE (layout.getWidth(), 260.0f);

    // With the pointer in the left and upper half, the tip goes 18 to its right and 14 below it.
    EXPECT_EQ (lnf.getTooltipBounds ("Drag to move the band", {100, 100}, area),
               juce::Rectangle<int> (118, 114, w, h));
    // Past the centre (500, 400) on both axes, the tip changes sides: its right edge ends 12 left
    // of the pointer and its bottom edge 6 above it.
    EXPECT_EQ (lnf.getTooltipBounds ("Drag to move the band", {900, 700}, area),
               juce::Rectangle<int> (900 - w - 12, 700 - h - 6, w, h));
    // Exactly on the centre counts as the near side.
    EXPECT_EQ (lnf.getTooltipBounds ("Drag to move the band", {500, 400}, area),
               juce::Rectangle<int> (518, 414, w, h));
    // Pushed back inside the area.
    EXPECT_EQ (lnf.getTooltipBounds ("Drag to move the band", {995, 5}, {0, 0, 1000, 800}).getX(),
               995 - w - 12);
    // From x = 2 the tip would start at 20 and run past the edge at 120, so it is brought back to
    // end there.
    EXPECT_EQ (lnf.getTooltipBounds ("Drag to move the band", {2, 2}, {0, 0, 120, 800}).getRight(), 120);

    // Long text wraps at 260 px; a tip larger than the area shrinks to it.
    const juce::String longText (
        "Shift-drag for fine control, double-click to reset, right-click for the band menu "
        "with its recipes and the note snap");
    const auto wrapped = lnf.layoutTooltipText (longText);
    EXPECT_LE (wrapped.getWidth(), 260.0f);
    EXPECT_GT (wrapped.getNumLines(), 1);
    EXPECT_EQ (lnf.getTooltipBounds (longText, {10, 10}, {0, 0, 100, 30}),
               juce::Rectangle<int> (0, 0, 100, 30));
}

TEST_F (LookAndFeelTest, TooltipCard)
{
    const auto drawn =
        record (200, 40, [&] (juce::Graphics& g) { lnf.drawTooltip (g, "Output trim", 200, 40); });
    EXPECT_EQ (drawn.glyphs, 10); // spaces draw no glyph
    // 0xF7 is 247 of 255, so the card is very slightly see-through. The point lies near the top
    // edge, above the text.
    EXPECT_EQ (drawn.image.getPixelAt (100, 3).getAlpha(), 0xF7);
    // Drawing the same tip twice has to give the same pixels, or the chalk would flicker at each
    // repaint.
    EXPECT_TRUE (samePixels (
        drawn.image,
        record (200, 40, [&] (juce::Graphics& g) { lnf.drawTooltip (g, "Output trim", 200, 40); }).image));
}
