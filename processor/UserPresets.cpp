#include "processor/PluginProcessor.h"

#include "processor/ParameterWrites.h"
#include "processor/PresetReader.h"
#include "processor/UserPresetFiles.h"

#include <algorithm>
#include <unordered_map>

namespace vellumbrix
{
namespace
{
// The entry of that exact name directly inside the folder, or no file when the name would lead
// anywhere else. Joined by hand: getChildFile reads a leading "~" as a home folder.
juce::File fileDirectlyInside (const juce::File& folder, const juce::String& fileName)
{
    if (fileName.isEmpty() || folder == juce::File())
        return {};
    const juce::File candidate (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
    if (candidate.getParentDirectory() != folder || candidate.getFileName() != fileName)
        return {};
    return candidate;
}

// The preset files the listing shows: files (not folders) directly inside the folder named *.eqpreset.
juce::Array<juce::File> listedPresetFiles (const juce::File& folder)
{
    juce::Array<juce::File> files;
    if (folder.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (
                 folder, false, juce::String ("*") + kUserPresetExtension, juce::File::findFiles))
            files.add (entry.getFile());
    return files;
}

// The whole file as text, or nothing when it cannot be opened or is larger than any preset.
std::optional<juce::String> readPresetText (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (!in.openedOk())
        return std::nullopt;
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, static_cast<ssize_t> (kMaxPresetTextBytes) + 1);
    if (bytes.getSize() > kMaxPresetTextBytes)
        return std::nullopt;
    return juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize()));
}
} // namespace

juce::File derivedUserPresetFile (const juce::File& folder, const juce::String& name)
{
    return fileDirectlyInside (folder, juce::File::createLegalFileName (name) + kUserPresetExtension);
}

juce::File findUserPresetFile (const juce::File& folder, const juce::String& name)
{
    if (name.isEmpty())
        return {};

    const auto exact = fileDirectlyInside (folder, name + kUserPresetExtension);
    if (exact.existsAsFile())
        return exact;

    // Names the listing shows that no "name.eqpreset" spells, such as the file ".eqpreset".
    for (const auto& file : listedPresetFiles (folder))
        if (file.getFileNameWithoutExtension() == name && file.getParentDirectory() == folder)
            return file;

    return derivedUserPresetFile (folder, name);
}

juce::File userPresetSaveTarget (const juce::File& folder, const juce::String& name)
{
    const auto found = findUserPresetFile (folder, name);
    if (found.existsAsFile())
        return found;
    if (juce::File::createLegalFileName (name).isEmpty())
        return {};
    return derivedUserPresetFile (folder, name);
}

} // namespace vellumbrix

using namespace vellumbrix;

juce::File QuilmoraQAudioProcessor::userPresetDirectory()
{
    const auto maker =
        juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Quilmora");
    const auto pluginFolder = maker.getChildFile ("Vellumbrix EQ");

    if (!legacyPresetFolderChecked)
    {
        // Set first, so a failed attempt is not repeated while this instance lives.
        legacyPresetFolderChecked = true;
        const auto legacy = maker.getChildFile ("QUELT EQ 2");

        // Anything already at the new place, even a plain file, is the user's and stays untouched.
        if (!pluginFolder.exists() && legacy.isDirectory() && !legacy.moveFileTo (pluginFolder))
            legacy.copyDirectoryTo (pluginFolder);
    }

    return pluginFolder.getChildFile ("Presets");
}

juce::StringArray QuilmoraQAudioProcessor::scanUserPresets()
{
    juce::StringArray names;
    for (const auto& file : listedPresetFiles (userPresetDirectory()))
        names.add (file.getFileNameWithoutExtension());

    std::sort (names.begin(), names.end(),
               [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });
    return names;
}

void QuilmoraQAudioProcessor::loadUserPreset (const juce::String& name)
{
    if (name.isEmpty())
        return;

    const auto file = findUserPresetFile (userPresetDirectory(), name);
    if (!file.existsAsFile())
        return;

    const auto text = readPresetText (file);
    if (!text)
        return;
    const auto values = readPresetValues (*text);
    if (!values)
        return;

    std::unordered_map<juce::String, float> valueById;
    for (const auto& value : *values)
        valueById.emplace (value.id, value.value);

    beforeOwnGestures();
    {
        ScopedNamedUndoStep step (apvts, undoManager, "Preset: " + name);
        ScopedGesturesOnAllParameters gestures (*this);

        // Parameters the file does not name keep their values.
        for (auto* parameter : getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (const auto found = valueById.find (ranged->paramID); found != valueById.end())
                    ranged->setValueNotifyingHost (ranged->convertTo0to1 (found->second));
    }

    currentUserPresetName = name;
    currentPresetIndex = -1;
    requestAllBandResets();
}

void QuilmoraQAudioProcessor::deleteUserPreset (const juce::String& name)
{
    if (name.isEmpty())
        return;

    const auto folder = userPresetDirectory();
    // Asked before the file goes: the current name may spell the file otherwise than the listing.
    const bool current = UserPresetFileMatch (folder, currentUserPresetName).matches (name);
    const auto file = findUserPresetFile (folder, name);
    if (file.existsAsFile() && file.deleteFile() && current)
        currentUserPresetName.clear();
}

bool QuilmoraQAudioProcessor::saveUserPreset (const juce::String& typedName)
{
    const auto name = typedName.trim();
    if (name.isEmpty())
        return false;

    const auto folder = userPresetDirectory();
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return false;

    const auto file = userPresetSaveTarget (folder, name);
    // A folder in the file's place would be replaced by the preset if it were empty.
    if (file == juce::File() || file.isDirectory())
        return false;

    // Flushes pending parameter changes into the tree first; they join the open transaction as the
    // tree's own timer would have made them, so the save itself is no undo step.
    auto state = apvts.copyState();
    if (!state.isValid())
        return false;
    // The doodle belongs to the project, never to a preset.
    if (auto doodle = state.getChildWithName ("FreeDraw"); doodle.isValid())
        state.removeChild (doodle, nullptr);

    const auto xml = state.createXml();
    // The framework writes a temporary file beside the target and then replaces the target with it.
    if (xml == nullptr || !xml->writeTo (file))
        return false;

    currentUserPresetName = name;
    currentPresetIndex = -1;
    return true;
}
