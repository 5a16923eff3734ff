/*
 * Handles presses on the two-part A/B switch and paints it. A left press or a release asks the
 * hold gesture whether to switch and, if so, calls onSwitch; a popup click offers copying between
 * the slots and reports the target through onCopy. The switch changes no slot itself: the owning
 * bar does that, then writes activeSlot and moves knobPosition, which paint() only reads.
 */
#include "ui/editor/TopBar.h"

#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"

namespace vellumbrix::ui
{
TopBar::ABSwitch::~ABSwitch() = default;

void TopBar::ABSwitch::mouseDown (const juce::MouseEvent& e)
{
    // Off macOS only the right button asks for the menu; Ctrl+click is an ordinary press.
    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        menu.addItem (1, juce::String (juce::CharPointer_UTF8 ("Copy A \xe2\x86\x92 B")));
        menu.addItem (2, juce::String (juce::CharPointer_UTF8 ("Copy B \xe2\x86\x92 A")));

        // Falls back from the given parent to the editor and then to the top-level component,
        // which always exists, so the dereference below has a valid target.
        auto* parent =
            menuParent != nullptr
                ? menuParent.getComponent()
                : static_cast<juce::Component*> (findParentComponentOfClass<juce::AudioProcessorEditor>());
        if (parent == nullptr)
            parent = getTopLevelComponent();
        menu.setLookAndFeel (&parent->getLookAndFeel());
        // A one-pixel target opens the menu at the pointer instead of beside the whole switch.
        const auto at = e.getScreenPosition();
        juce::Component::SafePointer<ABSwitch> self (this);
        menu.showMenuAsync (
            juce::PopupMenu::Options().withParentComponent (parent).withTargetScreenArea ({at.x, at.y, 1, 1}),
            [self] (int result)
            {
                if (self != nullptr)
                    self->handleCopyMenuResult (result);
            });
        return;
    }

    // At a width of 56, x = 27 is still A and x = 28 is already B.
    const int clicked = e.getPosition().x >= getWidth() / 2 ? 1 : 0;
    // The gesture needs the slot active before the press to decide whether to switch now and
    // whether the release should switch back after an audition.
    if (hold.press (PanelClock::nowMs(), clicked, activeSlot) && onSwitch)
        onSwitch();
}

void TopBar::ABSwitch::mouseUp (const juce::MouseEvent&)
{
    if (hold.release (PanelClock::nowMs()) && onSwitch)
        onSwitch();
}

// The items are numbered by their order in the menu, but onCopy takes the target slot: item 1, A
// to B, gives 1 and item 2 gives 0. A dismissed menu returns 0 and matches neither.
void TopBar::ABSwitch::handleCopyMenuResult (int result)
{
    if (!onCopy)
        return;
    if (result == 1)
        onCopy (1);
    else if (result == 2)
        onCopy (0);
}

void TopBar::ABSwitch::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const float half = static_cast<float> (getWidth()) / 2.0f;
    const float p = knobPosition;

    g.setColour (Theme::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);
    // The cast selects the withAlpha overload that counts from 0 to 255; 0x2E is 46, about 18%
    // opaque.
    g.setColour (Theme::accent.withAlpha (static_cast<juce::uint8> (0x2E)));
    // The knob fills one half less a pixel on each side: at width 56 it is 26 wide and slides from
    // x = 1 to x = 29. The jmax calls keep tiny sizes from going negative.
    g.fillRoundedRectangle (p * half + 1.0f, 1.0f, juce::jmax (0.0f, half - 2.0f),
                            juce::jmax (0.0f, h - 2.0f), 4.0f);

    const juce::Rectangle<float> outline (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f),
                                          juce::jmax (0.0f, h - 1.0f));
    chalk::chalkStrokePath (g, chalk::wobbleRoundedRect (outline, 43868u, 0.8f, 5.0f), Theme::textLo, 1.1f,
                            43869u);
    juce::Path divider;
    divider.startNewSubPath (half, 4.0f);
    divider.lineTo (half, h - 4.0f);
    chalk::chalkStrokePath (g, divider, Theme::textLo, 1.0f, 43870u);

    // Weight 1 gives the full accent colour and weight 0 plain textMid. The two weights add up to
    // 1, so the letters cross-fade as the knob slides: at 0.35, A has 0.65 and B 0.35.
    auto letterColour = [] (float weight) {
        return Theme::accent.withAlpha (0.4f + 0.6f * weight)
            .interpolatedWith (Theme::textMid, 1.0f - weight);
    };
    g.setFont (Theme::hand (13.5f));
    g.setColour (letterColour (1.0f - p));
    g.drawText ("A", juce::Rectangle<float> (0.0f, 0.0f, half, h), juce::Justification::centred, false);
    g.setColour (letterColour (p));
    g.drawText ("B", juce::Rectangle<float> (half, 0.0f, half, h), juce::Justification::centred, false);
}
} // namespace vellumbrix::ui
