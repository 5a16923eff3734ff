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

// Deletes an instance the way a careful host does: the plug-in is released and the message thread
// delivers what it posted (a latency change, say) while the instance still exists. JUCE's VST3 host
// would otherwise hand a late restart request to a deleted instance.
struct Unloader
{
    void operator() (juce::AudioPluginInstance* plugin) const;
};

using PluginPtr = std::unique_ptr<juce::AudioPluginInstance, Unloader>;

// A plug-in instance prepared for `rate` and `block` with `channels` in and out (1 or 2).
PluginPtr load (Format format, double rate, int block, int channels = 2);

// Lets the message thread deliver what the plug-in posted (latency changes, parameter echoes).
void pumpMessages();

// A parameter by its ID: VST3 keeps the host order (IDs are hashed), LV2 names it "<plugin URI>:<ID>".
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id);

// Sets a parameter from a plain value through the host's parameter API, inside a gesture.
void setPlain (juce::AudioPluginInstance& plugin, const juce::String& id, float plain);

} // namespace hosttest
