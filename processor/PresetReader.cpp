#include "processor/PresetReader.h"

#include "processor/XmlGuard.h"

#include <cfloat>
#include <cmath>
#include <unordered_set>

namespace vellumbrix
{
namespace
{
// A value text as a number; texts that read as not-a-number or infinite ("nan", "inf") read as 0.
float readNumber (const juce::String& text)
{
    const double value = text.getDoubleValue();
    if (!std::isfinite (value))
        return 0.0f;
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
