#include "processor/PresetReader.h"

#include "processor/NumberText.h"
#include "processor/XmlGuard.h"

#include <cfloat>
#include <unordered_set>

namespace vellumbrix
{
namespace
{
// A value text as a number; a text that is not one, or not a finite one ("nan", "inf", "1e999"), reads as 0.
float readNumber (const juce::String& text)
{
    const double value = readNumberText (text).value_or (0.0);
    return static_cast<float> (
        juce::jlimit (static_cast<double> (-FLT_MAX), static_cast<double> (FLT_MAX), value));
}
} // namespace

std::optional<std::vector<PresetValue>> readPresetValues (const juce::String& xmlText)
{
    if (!isXmlSafeToParse (xmlText))
        return std::nullopt;

    const auto root = juce::parseXML (xmlText);
    if (root == nullptr)
        return std::nullopt;

    std::vector<PresetValue> values;
    std::unordered_set<juce::String> seen;
    for (auto* child : root->getChildIterator())
    {
        if (child->getTagName() != "PARAM")
            continue;
        const auto id = child->getStringAttribute ("id");
        if (id.isEmpty() || !seen.insert (id).second)
            continue;
        values.push_back ({id, readNumber (child->getStringAttribute ("value"))});
    }
    return values;
}

} // namespace vellumbrix
