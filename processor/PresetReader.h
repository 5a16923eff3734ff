#pragma once

#include "processor/XmlGuard.h"

#include <optional>
#include <vector>

namespace vellumbrix
{

// Preset files are outside input: larger texts are refused unread.
constexpr std::size_t kMaxPresetTextBytes = kMaxXmlBytes;

// One "PARAM" child of a preset file: the parameter ID and its plain value (always finite).
struct PresetValue
{
    juce::String id;
    float value = 0.0f;
};

// Reads the "PARAM" children of a user preset file's text, in document order, keeping only the first
// child for each ID. A value text that is not a finite number reads as 0 (the parameter's range then
// clamps it). The root's tag and properties are ignored. Returns nothing when the text is refused
// (too large, too deeply nested, or outside the plain XML a preset holds) or does not parse.
// Pure and free of side effects, so it can be fuzzed on its own.
std::optional<std::vector<PresetValue>> readPresetValues (const juce::String& xmlText);

} // namespace vellumbrix
