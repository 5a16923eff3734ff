/*
 * Finds the built bundles, creates prepared plug-in instances from them and sets parameters by ID
 * in plain units. load() picks the JUCE format, looks up the plug-in, fixes the bus layout and
 * prepares it; a failure is recorded in the running test and gives a null pointer, which the
 * caller has to check. setPlain() relies on findParameter() and on the expected table for the
 * range. Both treat the two formats differently, because VST3 and LV2 identify and scale
 * parameters in their own ways.
 */
#include "HostFixture.h"

#include "ExpectedParameters.h"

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

    // The LV2 format looks plug-ins up by URI among the bundles it has already scanned, so the
    // folder holding the bundle must be searched before load() asks for the URI.
    auto lv2 = std::make_unique<juce::LV2PluginFormat>();
    lv2->searchPathsForPlugins (juce::FileSearchPath (lv2Bundle().getParentDirectory().getFullPathName()), false,
                                false);
    return lv2;
}
} // namespace

// The second pump delivers whatever the destruction itself posted. A null pointer never gets here,
// as unique_ptr skips its deleter then.
void Unloader::operator() (juce::AudioPluginInstance* plugin) const
{
    plugin->releaseResources();
    pumpMessages();
    delete plugin;
    pumpMessages();
}

PluginPtr load (Format format, double rate, int block, int channels)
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
    // Ownership moves into a PluginPtr at once, so the early return below also goes through
    // Unloader.
    PluginPtr instance (pluginFormat->createInstanceFromDescription (*types[0], rate, block, error).release());
    if (instance == nullptr)
    {
        ADD_FAILURE() << "could not instantiate: " << error;
        return nullptr;
    }

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    // The layout has to be settled before prepareToPlay, which prepares the plug-in for the buses
    // it then has.
    if (! instance->setBusesLayout (layout))
    {
        ADD_FAILURE() << formatName (format) << " refused a layout of " << channels << " channel(s)";
        return nullptr;
    }

    instance->setRateAndBufferSizeDetails (rate, block);
    instance->prepareToPlay (rate, block);
    pumpMessages();
    return instance;
}

void pumpMessages()
{
    // Plug-ins report latency changes asynchronously through the host's message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    const auto& expected = expectedParameters();
    const bool isLv2 = plugin.getPluginDescription().pluginFormatName == "LV2";
    for (size_t i = 0; i < expected.size(); ++i)
    {
        if (expected[i].id != id)
            continue;
        // The position in the table is the host's index: b2_freq follows the 16 entries of band 1
        // and two of its own band, so it is number 18.
        if (! isLv2)
            return plugin.getParameters()[(int) i];
        for (auto* param : plugin.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (param))
                if (hosted->getParameterID().endsWith (":" + id))
                    return param;
    }
    ADD_FAILURE() << "no parameter " << id;
    return nullptr;
}

void setPlain (juce::AudioPluginInstance& plugin, const juce::String& id, float plain)
{
    // VST3 normalises through the parameter's own range, skew included; LV2 ports carry plain values,
    // which JUCE's LV2 host normalises linearly between their minimum and maximum.
    auto* param = findParameter (plugin, id);
    // A parameter that was found implies that its ID is in the table, so find_if below cannot
    // return end().
    if (param == nullptr)
        return;
    const auto& expected = expectedParameters();
    const auto entry = std::find_if (expected.begin(), expected.end(), [&] (const auto& e) { return e.id == id; });
    const auto& range = entry->range;
    const bool isLv2 = plugin.getPluginDescription().pluginFormatName == "LV2";
    // For b2_freq at 1000 Hz the linear form gives 980 / 39980, about 0.025, while the skew of
    // 0.25 raises that to about 0.396. Using the wrong form would set a very different frequency.
    const float normalised = isLv2 ? (plain - range.start) / (range.end - range.start) : range.convertTo0to1 (plain);
    param->beginChangeGesture();
    param->setValueNotifyingHost (normalised);
    param->endChangeGesture();
}

} // namespace hosttest
