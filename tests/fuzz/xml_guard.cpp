// XML guard: whatever it lets through, JUCE's parser reads without faults (the sanitizers watch) and
// within the depth and element limits.
#include "processor/XmlGuard.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));
    if (! vellumbrix::isXmlSafeToParse (text))
        return 0;

    auto xml = juce::parseXML (text);
    if (xml == nullptr)
        return 0;

    // Depth and element count without recursion of our own.
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { xml.get(), 1 } };
    int elements = 0;
    while (! pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        if (element->isTextElement())
            continue;
        if (depth > vellumbrix::kMaxXmlDepth || ++elements > vellumbrix::kMaxXmlElements)
            std::abort();
        for (auto* child : element->getChildIterator())
            pending.push_back ({ child, depth + 1 });
    }

    return 0;
}
