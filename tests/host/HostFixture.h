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

// Lets the message thread deliver what the plug-in posted (latency changes, parameter echoes).
void pumpMessages();

// A parameter by its ID: VST3 keeps the host order (IDs are hashed), LV2 names it "<plugin URI>:<ID>".
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id);

// Sets a parameter from a plain value through the host's parameter API, inside a gesture.
void setPlain (juce::AudioPluginInstance& plugin, const juce::String& id, float plain);

} // namespace hosttest
