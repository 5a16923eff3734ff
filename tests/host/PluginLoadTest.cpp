#include "ExpectedParameters.h"
#include "HostFixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace hosttest;

namespace
{
struct LoadCase
{
    Format format;
    double rate;
    int channels;
};

std::string caseName (const testing::TestParamInfo<LoadCase>& info)
{
    return std::string (formatName (info.param.format)) + "_" + std::to_string ((int) info.param.rate) + "_"
           + (info.param.channels == 1 ? "mono" : "stereo");
}

class PluginLoads : public testing::TestWithParam<LoadCase>
{
};

juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (200) == name)
            return p;
    return nullptr;
}
} // namespace

TEST_P (PluginLoads, PublishesItsParametersAndProcessesAudio)
{
    const auto [format, rate, channels] = GetParam();
    constexpr int block = 512;
    auto plugin = load (format, rate, block, channels);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "Vellumbrix EQ");
    EXPECT_EQ (plugin->getTotalNumInputChannels(), channels);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), channels);
    EXPECT_FALSE (plugin->acceptsMidi());

    // The bypass parameter is the plug-in's own, so VST3 adds no 392nd. LV2 always has its "enabled"
    // port besides the 391 patch parameters; the host's bypass switch is that port, which drives ours.
    const auto& expected = expectedParameters();
    auto params = plugin->getParameters();
    if (format == Format::lv2)
    {
        auto* enabledPort = plugin->getBypassParameter();
        ASSERT_NE (enabledPort, nullptr);
        params.removeFirstMatchingValue (enabledPort);
    }
    ASSERT_EQ (params.size(), (int) expected.size());

    // VST3 shows the host order with hashed IDs; JUCE's LV2 host sorts the parameters by their URIs
    // ("<plugin URI>:<ID>"), which carry our ID strings.
    std::map<juce::String, juce::AudioProcessorParameter*> byId;
    if (format == Format::lv2)
        for (auto* p : params)
        {
            auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
            ASSERT_NE (hosted, nullptr);
            const auto uri = hosted->getParameterID();
            byId[uri.fromFirstOccurrenceOf (juce::String (VELLUMBRIX_LV2_URI) + ":", false, false)] = p;
        }

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id.toStdString());
        auto* p = format == Format::vst3 ? params[(int) i] : byId[e.id];
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (200), e.name);
        // LV2 ports carry plain values between their minimum and maximum, normalised linearly.
        const float expectedDefault = format == Format::vst3
                                          ? e.range.convertTo0to1 (e.defaultPlain)
                                          : (e.defaultPlain - e.range.start) / (e.range.end - e.range.start);
        EXPECT_NEAR (p->getDefaultValue(), expectedDefault, 1e-5);
    }

    if (format == Format::vst3)
    {
        for (const auto& e : expected)
        {
            auto* p = findByName (*plugin, e.name);
            ASSERT_NE (p, nullptr);
            if (e.isSwitch)
            {
                EXPECT_EQ (p->getText (1.0f, 100), "On");
                EXPECT_EQ (p->getText (0.0f, 100), "Off");
                EXPECT_EQ (p->getValueForText ("yes"), 1.0f);
                EXPECT_EQ (p->getValueForText ("0.49"), 0.0f);
            }
            else if (! e.choices.isEmpty())
            {
                for (int c = 0; c < e.choices.size(); ++c)
                    EXPECT_EQ (p->getText (e.range.convertTo0to1 ((float) c), 100), e.choices[c]);
            }
        }
        EXPECT_EQ (plugin->getBypassParameter(), params[389]);
    }
    else
    {
        // JUCE's LV2 host reads scale points as every LV2 host does, at the parameter's plain values, and
        // names a value by the nearest point: a choice's text at its index, a switch's "Off" at 0 and "On"
        // at 1. Its normalised values run linearly from the minimum to the maximum.
        for (const auto& e : expected)
        {
            SCOPED_TRACE (e.id.toStdString());
            const auto labels = e.isSwitch ? juce::StringArray { "Off", "On" } : e.choices;
            for (int k = 0; k < labels.size(); ++k)
                EXPECT_EQ (byId[e.id]->getText ((float) k / (float) (labels.size() - 1), 100), labels[k]);
        }
    }

    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    for (int b = 0; b < 20; ++b)
    {
        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < block; ++s)
                buffer.setSample (c, s, 0.25f * std::sin (0.05f * (float) (b * block + s)));
        plugin->processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < block; ++s)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, s)));
    }
}

// JUCE's LV2 wrapper offers only the default stereo layout; mono is reached through VST3.
INSTANTIATE_TEST_SUITE_P (Hosts, PluginLoads,
                          testing::Values (LoadCase { Format::vst3, 44100, 2 }, LoadCase { Format::vst3, 48000, 2 },
                                           LoadCase { Format::vst3, 96000, 2 }, LoadCase { Format::vst3, 44100, 1 },
                                           LoadCase { Format::vst3, 48000, 1 }, LoadCase { Format::vst3, 96000, 1 },
                                           LoadCase { Format::lv2, 44100, 2 }, LoadCase { Format::lv2, 48000, 2 },
                                           LoadCase { Format::lv2, 96000, 2 }),
                          caseName);
