// FD1 decoder: any text either decodes within the limits or gives nothing, and what decodes re-encodes
// to a text that decodes to the same strokes.
#include "ui/canvas/FreeDraw.h"

#include <cstdint>
#include <cstdlib>

using namespace vellumbrix::freedraw;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));
    const auto strokes = decode (text);
    if (strokes.empty())
        return 0;

    size_t total = 0;
    for (const auto& s : strokes)
    {
        if (s.points.size() > static_cast<size_t> (kMaxPointsPerStroke))
            std::abort();
        for (const auto& p : s.points)
            if (! (p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f))
                std::abort();
        total += s.points.size();
    }
    if (strokes.size() > static_cast<size_t> (kMaxStrokes) || total > static_cast<size_t> (kMaxTotalPoints))
        std::abort();

    const auto again = decode (encode (strokes));
    if (again.size() != strokes.size())
        std::abort();
    for (size_t i = 0; i < strokes.size(); ++i)
        if (again[i].seed != strokes[i].seed || again[i].points != strokes[i].points)
            std::abort();

    return 0;
}
