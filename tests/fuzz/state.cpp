// setStateInformation on one long-lived processor, as a host would call it with project data. After any
// input: every parameter is finite and in range, the delta trim within its clamp, the doodle empty or
// valid; and after an accepted load the state then written reads back to the very same bytes.
#include "processor/PluginProcessor.h"
#include "ui/canvas/FreeDraw.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
// Built once and deliberately never destroyed: at process exit JUCE's own statics may already be gone.
struct Harness
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    QuilmoraQAudioProcessor processor;
};
Harness* harness = nullptr;

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state fuzz check failed: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = std::make_unique<Harness>().release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = harness->processor;
    const int doodleVersion = p.freeDrawVersion.load();
    p.setStateInformation (data, static_cast<int> (juce::jmin (size, static_cast<std::size_t> (1) << 30)));
    const bool accepted = p.freeDrawVersion.load() != doodleVersion;

    for (auto* parameter : p.getParameters())
    {
        const float v = parameter->getValue();
        check (std::isfinite (v) && v >= 0.0f && v <= 1.0f, "parameter value");
    }

    const float trim = p.deltaGainDb.load();
    check (trim >= -12.0f && trim <= 12.0f, "delta trim");

    juce::String doodle;
    {
        const juce::ScopedLock lock (p.freeDrawLock);
        doodle = p.freeDrawData;
    }
    check (doodle.isEmpty() || ! vellumbrix::freedraw::decode (doodle).empty(), "doodle");

    // Refused input changed nothing, so only an accepted one needs the (costly) round trip.
    if (! accepted)
        return 0;

    juce::MemoryBlock first, second;
    p.getStateInformation (first);
    p.setStateInformation (first.getData(), static_cast<int> (first.getSize()));
    p.getStateInformation (second);
    check (first == second, "round trip");

    return 0;
}
