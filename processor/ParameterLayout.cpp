/*
 * Builds the parameter layout that the processor's constructor gives to its value tree. A loop
 * adds one block of parameters per band and the globals follow, all through three small helpers
 * that attach the shared version hint. Switches are float parameters that borrow their text
 * conversion from switchAttributes, while choices store an index. The order of the add calls fixes
 * each parameter's host index, and the IDs must match those that bindParameterPointers looks up
 * later.
 */
#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"

#include "engine/BandParameters.h"

namespace vellumbrix
{
namespace
{
// JUCE's Audio Unit wrapper sorts parameters by this hint first, so a parameter added in a later
// release needs a higher one to leave the existing order alone.
constexpr int kVersionHint = 1;

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// The default is in plain units, not 0 to 1. An interval of 0 means no snapping, and a skew below
// 1 gives the low end of the range more of the control's travel.
void addFloat (Layout& layout, const juce::String& id, const juce::String& name, float start, float end,
               float interval, float skew, float defaultValue,
               const juce::AudioParameterFloatAttributes& attributes = {})
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, kVersionHint }, name,
                                                             juce::NormalisableRange<float> (start, end, interval, skew),
                                                             defaultValue, attributes));
}

// With interval 0 a host can leave a switch at a fraction such as 0.3, so code that reads the raw
// value needs a threshold of its own.
void makeSwitch (Layout& layout, const juce::String& id, const juce::String& name, bool defaultOn)
{
    addFloat (layout, id, name, 0.0f, 1.0f, 0.0f, 1.0f, defaultOn ? 1.0f : 0.0f, switchAttributes());
}

// The host sees index / (count - 1), so "Medium", index 1 of four, is 1/3. Adding or reordering
// choices changes what saved automation selects.
void makeChoice (Layout& layout, const juce::String& id, const juce::String& name,
                 const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, kVersionHint }, name, choices,
                                                              defaultIndex));
}
} // namespace

juce::AudioParameterFloatAttributes switchAttributes()
{
    // Both directions split at 0.5, so the text shown for a value reads back to the same side: 0.7
    // shows "On", which returns 1.
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([] (float value, int) { return juce::String (value >= 0.5f ? "On" : "Off"); })
        .withValueFromStringFunction (
            [] (const juce::String& text)
            {
                const auto word = text.trim().toLowerCase();
                if (word == "on" || word == "yes" || word == "true")
                    return 1.0f;
                if (word == "off" || word == "no" || word == "false")
                    return 0.0f;
                return word.getDoubleValue() >= 0.5 ? 1.0f : 0.0f;
            });
}

} // namespace vellumbrix

// The 391 parameters in host order: 16 per band for bands 1-24, then the seven globals.
juce::AudioProcessorValueTreeState::ParameterLayout QuilmoraQAudioProcessor::createParameterLayout()
{
    using namespace vellumbrix;
    Layout layout;
    static constexpr float defaultFrequencies[] = { 100.0f, 500.0f, 3000.0f, 10000.0f };

    // With band counted from 0, a field's host index is band * 16 plus its place in this block:
    // Freq of the third band is 2 * 16 + 2 = 34. Inserting a field shifts everything after it and
    // changes kNumParameters.
    for (int band = 0; band < kNumBands; ++band)
    {
        const auto number = juce::String (band + 1);
        // IDs count bands from 1, so band 0 gets "b1_" and the field's suffix.
        // isFirAffectingParameter depends on that leading "b", which the globals' "g_" keeps
        // apart.
        const auto id = [&] (int field) { return "b" + number + "_" + bandFieldSuffix (field); };
        const auto name = [&] (const char* fieldName) { return "Band " + number + " " + fieldName; };

        makeSwitch (layout, id (fieldOn), name ("On"), band < 4);
        makeSwitch (layout, id (fieldBypass), name ("Bypass"), false);
        // Skew 0.25 puts 1000 Hz at (980 / 39980)^0.25, about 0.40 of the travel; a linear range
        // would put it near 0.02. The index test keeps later bands from reading past the four
        // defaults.
        addFloat (layout, id (fieldFreq), name ("Freq"), 20.0f, 40000.0f, 1.0f, 0.25f,
                  band <= 3 ? defaultFrequencies[band] : 1000.0f);
        addFloat (layout, id (fieldGain), name ("Gain"), -30.0f, 30.0f, 0.1f, 1.0f, 0.0f);
        addFloat (layout, id (fieldQ), name ("Q"), 0.1f, 18.0f, 0.01f, 0.5f, 1.0f);
        makeChoice (layout, id (fieldType), name ("Type"), filterTypeNames(), static_cast<int> (FilterType::Bell));
        makeChoice (layout, id (fieldSlope), name ("Slope"), slopeNames(), 0);
        makeChoice (layout, id (fieldChannel), name ("Channel"), channelModeNames(), 0);
        makeSwitch (layout, id (fieldDynOn), name ("Dyn"), false);
        makeSwitch (layout, id (fieldDynAuto), name ("Dyn Auto"), true);
        addFloat (layout, id (fieldDynThreshold), name ("Threshold"), -60.0f, 0.0f, 0.5f, 1.0f, -20.0f);
        addFloat (layout, id (fieldDynRange), name ("Range"), -24.0f, 24.0f, 0.5f, 1.0f, -6.0f);
        addFloat (layout, id (fieldDynAttack), name ("Attack"), 0.1f, 200.0f, 0.1f, 0.4f, 2.0f);
        addFloat (layout, id (fieldDynRelease), name ("Release"), 5.0f, 2000.0f, 5.0f, 0.4f, 100.0f);
        addFloat (layout, id (fieldSatDrive), name ("Sat Drive"), 0.0f, 1.0f, 0.01f, 1.0f, 0.0f);
        addFloat (layout, id (fieldSatCharacter), name ("Sat Character"), 0.0f, 1.0f, 0.01f, 1.0f, 0.5f);
    }

    addFloat (layout, ids::output, "Output Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f);
    makeSwitch (layout, ids::proportionalQ, "Proportional Q", false);
    makeChoice (layout, ids::oversampling, "Oversampling", { "Off", "2x", "4x" }, 1);
    makeChoice (layout, ids::phase, "Phase Mode", { "Zero Latency", "Linear Phase" }, 0);
    makeChoice (layout, ids::linearResolution, "Linear Phase Resolution", { "Low", "Medium", "High", "Maximum" }, 1);
    // Interval 1 makes this switch snap to 0 or 1, unlike those from makeSwitch.
    addFloat (layout, ids::bypass, "Bypass", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, switchAttributes());
    makeChoice (layout, ids::analyzer, "Analyzer", { "Off", "Pre", "Post", "Pre+Post" }, 3);

    return layout;
}
