/*
 * Paints chalk strokes, buttons, knobs, selectors, a menu and tooltips into one image and saves it
 * as a PNG. Gallery::paint lays down the wooden board and the slate, then the section methods draw
 * on top at fixed positions. Widgets are real components painted through place without a window,
 * while the menu and tooltips come from direct calls to the look and feel. The test paints the
 * picture twice and compares the pixels before it writes the file, so nothing drawn here may
 * depend on time or on unseeded chance.
 */
#include "ui/canvas/FineDragSlider.h"
#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"
#include "ui/look/VellumbrixLookAndFeel.h"

#include "UiTestHelpers.h"

#include <gtest/gtest.h>

namespace Theme = vellumbrix::ui::Theme;
namespace chalk = vellumbrix::ui::chalk;
using vellumbrix::ui::VellumbrixLookAndFeel;

// Not a feature of the plug-in: a picture of every primitive and widget state for reviewers,
// written next to the build.
namespace
{
// The sections use absolute coordinates, so they don't follow a change of this size.
constexpr int galleryWidth = 1040;
constexpr int galleryHeight = 820;

class Gallery
{
public:
    // Keeps a reference only: the look and feel must outlive the gallery.
    explicit Gallery (VellumbrixLookAndFeel& l) : lnf (l) {}

    juce::Image paint()
    {
        auto image = vellumbrix::ui::test::blankImage (galleryWidth, galleryHeight);
        juce::Graphics g (image);

        const auto board = image.getBounds().toFloat();
        chalk::woodFill (g, board, 17u, false, Theme::wood, Theme::woodDark);
        // The slate leaves a 14 px rim of the wood visible on each side.
        const auto slate = board.reduced (14.0f);
        g.setColour (Theme::graphBg);
        g.fillRoundedRectangle (slate, 4.0f);
        chalk::chalkDust (g, slate.getCentre(), 480.0f, 900, Theme::textHi, 5u, 0.35f);

        primitives (g);
        buttons (g);
        knobsAndBoxes (g);
        menus (g);
        return image;
    }

private:
    // Draws a heading with a chalk line under it. The line is 120 px long whatever the width of
    // the text, and drops by half a pixel on the way.
    void title (juce::Graphics& g, const juce::String& text, float x, float y)
    {
        g.setColour (Theme::chalkYellow);
        g.setFont (Theme::hand (20.0f));
        g.drawText (text, juce::Rectangle<float> (x, y, 400.0f, 26.0f), juce::Justification::centredLeft);
        // Seeding from the text gives a heading the same stroke in each paint, which the
        // comparison of two paintings relies on, while different headings normally get different
        // strokes.
        chalk::chalkLine (g, {x, y + 26.0f}, {x + 120.0f, y + 26.5f}, Theme::chalkYellow.withAlpha (0.6f),
                          1.2f, static_cast<chalk::Seed> (text.hashCode()));
    }

    void caption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
    {
        g.setColour (Theme::textLo);
        g.setFont (Theme::mono (10.0f));
        g.drawText (text, area, juce::Justification::centredTop);
    }

    void primitives (juce::Graphics& g)
    {
        title (g, "Chalk primitives", 34.0f, 24.0f);
        const float y = 70.0f;

        chalk::chalkStrokePath (g, chalk::wobbleRoundedRect ({40.0f, y, 120.0f, 70.0f}, 11u, 1.2f, 8.0f),
                                Theme::textHi, 1.6f, 12u);
        caption (g, "wobbleRoundedRect", {40.0f, y + 80.0f, 120.0f, 14.0f});

        chalk::chalkStrokePath (g, chalk::wobbleCirclePath ({225.0f, y + 35.0f}, 32.0f, 21u, 1.6f),
                                Theme::forBand (1), 2.0f, 22u, chalk::Halo::Soft);
        caption (g, "wobbleCircle + halo", {165.0f, y + 80.0f, 120.0f, 14.0f});

        juce::Path curve;
        // 61 points, 4 px apart, run from x = 290 to x = 530.
        for (int i = 0; i <= 60; ++i)
        {
            const float x = 290.0f + 4.0f * static_cast<float> (i);
            // A bell on top of a slow wave. The bell is subtracted because y grows downwards. At i
            // = 30 it has its full 26 px and sin (6.3) is close to 0, so v is about 70 + 35 - 26 =
            // 79.
            const float v =
                y + 35.0f -
                26.0f * std::exp (-0.5f * std::pow ((static_cast<float> (i) - 30.0f) / 9.0f, 2.0f)) +
                8.0f * std::sin (static_cast<float> (i) * 0.21f);
            i == 0 ? curve.startNewSubPath (x, v) : curve.lineTo (x, v);
        }
        chalk::chalkStrokePath (g, curve, Theme::curve, 2.2f, 31u, chalk::Halo::Soft);
        caption (g, "chalkStrokePath (soft)", {300.0f, y + 80.0f, 220.0f, 14.0f});

        // The same kind of stroke without a halo argument, for comparison with the soft ones
        // above.
        juce::Path thin;
        thin.startNewSubPath (300.0f, y + 100.0f);
        thin.lineTo (520.0f, y + 100.0f);
        chalk::chalkStrokePath (g, thin, Theme::textMid, 1.2f, 41u);
        caption (g, "chalkStrokePath (none)", {300.0f, y + 104.0f, 220.0f, 14.0f});

        // Two clouds share a centre: the small yellow one goes on second, so it lies over the wide
        // pale one.
        chalk::chalkDust (g, {600.0f, y + 35.0f}, 36.0f, 80, Theme::textHi, 51u, 1.0f);
        chalk::chalkDust (g, {600.0f, y + 35.0f}, 14.0f, 30, Theme::chalkYellow, 52u, 1.0f);
        caption (g, "chalkDust", {540.0f, y + 80.0f, 120.0f, 14.0f});

        chalk::woodFill (g, {670.0f, y + 10.0f, 200.0f, 50.0f}, 61u, false, Theme::wood, Theme::woodDark);
        caption (g, "woodFill", {670.0f, y + 80.0f, 200.0f, 14.0f});

        chalk::drawChalkStick (g, {920.0f, y + 10.0f}, Theme::textHi);
        chalk::chalkDust (g, {920.0f, y + 10.0f}, 8.0f, 20, Theme::textHi, 71u, 0.8f);
        caption (g, "drawChalkStick", {880.0f, y + 80.0f, 120.0f, 14.0f});
    }

    // Paints a component, children included, with its top left corner at (x, y) and a caption
    // below. The component needs its size before the call, since the caption is placed from it. It
    // keeps a pointer to the look and feel, which outlives it because the components here are
    // locals of the section methods.
    template <typename ComponentType>
    void place (juce::Graphics& g, ComponentType& c, int x, int y, const juce::String& label)
    {
        c.setLookAndFeel (&lnf);
        // Restores the origin on return, so one widget's offset doesn't shift the next.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (x, y);
        c.paintEntireComponent (g, false);
        // These are the component's own coordinates. The box reaches 20 px past both sides, which
        // keeps the caption centred and leaves room for labels wider than a small knob.
        caption (g, label,
                 {-20.0f, static_cast<float> (c.getHeight()) + 4.0f,
                  static_cast<float> (c.getWidth()) + 40.0f, 14.0f});
    }

    void buttons (juce::Graphics& g)
    {
        title (g, "Buttons", 34.0f, 190.0f);

        struct State
        {
            const char* text;
            bool on, enabled, down;
            const char* label;
        };
        // Each step is the button's 100 px plus a gap of 36, so the seven buttons run from x = 40
        // to x = 956 on the 1040 px board.
        int x = 40;
        for (const auto& s :
             {State{"Bypass", false, true, false, "off"}, State{"Delta", true, true, false, "on"},
              State{"Draw", false, true, true, "pressed"}, State{"Free", false, false, false, "disabled"},
              State{"Snap", true, false, false, "disabled, on"},
              State{"A \xe2\x86\x92 B", false, true, false, "\xe2\x86\x92 not in Kalam"},
              State{"\xe2\x86\xb6 Undo \xe2\x80\xba", false, true, false, "\xe2\x86\xb6 not in Kalam"}})
        {
            juce::TextButton button (juce::String::fromUTF8 (s.text));
            // Changes the component's name only; the button still shows the text given to its
            // constructor.
            button.setName (juce::String::fromUTF8 (s.label));
            button.setSize (100, 30);
            button.setClickingTogglesState (true);
            button.setToggleState (s.on, juce::dontSendNotification);
            button.setEnabled (s.enabled);
            // No mouse takes part, so the pressed state is set by hand.
            if (s.down)
                button.setState (juce::Button::buttonDown);
            place (g, button, x, 236, juce::String::fromUTF8 (s.label));
            x += 136;
        }
    }

    void knobsAndBoxes (juce::Graphics& g)
    {
        title (g, "Knobs and selectors", 34.0f, 300.0f);

        // One knob to draw; a colour left as {} is transparent black.
        struct Knob
        {
            int size;
            double value;
            bool enabled;
            const char* label;
            juce::Colour colour;
        };
        int x = 40;
        for (const auto& k :
             {Knob{44, 0.0, true, "small, min", {}}, Knob{44, 6.0, true, "small", {}},
              Knob{44, 12.0, true, "small, max", Theme::forBand (1)},
              Knob{44, 6.0, false, "small, disabled", {}}, Knob{90, 0.0, true, "large, min", {}},
              Knob{90, 4.5, true, "large", Theme::forBand (3)}, Knob{90, 12.0, true, "large, max", {}},
              Knob{90, 8.0, false, "large, disabled", {}}})
        {
            vellumbrix::ui::FineDragSlider knob (juce::Slider::RotaryHorizontalVerticalDrag,
                                                 juce::Slider::NoTextBox);
            knob.setName (k.label);
            // Values run from 0 to 12, so the rows show both ends of the range and points in
            // between.
            knob.setRange (0.0, 12.0, 0.1);
            knob.setValue (k.value, juce::dontSendNotification);
            knob.setEnabled (k.enabled);
            knob.setSize (k.size, k.size);
            // Transparent black selects the accent.
            knob.setColour (juce::Slider::rotarySliderFillColourId, k.colour);
            // Centres small knobs on the large ones: a 44 px knob starts at 346 + 23 = 369, and
            // its middle at 391 is also that of a 90 px knob at 346.
            place (g, knob, x, 346 + (90 - k.size) / 2, k.label);
            x += k.size + 36;
        }

        int bx = 40;
        // The first pass draws the enabled box showing Bell, the second the disabled one showing
        // 24 dB/oct.
        for (bool enabled : {true, false})
        {
            juce::ComboBox box (enabled ? "typeBox" : "slopeBox");
            // Ids start at 1 because JUCE keeps 0 for no selection.
            box.addItem ("Bell", 1);
            box.addItem ("24 dB/oct", 2);
            box.setSelectedId (enabled ? 1 : 2, juce::dontSendNotification);
            box.setEnabled (enabled);
            box.setSize (130, 28);
            place (g, box, bx, 470, enabled ? "combo box" : "combo box, disabled");
            bx += 170;
        }

        juce::Label label ("readout", Theme::fmtHz (1234.0f) + juce::String::fromUTF8 (" \xc2\xb7 ") +
                                          Theme::fmtDb (-2.5f, 1) + " " + Theme::noteName (450.0f));
        label.setSize (230, 24);
        place (g, label, 400, 472, "label (mono)");

        juce::Path hint;
        g.setColour (Theme::textMid);
        g.setFont (Theme::hand (15.0f));
        // The literal is split before Drag because a hex escape takes in every hex digit that
        // follows, and D is one.
        g.drawText (
            juce::String::fromUTF8 ("\xe2\x80\x9c"
                                    "Drag a node"
                                    "\xe2\x80\xa6\xe2\x80\x9d \xe2\x80\x94 12 dB \xe2\x80\xba \xe2\x88\x9e"),
            juce::Rectangle<float> (660.0f, 470.0f, 340.0f, 28.0f), juce::Justification::centredLeft);
    }

    // Draws a menu without opening one: the items are measured and stacked by hand, and the look
    // and feel is called for each part as a popup window would do.
    void menus (juce::Graphics& g)
    {
        title (g, "Menu and tooltip", 34.0f, 530.0f);

        const int menuW = 260;
        juce::PopupMenu::Options options;
        std::vector<juce::PopupMenu::Item> items;
        std::vector<int> heights;

        // Measures an item and stores both, so heights[i] always belongs to items[i]. The text is
        // read before the item is moved away. The ideal width is dropped because the menu has a
        // fixed one.
        auto add = [&] (juce::PopupMenu::Item item)
        {
            int w = 0, h = 0;
            lnf.getIdealPopupMenuItemSizeWithOptions (item.text, item.isSeparator, 0, w, h, options);
            heights.push_back (h);
            items.push_back (std::move (item));
        };

        juce::PopupMenu::Item plain ("Bell");
        plain.itemID = 1;
        add (std::move (plain));
        // Nothing in the item itself marks it as highlighted. The drawing loop highlights index 1,
        // so this has to stay the second item added.
        juce::PopupMenu::Item highlighted ("Low Shelf");
        highlighted.itemID = 2;
        add (std::move (highlighted));
        juce::PopupMenu::Item ticked ("Note snap");
        ticked.itemID = 3;
        ticked.isTicked = true;
        add (std::move (ticked));
        juce::PopupMenu::Item shortcut ("Undo");
        shortcut.itemID = 4;
        shortcut.shortcutKeyDescription = "Ctrl+Z";
        add (std::move (shortcut));
        juce::PopupMenu::Item separator;
        separator.isSeparator = true;
        add (std::move (separator));
        juce::PopupMenu::Item disabled ("Delete band");
        disabled.itemID = 5;
        disabled.isEnabled = false;
        add (std::move (disabled));
        juce::PopupMenu::Item coloured ("Band 3");
        coloured.itemID = 6;
        coloured.colour = Theme::forBand (2);
        add (std::move (coloured));
        juce::PopupMenu sub;
        sub.addItem (1, "Vocal presence");
        juce::PopupMenu::Item recipes ("Recipes");
        // An item owns its submenu, so it gets a copy, and sub can serve the narrow menu below as
        // well.
        recipes.subMenu = std::make_unique<juce::PopupMenu> (sub);
        add (std::move (recipes));

        const int headerH = 30;
        // The extra 8 px are 4 above the header and 4 below the last item.
        int menuH = headerH + 8;
        for (int h : heights)
            menuH += h;

        // setOrigin moves on from the current origin, so the shifts below add up: (40, 576), then
        // (340, 576), then (340, 646). The saved state undoes them all at the end.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (40, 576);
        lnf.drawPopupMenuBackgroundWithOptions (g, menuW, menuH, options);
        lnf.drawPopupMenuSectionHeaderWithOptions (g, {0, 4, menuW, headerH}, "Filter type", options);
        int y = 4 + headerH;
        for (size_t i = 0; i < items.size(); ++i)
        {
            lnf.drawPopupMenuItemWithOptions (g, {4, y, menuW - 8, heights[i]}, i == 1, items[i], options);
            y += heights[i];
        }

        // A second, narrow menu: the text has no room left, the arrow and the shortcut stay.
        g.setOrigin (menuW + 40, 0);
        juce::PopupMenu::Item tight ("Linear phase resolution");
        tight.subMenu = std::make_unique<juce::PopupMenu> (sub);
        tight.shortcutKeyDescription = "Alt+L";
        lnf.drawPopupMenuBackgroundWithOptions (g, 90, 40, options);
        lnf.drawPopupMenuItemWithOptions (g, {4, 7, 82, 26}, true, tight, options);

        const juce::String tip ("Shift-drag for fine control; double-click resets the band.");
        // Only the size is used; the tooltip is drawn at the current origin, not at the position
        // worked out here.
        const auto tipBounds = lnf.getTooltipBounds (tip, {0, 0}, {0, 0, 600, 400});
        // The narrow menu is 40 px high, which leaves 30 px above the tooltip.
        g.setOrigin (0, 70);
        lnf.drawTooltip (g, tip, tipBounds.getWidth(), tipBounds.getHeight());

        g.setOrigin (0, tipBounds.getHeight() + 20);
        lnf.drawTooltip (g, "Output trim",
                         lnf.getTooltipBounds ("Output trim", {}, {0, 0, 600, 400}).getWidth(),
                         lnf.getTooltipBounds ("Output trim", {}, {0, 0, 600, 400}).getHeight());
    }

    VellumbrixLookAndFeel& lnf;
};

// Picks the output folder: the environment variable if it is set and not empty, else the system's
// folder for temporary files. JUCE expects an absolute path in a File, so the variable should hold
// one.
juce::File artefactDirectory()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("VELLUMBRIX_ARTEFACT_DIR", {});
    return fromEnvironment.isNotEmpty() ? juce::File (fromEnvironment)
                                        : juce::File::getSpecialLocation (juce::File::tempDirectory);
}
} // namespace

TEST (Gallery, WritesEveryPrimitiveAndWidgetStateAsAPng)
{
    // Declared before the look and feel, so it is destroyed after it.
    Theme::ScopedTypefaceCache typefaces;
    VellumbrixLookAndFeel lnf;

    const auto picture = Gallery (lnf).paint();
    // A new gallery uses the same look and feel, so state that the first painting leaves in it
    // would show up here too.
    EXPECT_TRUE (vellumbrix::ui::test::samePixels (picture, Gallery (lnf).paint()))
        << "the gallery must be stable";

    const auto folder = artefactDirectory();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("look-gallery.png");
    // A FileOutputStream on an existing file writes at its end, so an older picture has to go
    // first or the new one would land behind it.
    file.deleteFile();
    {
        // The block closes the stream, which flushes its buffer, before the file is read back.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.writeImageToStream (picture, out));
    }

    // Reading back proves that the file decodes and has the right size; the pixels aren't compared
    // again.
    const auto back = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (back.isValid());
    EXPECT_EQ (back.getBounds(), picture.getBounds());
}
