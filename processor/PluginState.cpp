#include "processor/PluginProcessor.h"

#include "processor/XmlGuard.h"
#include "ui/canvas/FreeDraw.h"

#include <cmath>

namespace
{
constexpr int kStateVersion = 2;
constexpr float kMaxDeltaGainDb = 12.0f;

const juce::Identifier stateVersionKey { "stateVersion" };
const juce::Identifier currentPresetIndexKey { "currentPresetIndex" };
const juce::Identifier analyzerChanKey { "analyzerChan" };
const juce::Identifier deltaGainDbKey { "deltaGainDb" };
const juce::Identifier abLoudnessMatchKey { "abLoudnessMatch" };
const juce::Identifier idKey { "id" };
const juce::Identifier valueKey { "value" };
const juce::Identifier paramType { "PARAM" };

constexpr const char* freeDrawTag = "FreeDraw";
constexpr const char* freeDrawDataKey = "data";
constexpr const char* retiredAutoGainId = "g_autogain";
} // namespace

//==============================================================================
void QuilmoraQAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    if (! state.isValid())
        return;

    // Set on the copy, not the live tree: hosts may call this from any thread, and the live tree's
    // listeners belong to the editor.
    state.setProperty (stateVersionKey, kStateVersion, nullptr);
    state.setProperty (currentPresetIndexKey, currentPresetIndex.load(), nullptr);
    state.setProperty (analyzerChanKey, analyzerChan.load(), nullptr);
    state.setProperty (deltaGainDbKey, static_cast<double> (deltaGainDb.load()), nullptr);

    auto xml = state.createXml();
    if (xml == nullptr)
        return;

    juce::String doodle;
    {
        const juce::ScopedLock lock (freeDrawLock);
        doodle = freeDrawData;
    }
    if (doodle.isNotEmpty())
        xml->createNewChildElement (freeDrawTag)->setAttribute (freeDrawDataKey, doodle);

    // Magic, length, single-line text and a closing zero byte.
    copyXmlToBinary (*xml, destData);
}

void QuilmoraQAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = parseStateXml (data, sizeInBytes);
    if (xml == nullptr)
        return;

    const auto pendingDoodle = takeFreeDrawText (*xml);

    auto state = juce::ValueTree::fromXml (*xml);
    if (! state.isValid())
        return;

    const int version = state.getProperty (stateVersionKey, 0);

    for (int i = state.getNumChildren(); --i >= 0;)
    {
        const auto child = state.getChild (i);
        if (child.hasType (paramType) && child[idKey].toString() == retiredAutoGainId)
            state.removeChild (i, nullptr);
    }
    state.removeProperty (abLoudnessMatchKey, nullptr);

    if (version <= 1)
        state.setProperty (stateVersionKey, kStateVersion, nullptr);

    resetNanParameterValues (state);

    // Clears the undo history too, under the tree's own lock.
    apvts.replaceState (state);

    const auto& loaded = apvts.state;
    currentPresetIndex = static_cast<int> (loaded.getProperty (currentPresetIndexKey, -1));
    analyzerChan = static_cast<int> (loaded.getProperty (analyzerChanKey, 0));

    // A NaN trim would pass the clamp and silence the delta monitor; treat it as absent.
    const auto trim = static_cast<float> (static_cast<double> (loaded.getProperty (deltaGainDbKey, 0.0)));
    deltaGainDb = std::isnan (trim) ? 0.0f : juce::jlimit (-kMaxDeltaGainDb, kMaxDeltaGainDb, trim);

    {
        const juce::ScopedLock lock (freeDrawLock);
        freeDrawData = pendingDoodle;
    }
    ++freeDrawVersion;

    requestAllBandResets();
}

//==============================================================================
std::unique_ptr<juce::XmlElement> QuilmoraQAudioProcessor::parseStateXml (const void* data, int sizeInBytes) const
{
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return nullptr;

    const auto storedLength = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (storedLength <= 0)
        return nullptr;

    const auto textLength = static_cast<size_t> (juce::jmin (storedLength, sizeInBytes - 8));
    if (textLength > vellumbrix::kMaxXmlBytes)
        return nullptr;

    // Refused before parsing: the framework's parser recurses per nesting level and trusts its input.
    const auto text = juce::String::fromUTF8 (bytes + 8, static_cast<int> (textLength));
    if (! vellumbrix::isXmlSafeToParse (text))
        return nullptr;

    auto xml = juce::parseXML (text);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return nullptr;

    return xml;
}

juce::String QuilmoraQAudioProcessor::takeFreeDrawText (juce::XmlElement& root)
{
    std::vector<juce::XmlElement*> doodles;
    for (auto* child : root.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (freeDrawTag))
            doodles.push_back (child);

    // From the last to the first, so the first child in document order that is empty or valid decides.
    juce::String pending;
    for (auto it = doodles.rbegin(); it != doodles.rend(); ++it)
    {
        const auto text = (*it)->getStringAttribute (freeDrawDataKey);
        if (text.isEmpty())
            pending = {};
        else if (! vellumbrix::freedraw::decode (text).empty())
            pending = text;

        root.removeChildElement (*it, true);
    }

    return pending;
}

void QuilmoraQAudioProcessor::resetNanParameterValues (juce::ValueTree& state) const
{
    // Out-of-range and infinite values are clamped by the parameters; NaN is not, so such a parameter
    // returns to its default, as a missing one does. The parameter tree takes a value from any child
    // whose "id" names a parameter, whatever its tag, so every child is checked.
    for (auto child : state)
    {
        if (! std::isnan (static_cast<double> (child[valueKey])))
            continue;

        if (auto* parameter = apvts.getParameter (child[idKey].toString()))
            child.setProperty (valueKey, static_cast<double> (parameter->convertFrom0to1 (parameter->getDefaultValue())), nullptr);
    }
}
