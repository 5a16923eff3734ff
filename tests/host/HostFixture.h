#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads the built plug-in bundles through JUCE's VST3 and LV2 hosting, as a DAW would.
namespace hosttest
{

enum class Format
{
    vst3,
    lv2
};

inline const char* formatName (Format format) { return format == Format::vst3 ? "VST3" : "LV2"; }

juce::File vst3Bundle();
juce::File lv2Bundle();

// A plug-in instance prepared for `rate` and `block` with `channels` in and out (1 or 2).
std::unique_ptr<juce::AudioPluginInstance> load (Format format, double rate, int block, int channels = 2);

// Sets a parameter by its host-visible index from a plain value, through the host's parameter API.
void setPlain (juce::AudioPluginInstance& plugin, int index, float plain);

} // namespace hosttest
