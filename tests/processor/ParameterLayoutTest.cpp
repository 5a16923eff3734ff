/*
 * Pins down the processor's parameter list as a host sees it: order, ids, names, ranges, defaults,
 * choice texts and the conversions between texts and values. Each test builds its own
 * QuilmoraQAudioProcessor, so a value set in one cannot reach another. The helpers find parameters
 * by id in apvts and turn normalised values into plain units, while the first test walks
 * getParameters() by index, because there the position itself is under test.
 */
#include "engine/BandParameters.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

using namespace vellumbrix;

namespace
{
juce::RangedAudioParameter& parameter (QuilmoraQAudioProcessor& p, const juce::String& id)
{
    auto* param = p.apvts.getParameter (id);
    EXPECT_NE (param, nullptr) << id;
    return *param;
}

// getDefaultValue() is normalised from 0 to 1, so it is mapped through the range to plain units:
// 0.5 on the -30 to 30 range of b9_gain gives 0.
float defaultOf (QuilmoraQAudioProcessor& p, const juce::String& id)
{
    auto& param = parameter (p, id);
    return param.convertFrom0to1 (param.getDefaultValue());
}
} // namespace

TEST (ParameterLayout, HostOrderIdsAndNames)
{
    QuilmoraQAudioProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), kNumParameters);

    for (int band = 0; band < kNumBands; ++band)
        for (int field = 0; field < kFieldsPerBand; ++field)
        {
            // Each band takes 16 consecutive slots, so field 3 of band index 2 sits at 2 * 16 + 3
            // = 35, and the globals start at 24 * 16 = 384.
            auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[band * 16 + field]);
            ASSERT_NE (withId, nullptr);
            EXPECT_EQ (withId->paramID, bandParameterId (band, field));
            EXPECT_EQ (withId->getVersionHint(), 1);
        }

    const char* globals[] = { "g_output", "g_propq", "g_os", "g_phase", "g_linres", "g_bypass", "g_analyzer" };
    // Not parallel to the ids above: index 4 is g_linres there but "Bypass" here, so the name
    // checks below pick their index by hand.
    const char* globalNames[] = { "Output Gain", "Proportional Q",          "Oversampling", "Phase Mode",
                                  "Bypass",      "Linear Phase Resolution", "Analyzer" };
    for (int i = 0; i < 7; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[384 + i]);
        EXPECT_EQ (withId->paramID, globals[i]);
    }
    EXPECT_EQ (parameter (processor, "g_bypass").getName (100), globalNames[4]);
    EXPECT_EQ (parameter (processor, "g_linres").getName (100), globalNames[5]);
    EXPECT_EQ (parameter (processor, "b3_freq").getName (100), "Band 3 Freq");
    EXPECT_EQ (parameter (processor, "b12_sat_chr").getName (100), "Band 12 Sat Character");
    EXPECT_EQ (parameter (processor, "b24_dyn_auto").getName (100), "Band 24 Dyn Auto");
}

TEST (ParameterLayout, RangesIntervalsSkewsAndDefaults)
{
    QuilmoraQAudioProcessor processor;

    // Limits and defaults are in plain units. An interval of 0 means no snapping, and a skew below
    // 1 gives low values more of the travel: with 0.25, half way on a frequency is 20 + 39980 *
    // 0.5^4 = 2518.75 before snapping.
    struct Row
    {
        const char* id;
        float start, end, interval, skew, defaultValue;
    };
    const Row rows[] = {
        { "b1_on", 0, 1, 0, 1, 1 },          { "b4_on", 0, 1, 0, 1, 1 },
        { "b5_on", 0, 1, 0, 1, 0 },          { "b1_byp", 0, 1, 0, 1, 0 },
        { "b1_freq", 20, 40000, 1, 0.25f, 100 }, { "b2_freq", 20, 40000, 1, 0.25f, 500 },
        { "b3_freq", 20, 40000, 1, 0.25f, 3000 }, { "b4_freq", 20, 40000, 1, 0.25f, 10000 },
        { "b5_freq", 20, 40000, 1, 0.25f, 1000 }, { "b9_gain", -30, 30, 0.1f, 1, 0 },
        { "b9_q", 0.1f, 18, 0.01f, 0.5f, 1 }, { "b9_type", 0, 7, 1, 1, 2 },
        { "b9_slope", 0, 6, 1, 1, 0 },       { "b9_chan", 0, 4, 1, 1, 0 },
        { "b9_dyn_on", 0, 1, 0, 1, 0 },      { "b9_dyn_auto", 0, 1, 0, 1, 1 },
        { "b9_dyn_thr", -60, 0, 0.5f, 1, -20 }, { "b9_dyn_rng", -24, 24, 0.5f, 1, -6 },
        { "b9_dyn_atk", 0.1f, 200, 0.1f, 0.4f, 2 }, { "b9_dyn_rel", 5, 2000, 5, 0.4f, 100 },
        { "b9_sat_drv", 0, 1, 0.01f, 1, 0 }, { "b9_sat_chr", 0, 1, 0.01f, 1, 0.5f },
        { "g_output", -24, 24, 0.1f, 1, 0 }, { "g_propq", 0, 1, 0, 1, 0 },
        { "g_os", 0, 2, 1, 1, 1 },           { "g_phase", 0, 1, 1, 1, 0 },
        { "g_linres", 0, 3, 1, 1, 1 },       { "g_bypass", 0, 1, 1, 1, 0 },
        { "g_analyzer", 0, 3, 1, 1, 3 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        const auto& range = parameter (processor, row.id).getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_NEAR (defaultOf (processor, row.id), row.defaultValue, 1e-4);
    }
}

TEST (ParameterLayout, ChoiceTexts)
{
    QuilmoraQAudioProcessor processor;
    // Casting to a reference throws std::bad_cast for an id that is not a choice parameter, so a
    // changed parameter type fails the test.
    auto choices = [&] (const char* id) { return dynamic_cast<juce::AudioParameterChoice&> (parameter (processor, id)).choices; };
    EXPECT_EQ (choices ("b1_type"), filterTypeNames());
    EXPECT_EQ (choices ("b1_slope"), slopeNames());
    EXPECT_EQ (choices ("b1_chan"), channelModeNames());
    EXPECT_EQ (choices ("g_os"), juce::StringArray ({ "Off", "2x", "4x" }));
    EXPECT_EQ (choices ("g_phase"), juce::StringArray ({ "Zero Latency", "Linear Phase" }));
    EXPECT_EQ (choices ("g_linres"), juce::StringArray ({ "Low", "Medium", "High", "Maximum" }));
    EXPECT_EQ (choices ("g_analyzer"), juce::StringArray ({ "Off", "Pre", "Post", "Pre+Post" }));
    EXPECT_EQ (parameter (processor, "b1_type").getText (parameter (processor, "b1_type").getDefaultValue(), 100), "Bell");
}

TEST (ParameterLayout, SwitchTextConversions)
{
    QuilmoraQAudioProcessor processor;
    for (const char* id : { "b1_on", "b7_dyn_auto", "g_propq", "g_bypass" })
    {
        SCOPED_TRACE (id);
        auto& param = parameter (processor, id);
        for (const char* text : { "Yes", "  TRUE  ", "0.7", "on", "1" })
            EXPECT_EQ (param.getValueForText (text), 1.0f) << text;
        // Text that is neither a known word nor a number reads as off, the empty text included,
        // and 0.49 shows that a number merely above zero is not enough.
        for (const char* text : { "no", "0.49", "abc", "OFF", "false", "" })
            EXPECT_EQ (param.getValueForText (text), 0.0f) << text;
        EXPECT_EQ (param.getText (0.0f, 100), "Off");
        EXPECT_EQ (param.getText (1.0f, 100), "On");
    }
    EXPECT_EQ (parameter (processor, "b1_on").getText (0.5f, 100), "On");
    EXPECT_EQ (parameter (processor, "b1_on").getText (0.4f, 100), "Off");
}

TEST (ParameterLayout, SnappingOfHostValues)
{
    QuilmoraQAudioProcessor processor;
    auto setPlain = [&] (const char* id, float plain)
    {
        auto& param = parameter (processor, id);
        // The plain value goes in normalised, as a host would send it, and is read back in plain
        // units after the range has snapped it.
        param.setValueNotifyingHost (param.convertTo0to1 (plain));
        return processor.apvts.getRawParameterValue (id)->load();
    };
    EXPECT_FLOAT_EQ (setPlain ("g_bypass", 0.4f), 0.0f);
    EXPECT_FLOAT_EQ (setPlain ("g_bypass", 0.6f), 1.0f);
    // b3_on keeps 0.4 because its range does not snap, whereas g_bypass above has interval 1 and
    // rounds it to 0.
    EXPECT_FLOAT_EQ (setPlain ("b3_on", 0.4f), 0.4f);
    EXPECT_FLOAT_EQ (setPlain ("b3_freq", 1234.4f), 1234.0f);
    // Steps count from the range start of 0.1: 0.123 lies 2.3 steps of 0.01 above it and rounds to
    // 2 steps, giving 0.12.
    EXPECT_NEAR (setPlain ("b3_q", 0.123f), 0.12f, 1e-5);
    EXPECT_FLOAT_EQ (setPlain ("b5_slope", 6.0f), 6.0f);
}
