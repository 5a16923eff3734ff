#include "processor/PluginProcessor.h"

#include "processor/NumberText.h"
#include "processor/XmlGuard.h"
#include "ui/canvas/FreeDraw.h"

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

// The root's properties that hold numbers, this processor's and the editor's. Every other property is text
// and passes through as it came.
enum class NumberKind
{
    integer,
    real,
    onOff
};

struct NumericProperty
{
    const char* key;
    NumberKind kind;
};

constexpr NumericProperty numericProperties[] = {
    { "stateVersion", NumberKind::integer },    { "currentPresetIndex", NumberKind::integer },
    { "analyzerChan", NumberKind::integer },    { "deltaGainDb", NumberKind::real },
    { "uiScale", NumberKind::real },            { "dbView", NumberKind::real },
    { "analyzerPeakHold", NumberKind::onOff },  { "noteSnap", NumberKind::onOff },
    { "resonanceHunter", NumberKind::onOff },   { "mascotReactions", NumberKind::onOff },
};

// The property's text as a number; a void var when it is not one.
juce::var readProperty (const juce::String& text, NumberKind kind)
{
    switch (kind)
    {
        case NumberKind::integer:
            if (const auto number = vellumbrix::readIntegerText (text))
                return *number;
            break;
        case NumberKind::real:
            if (const auto number = vellumbrix::readNumberText (text))
                return *number;
            break;
        case NumberKind::onOff:
            if (const auto number = vellumbrix::readSwitchText (text))
                return *number;
            break;
    }
    return {};
}

// The framework turns an attribute named "base64:" + name into binary data of the byte count written before
// the first dot, read with its overflowing integer reader and trusted for the allocation. Our trees hold no
// binary data; such an attribute is kept only when its count is a whole number the text after the dot can
// fill, and its count is then written by us. Any other is dropped, as if it had never been there.
void readBinaryAttributeCounts (juce::XmlElement& element)
{
    juce::StringArray dropped;
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);
        if (! name.startsWith ("base64:"))
            continue;

        const auto text = element.getAttributeValue (i);
        const int dot = text.indexOfChar ('.');
        const auto count = vellumbrix::readIntegerText (text.substring (0, dot));
        const auto encoded = text.substring (dot + 1);
        if (dot < 0 || ! count || *count < 0 || *count > (encoded.length() * 6 + 7) / 8)
            dropped.add (name);
        else
            element.setAttribute (name, juce::String (*count) + "." + encoded);
    }
    for (const auto& name : dropped)
        element.removeAttribute (name);

    for (auto* child : element.getChildIterator())
        readBinaryAttributeCounts (*child);
}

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
    readBinaryAttributeCounts (*xml);

    auto state = juce::ValueTree::fromXml (*xml);
    if (! state.isValid())
        return;

    readNumberTexts (state);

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

    // Clears the undo history too, under the tree's own lock.
    apvts.replaceState (state);

    const auto& loaded = apvts.state;
    currentPresetIndex = static_cast<int> (loaded.getProperty (currentPresetIndexKey, -1));
    analyzerChan = static_cast<int> (loaded.getProperty (analyzerChanKey, 0));

    // Clamped as a double: a finite trim can still lie beyond float's range.
    const auto trim = static_cast<double> (loaded.getProperty (deltaGainDbKey, 0.0));
    deltaGainDb = static_cast<float> (juce::jlimit (-static_cast<double> (kMaxDeltaGainDb),
                                                    static_cast<double> (kMaxDeltaGainDb), trim));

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

void QuilmoraQAudioProcessor::readNumberTexts (juce::ValueTree& state) const
{
    // Everything below reads the tree through the framework, whose text-to-number code is undefined on long
    // digit runs, so each number text is replaced here by the number it holds. What is not a number, or is
    // no finite double, counts as missing: a property is removed, so its reader takes its default.
    for (const auto& property : numericProperties)
    {
        const juce::Identifier key (property.key);
        if (! state.hasProperty (key))
            continue;

        const auto number = readProperty (state[key].toString(), property.kind);
        if (number.isVoid())
            state.removeProperty (key, nullptr);
        else
            state.setProperty (key, number, nullptr);
    }

    // A parameter whose value is not a number returns to its default, as one without a value does (the
    // parameter tree gives that one its default itself). A finite value is clamped to the parameter's range
    // here, in double, where it cannot overflow the float the parameter holds. The parameter tree takes a
    // value from any child whose "id" names a parameter, whatever its tag, so every child is read.
    for (auto child : state)
    {
        auto* parameter = apvts.getParameter (child[idKey].toString());
        if (parameter == nullptr || ! child.hasProperty (valueKey))
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto number = vellumbrix::readNumberText (child[valueKey].toString());
        const double value = number ? juce::jlimit (static_cast<double> (range.start),
                                                    static_cast<double> (range.end), *number)
                                    : static_cast<double> (parameter->convertFrom0to1 (parameter->getDefaultValue()));
        child.setProperty (valueKey, value, nullptr);
    }
}
