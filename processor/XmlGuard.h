#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace vellumbrix
{

// Limits for XML that comes from outside (plug-in states, preset files). JUCE's parser recurses once per
// nesting level and builds a node per element, so hostile text can overflow the stack or exhaust memory.
// Our own trees are two levels deep with a few hundred elements; the limits leave ample room for that.
constexpr std::size_t kMaxXmlBytes = 4 * 1024 * 1024;
constexpr int kMaxXmlDepth = 64;
constexpr int kMaxXmlElements = 16384;

// True when the text is well-formed enough, small enough and shallow enough to hand to juce::XmlDocument.
// Refused as well: a repeated attribute, invalid UTF-8 (the parser would step past the end of the text), a document type
// declaration (its entities can expand and recurse without bound), a processing instruction inside an
// element (the parser can loop forever on one) and any entity other than the five predefined ones and
// character references. Text after the root element is ignored, as the parser does.
bool isXmlSafeToParse (const juce::String& text);

} // namespace vellumbrix
