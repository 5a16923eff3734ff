#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace vellumbrix::lv2
{

// A labelled value an LV2 host offers for a parameter. LV2 parameters carry plain values, so the value
// is the one the plug-in reads for this label, within the parameter's minimum and maximum.
struct ScalePoint
{
    float plain = 0.0f;
    juce::String label;
};

struct ParameterScalePoints
{
    juce::String id;
    std::vector<ScalePoint> points; // empty for a continuous parameter
    bool boolean = false;
};

// One point for every value a discrete parameter can take, labelled with the parameter's own text for
// it; a switch (a 0..1 float that only ever shows "Off" or "On") gets its two points 0 and 1.
std::vector<ScalePoint> scalePointsFor (const juce::RangedAudioParameter& parameter);

ParameterScalePoints describe (const juce::RangedAudioParameter& parameter);

} // namespace vellumbrix::lv2
