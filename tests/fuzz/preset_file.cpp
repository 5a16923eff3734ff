// Preset-file reader: any text gives either nothing or finite values, never a fault.
#include "processor/PresetReader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));
    if (const auto values = vellumbrix::readPresetValues (text))
        for (const auto& value : *values)
            if (! std::isfinite (value.value) || value.id.isEmpty())
                std::abort();
    return 0;
}
