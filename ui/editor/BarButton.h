#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vellumbrix::ui
{
// A push button of the bars. Only a plain press of the left button presses it: a right-click (or
// Ctrl+click on macOS) has no meaning on a push button unless a subclass gives it one, and its
// release must never click. A click leaves the keyboard focus where it was, with the board.
class BarButton : public juce::TextButton
{
public:
    BarButton() { setMouseClickGrabsKeyboardFocus (false); }

    static bool pressesWith (const juce::MouseEvent& e) noexcept
    {
        return e.mods.isLeftButtonDown() && !e.mods.isPopupMenu();
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        pressed = pressesWith (e);
        if (pressed)
            juce::TextButton::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (pressed)
            juce::TextButton::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (pressed)
        {
            pressed = false;
            juce::TextButton::mouseUp (e);
            return;
        }
        // The framework draws a button pressed when it gains the focus while any mouse button is
        // down; that look goes without a click.
        setState (isMouseOver() ? buttonOver : buttonNormal);
    }

private:
    bool pressed = false;
};
} // namespace vellumbrix::ui
