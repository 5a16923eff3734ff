#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vellumbrix::ui
{
// Shown texts name the command key the way the framework reads it: "Cmd" on macOS, "Ctrl" wherever
// the command modifier is the Control key. Every text that names the key passes through here.
inline juce::String withCommandKeyName (const juce::String& text)
{
    if (juce::ModifierKeys::commandModifier != juce::ModifierKeys::ctrlModifier)
        return text;
    return text.replace ("Cmd", "Ctrl").replace ("cmd", "ctrl");
}
} // namespace vellumbrix::ui
