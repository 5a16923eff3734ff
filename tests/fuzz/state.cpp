// setStateInformation on one long-lived processor, as a host would call it with project data. After any
// input: every parameter is finite and in range, the delta trim within its clamp, the doodle empty or
// valid; and the state then written reads back to the very same bytes.
#include "processor/PluginProcessor.h"
#include "ui/canvas/FreeDraw.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceRuntime;
std::unique_ptr<QuilmoraQAudioProcessor> processor;

void check (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juceRuntime = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    processor = std::make_unique<QuilmoraQAudioProcessor>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = *processor;
    p.setStateInformation (data, static_cast<int> (juce::jmin (size, static_cast<std::size_t> (1) << 30)));

    for (auto* parameter : p.getParameters())
    {
        const float v = parameter->getValue();
        check (std::isfinite (v) && v >= 0.0f && v <= 1.0f);
    }

    const float trim = p.deltaGainDb.load();
    check (trim >= -12.0f && trim <= 12.0f);

    juce::String doodle;
    {
        const juce::ScopedLock lock (p.freeDrawLock);
        doodle = p.freeDrawData;
    }
    check (doodle.isEmpty() || ! vellumbrix::freedraw::decode (doodle).empty());

    juce::MemoryBlock first, second;
    p.getStateInformation (first);
    p.setStateInformation (first.getData(), static_cast<int> (first.getSize()));
    p.getStateInformation (second);
    check (first == second);

    return 0;
}
