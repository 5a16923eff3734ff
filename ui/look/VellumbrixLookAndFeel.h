/*
 * Replaces JUCE's V4 painting of common widgets through virtual overrides, which the framework
 * calls while it measures and paints them. Some overrides work in pairs, one reporting a size or
 * font and the other drawing with it, so both must change together. Widgets without an override
 * here keep the V4 drawing.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vellumbrix::ui
{
// Draws the framework's stock widgets as chalk on the board. Holds no data: every seed comes from the
// widget's own name or text, so a widget looks the same on every repaint.
class VellumbrixLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VellumbrixLookAndFeel();
    // JUCE expects that no component still uses this object when it is destroyed, so detach it
    // from them first.
    ~VellumbrixLookAndFeel() override;

    // Maps the framework's colour IDs to the theme (also done by the constructor).
    void applyThemeColours();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    // Seeded from width and height, as the framework passes no text here.
    void drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                             const juce::PopupMenu::Options& options) override;
    void drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                       bool isHighlighted, const juce::PopupMenu::Item& item,
                                       const juce::PopupMenu::Options& options) override;
    void drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName,
                                                const juce::PopupMenu::Options& options) override;
    juce::Font getPopupMenuFont() override;
    // idealWidth and idealHeight are outputs and are set on every path. A standardMenuItemHeight
    // of zero or less means the height comes from the font.
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                               int standardMenuItemHeight, int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options& options) override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Font getLabelFont (juce::Label& label) override;

    // The position is a proportion of the angle range, and the angles are radians clockwise from
    // the top.
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider& slider) override;
    juce::Font getSliderPopupFont (juce::Slider& slider) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

    // Not a framework override: getTooltipBounds and drawTooltip both call it, so the measured
    // size and the painted lines agree.
    juce::TextLayout layoutTooltipText (const juce::String& text) const;

    JUCE_DECLARE_NON_COPYABLE (VellumbrixLookAndFeel)
};
} // namespace vellumbrix::ui
