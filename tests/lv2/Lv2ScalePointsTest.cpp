#include "Lv2Host.h"
#include "host/ExpectedParameters.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const lv2host::Bundle& bundle()
{
    static const lv2host::Bundle loaded;
    return loaded;
}

// The labels a host must offer for a parameter, in value order: a choice's texts, a switch's two states.
juce::StringArray expectedLabels (const hosttest::ExpectedParameter& parameter)
{
    return parameter.isSwitch ? juce::StringArray { "Off", "On" } : parameter.choices;
}
} // namespace

// The rules an LV2 host relies on: a scale point's value is a value of the parameter itself, so it lies
// within the minimum and maximum; the points of our discrete parameters are their steps, one apart.
TEST (Lv2ScalePoints, EveryPointIsAStepOfItsParametersPlainRange)
{
    int withPoints = 0;
    for (const auto& [id, parameter] : bundle().parameters())
    {
        if (parameter.points.empty())
            continue;
        SCOPED_TRACE (id);
        ++withPoints;
        EXPECT_TRUE (parameter.enumeration);
        ASSERT_EQ (parameter.points.size(), (size_t) std::lround (parameter.maximum - parameter.minimum) + 1);
        for (size_t k = 0; k < parameter.points.size(); ++k)
        {
            const auto& point = parameter.points[k];
            EXPECT_GE (point.value, parameter.minimum) << point.label;
            EXPECT_LE (point.value, parameter.maximum) << point.label;
            EXPECT_EQ (point.value, parameter.minimum + (float) k) << point.label;
        }
    }
    EXPECT_GT (withPoints, 0);
}

// Every choice and switch offers its texts at the values the plug-in reads for them, continuous
// parameters offer none, and ranges and defaults are the ones the plug-in publishes.
TEST (Lv2ScalePoints, EveryChoiceAndSwitchOffersItsOwnTexts)
{
    const auto& expected = hosttest::expectedParameters();
    ASSERT_EQ (bundle().parameters().size(), expected.size());
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.id.toStdString());
        const auto& parameter = bundle().parameter (e.id.toStdString());
        EXPECT_FLOAT_EQ (parameter.minimum, e.range.start);
        EXPECT_FLOAT_EQ (parameter.maximum, e.range.end);
        EXPECT_FLOAT_EQ (parameter.defaultValue, e.defaultPlain);

        const auto labels = expectedLabels (e);
        ASSERT_EQ (parameter.points.size(), (size_t) labels.size());
        for (int k = 0; k < labels.size(); ++k)
        {
            EXPECT_EQ (parameter.points[(size_t) k].label, labels[k].toStdString());
            EXPECT_EQ (parameter.points[(size_t) k].value, (float) k);
        }
    }
}

// A host that offers a label sends its point's value through the patch interface; the plug-in must then
// hold the value it names. What the plug-in holds is read back from the state it saves for the host, and
// named by the plug-in's own text for that value.
TEST (Lv2ScalePoints, SettingAPointsValueMakesThePluginReportItsLabel)
{
    lv2host::Instance plugin (bundle(), 48000.0, 256);
    QuilmoraQAudioProcessor reader;
    std::vector<float> left (64), right (64);

    for (const auto* id : { "b3_type", "b7_slope", "b12_chan", "g_os", "g_analyzer", "g_linres", "g_phase",
                            "b24_dyn_on", "g_propq" })
    {
        SCOPED_TRACE (id);
        const auto& points = bundle().parameter (id).points;
        ASSERT_FALSE (points.empty());
        // Downwards from the last, so each point moves the parameter away from the one before.
        for (auto point = points.rbegin(); point != points.rend(); ++point)
        {
            plugin.set (id, point->value);
            plugin.process (left, right);
            juce::MemoryBlock state;
            ASSERT_TRUE (state.fromBase64Encoding (plugin.saveState()));
            reader.setStateInformation (state.getData(), (int) state.getSize());
            EXPECT_EQ (reader.apvts.getParameter (id)->getCurrentValueAsText().toStdString(), point->label);
        }
    }
}

namespace
{
// The gain in dB of a steady sine through the instance, measured after the parameters have settled.
double sineGainDb (lv2host::Instance& plugin, double rate, double hz)
{
    const auto length = (size_t) rate;
    std::vector<float> left (length), right (length);
    for (size_t i = 0; i < length; ++i)
        left[i] = right[i] = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) i / rate);
    plugin.process (left, right);

    double sum = 0.0;
    for (size_t i = length / 2; i < length; ++i)
        sum += (double) left[i] * (double) left[i];
    const double rms = std::sqrt (sum / (double) (length - length / 2));
    return 20.0 * std::log10 (rms / (0.25 / std::sqrt (2.0)));
}
} // namespace

// The choice a host names is the filter the band runs: +12 dB at 1 kHz as a high shelf leaves the lows
// alone and lifts the highs by the full gain (a low shelf, the type below it, would do the opposite).
TEST (Lv2ScalePoints, ABandSetToHighShelfByItsPointMeasuresAsAHighShelf)
{
    constexpr double rate = 48000.0;
    lv2host::Instance plugin (bundle(), rate, 512);
    plugin.set ("b1_type", bundle().pointValue ("b1_type", "High Shelf"));
    plugin.set ("b1_freq", 1000.0f);
    plugin.set ("b1_gain", 12.0f);

    EXPECT_NEAR (sineGainDb (plugin, rate, 100.0), 0.0, 0.5);
    EXPECT_NEAR (sineGainDb (plugin, rate, 12000.0), 12.0, 0.5);
}
