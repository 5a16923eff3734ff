#pragma once

#include <juce_core/juce_core.h>

namespace vellumbrix::ui
{
// Shown texts name the command key as the platform does: "Cmd" on macOS, "Ctrl" elsewhere (the
// framework's command key is Ctrl there). Every text that names it goes through here.
inline juce::String withPlatformKeyNames (const juce::String& text)
{
#if JUCE_MAC
    return text;
#else
    return text.replace ("Cmd", "Ctrl").replace ("cmd", "ctrl");
#endif
}
} // namespace vellumbrix::ui
