/*
 * Builds a table of IDs, names, ranges, defaults and choice lists that the host tests use to find
 * parameters and convert their values. The order of the entries is part of the contract:
 * findParameter() uses an entry's position as the parameter index in VST3, so inserting or moving
 * a line redirects every later lookup. makeExpectedParameters() fills the table, and
 * expectedParameters() shares one copy of it.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// What a host must see of the plug-in's 391 parameters, written out independently of the plug-in.
namespace hosttest
{

struct ExpectedParameter
{
    juce::String id, name;
    juce::NormalisableRange<float> range;
    // In the units of `range`, not normalised: a choice stores its index and a switch 0 or 1.
    float defaultPlain = 0;
    juce::StringArray choices; // empty for floats and switches
    bool isSwitch = false;
};

// Each band adds 16 entries and the globals add 7, so 24 * 16 + 7 gives the 391 parameters.
inline std::vector<ExpectedParameter> makeExpectedParameters()
{
    std::vector<ExpectedParameter> all;
    const juce::StringArray types { "Low Cut", "Low Shelf", "Bell", "Notch", "Band Pass", "High Shelf", "High Cut", "Tilt" };
    const juce::StringArray slopes { "12 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct", "72 dB/oct", "96 dB/oct", "Brickwall" };
    const juce::StringArray channels { "Stereo", "Left", "Right", "Mid", "Side" };
    const float freqs[] = { 100, 500, 3000, 10000 };

    auto range = [] (float a, float b, float interval, float skew) { return juce::NormalisableRange<float> (a, b, interval, skew); };
    // A choice spans 0 to size - 1 in steps of 1, so the eight types run from 0 to 7 and the
    // default 2 is Bell.
    auto choice = [&] (juce::String id, juce::String name, juce::StringArray list, int def)
    { all.push_back ({ id, name, range (0, (float) list.size() - 1, 1, 1), (float) def, list, false }); };
    auto sw = [&] (juce::String id, juce::String name, bool on)
    { all.push_back ({ id, name, range (0, 1, 0, 1), on ? 1.0f : 0.0f, {}, true }); };
    auto fl = [&] (juce::String id, juce::String name, juce::NormalisableRange<float> r, float def)
    { all.push_back ({ id, name, r, def, {}, false }); };

    for (int b = 1; b <= 24; ++b)
    {
        const auto p = "b" + juce::String (b) + "_";
        const auto n = "Band " + juce::String (b) + " ";
        sw (p + "on", n + "On", b <= 4);
        sw (p + "byp", n + "Bypass", false);
        // Only the first four bands start switched on, and they take their frequency from `freqs`;
        // the b <= 4 test also keeps the index inside that array.
        fl (p + "freq", n + "Freq", range (20, 40000, 1, 0.25f), b <= 4 ? freqs[b - 1] : 1000.0f);
        fl (p + "gain", n + "Gain", range (-30, 30, 0.1f, 1), 0);
        fl (p + "q", n + "Q", range (0.1f, 18, 0.01f, 0.5f), 1);
        choice (p + "type", n + "Type", types, 2);
        choice (p + "slope", n + "Slope", slopes, 0);
        choice (p + "chan", n + "Channel", channels, 0);
        sw (p + "dyn_on", n + "Dyn", false);
        sw (p + "dyn_auto", n + "Dyn Auto", true);
        fl (p + "dyn_thr", n + "Threshold", range (-60, 0, 0.5f, 1), -20);
        fl (p + "dyn_rng", n + "Range", range (-24, 24, 0.5f, 1), -6);
        fl (p + "dyn_atk", n + "Attack", range (0.1f, 200, 0.1f, 0.4f), 2);
        fl (p + "dyn_rel", n + "Release", range (5, 2000, 5, 0.4f), 100);
        fl (p + "sat_drv", n + "Sat Drive", range (0, 1, 0.01f, 1), 0);
        fl (p + "sat_chr", n + "Sat Character", range (0, 1, 0.01f, 1), 0.5f);
    }
    fl ("g_output", "Output Gain", range (-24, 24, 0.1f, 1), 0);
    sw ("g_propq", "Proportional Q", false);
    choice ("g_os", "Oversampling", { "Off", "2x", "4x" }, 1);
    choice ("g_phase", "Phase Mode", { "Zero Latency", "Linear Phase" }, 0);
    choice ("g_linres", "Linear Phase Resolution", { "Low", "Medium", "High", "Maximum" }, 1);
    // Added directly because sw() would give it an interval of 0, while this switch has a step of
    // 1.
    all.push_back ({ "g_bypass", "Bypass", range (0, 1, 1, 1), 0, {}, true });
    choice ("g_analyzer", "Analyzer", { "Off", "Pre", "Post", "Pre+Post" }, 3);
    return all;
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
inline const std::vector<ExpectedParameter>& expectedParameters()
{
    static const auto all = makeExpectedParameters();
    return all;
}

} // namespace hosttest
