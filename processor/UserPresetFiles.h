#pragma once

#include <juce_core/juce_core.h>

namespace vellumbrix
{

inline constexpr const char* kUserPresetExtension = ".eqpreset";

// The file a preset typed under this name is saved to: its legal file name plus ".eqpreset", directly
// inside the folder. A name that would resolve anywhere else (a leading "~" is a home path to the
// framework) gives no file (juce::File()).
juce::File derivedUserPresetFile (const juce::File& folder, const juce::String& name);

// The file a listed preset name stands for: the preset file directly inside the folder that the
// listing shows under exactly this name when there is one, else derivedUserPresetFile. No file for an
// empty name.
juce::File findUserPresetFile (const juce::File& folder, const juce::String& name);

// The file a save under this name writes: the listed file of that name when there is one, so a
// re-save replaces that very file, else derivedUserPresetFile. No file when neither exists, or when
// the name has no legal characters at all (a save would write the hidden ".eqpreset" under any such
// name).
juce::File userPresetSaveTarget (const juce::File& folder, const juce::String& name);

} // namespace vellumbrix
