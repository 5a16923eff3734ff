#pragma once

#include "processor/ParameterWrites.h"
#include "processor/PluginProcessor.h"

// The scene the processor is timed on, as the peer comparison sets it: bands 1-8 as bells at 60 to 12000 Hz,
// alternating +6 / -6 dB, Q 1; the other bands stay off.
inline void setEightBells (QuilmoraQAudioProcessor& processor)
{
    const float freqs[] = {60, 150, 400, 1000, 2500, 5000, 8000, 12000};
    for (int b = 0; b < 8; ++b)
    {
        const auto id = "b" + juce::String (b + 1) + "_";
        vellumbrix::setPlainValue (processor.apvts, id + "on", 1.0f);
        vellumbrix::setPlainValue (processor.apvts, id + "type", 2.0f);
        vellumbrix::setPlainValue (processor.apvts, id + "freq", freqs[b]);
        vellumbrix::setPlainValue (processor.apvts, id + "gain", b % 2 == 0 ? 6.0f : -6.0f);
        vellumbrix::setPlainValue (processor.apvts, id + "q", 1.0f);
    }
}
