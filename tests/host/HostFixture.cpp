#include "HostFixture.h"

#include <gtest/gtest.h>

namespace hosttest
{

juce::File vst3Bundle()
{
    // The wrapper's binary sits in "<bundle>.vst3/Contents/<arch>".
    return juce::File (VELLUMBRIX_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

juce::File lv2Bundle() { return juce::File (VELLUMBRIX_LV2_BUNDLE); }

namespace
{
std::unique_ptr<juce::AudioPluginFormat> makeFormat (Format format)
{
    if (format == Format::vst3)
        return std::make_unique<juce::VST3PluginFormat>();

    auto lv2 = std::make_unique<juce::LV2PluginFormat>();
    lv2->searchPathsForPlugins (juce::FileSearchPath (lv2Bundle().getParentDirectory().getFullPathName()), false,
                                false);
    return lv2;
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> load (Format format, double rate, int block, int channels)
{
    auto pluginFormat = makeFormat (format);
    juce::OwnedArray<juce::PluginDescription> types;
    pluginFormat->findAllTypesForFile (types, format == Format::vst3 ? vst3Bundle().getFullPathName()
                                                                     : juce::String (VELLUMBRIX_LV2_URI));
    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found in the " << formatName (format) << " bundle";
        return nullptr;
    }

    juce::String error;
    auto instance = pluginFormat->createInstanceFromDescription (*types[0], rate, block, error);
    if (instance == nullptr)
    {
        ADD_FAILURE() << "could not instantiate: " << error;
        return nullptr;
    }

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! instance->setBusesLayout (layout))
    {
        ADD_FAILURE() << formatName (format) << " refused a layout of " << channels << " channel(s)";
        return nullptr;
    }

    instance->setRateAndBufferSizeDetails (rate, block);
    instance->prepareToPlay (rate, block);
    return instance;
}

void setPlain (juce::AudioPluginInstance& plugin, int index, float plain)
{
    auto* param = plugin.getParameters()[index];
    auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
    const float normalised = ranged != nullptr ? ranged->convertTo0to1 (plain) : plain;
    param->beginChangeGesture();
    param->setValueNotifyingHost (normalised);
    param->endChangeGesture();
}

} // namespace hosttest
