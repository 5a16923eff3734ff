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

// The preset a name stands for, to check other names against by the file they reach rather than by
// their text: a preset saved as "Lead: bright?" is listed as "Lead bright", and both names are it.
class UserPresetFileMatch
{
public:
    UserPresetFileMatch (const juce::File& presetFolder, const juce::String& presetName)
        : folder (presetFolder), name (presetName), file (findUserPresetFile (presetFolder, presetName))
    {
    }

    // False for an empty name on either side.
    bool matches (const juce::String& other) const
    {
        if (name.isEmpty() || other.isEmpty())
            return false;
        return other == name || (file != juce::File() && findUserPresetFile (folder, other) == file);
    }

private:
    juce::File folder;
    juce::String name;
    juce::File file;
};

} // namespace vellumbrix
