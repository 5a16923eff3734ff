#pragma once

#include <juce_core/juce_core.h>

namespace vellumbrix
{

// Band filter types in the order of the "Type" choice parameter.
enum class FilterType : int
{
    LowCut = 0, // a high-pass
    LowShelf,
    Bell,
    Notch,
    BandPass,
    HighShelf,
    HighCut, // a low-pass
    Tilt
};

// Band channel routing in the order of the "Channel" choice parameter.
enum class ChannelMode : int
{
    Stereo = 0,
    Left,
    Right,
    Mid,
    Side
};

constexpr int kNumBands = 24;
constexpr int kNumFilterTypes = 8;
constexpr int kNumSlopes = 7;
constexpr int kNumChannelModes = 5;
constexpr int kFieldsPerBand = 16;

// Shared value ranges of the engine, the canvas and typed input.
constexpr float kMinFreqHz = 20.0f;
constexpr float kMaxFreqHz = 40000.0f;
constexpr float kMaxGainDb = 30.0f;
constexpr float kMinQ = 0.1f;
constexpr float kMaxQ = 18.0f;

// Field order of a band's parameters; IDs are "b" + band number + "_" + suffix.
enum BandField : int
{
    fieldOn = 0,
    fieldBypass,
    fieldFreq,
    fieldGain,
    fieldQ,
    fieldType,
    fieldSlope,
    fieldChannel,
    fieldDynOn,
    fieldDynAuto,
    fieldDynThreshold,
    fieldDynRange,
    fieldDynAttack,
    fieldDynRelease,
    fieldSatDrive,
    fieldSatCharacter
};

// Plain snapshot of one band's settings, taken from the parameter values.
struct BandParameters
{
    bool on = false;
    bool bypass = false;
    float freq = 1000.0f;
    float gain = 0.0f;
    float q = 1.0f;
    FilterType type = FilterType::Bell;
    int slope = 0;
    ChannelMode channel = ChannelMode::Stereo;
    bool dynOn = false;
    bool dynAuto = true;
    float dynThreshold = -20.0f;
    float dynRange = -6.0f;
    float dynAttack = 2.0f;
    float dynRelease = 100.0f;
    float satDrive = 0.0f;
    float satCharacter = 0.5f;
    bool proportionalQ = false;
};

// Texts of the three band choice parameters, in choice order.
const juce::StringArray& filterTypeNames();
const juce::StringArray& slopeNames();
const juce::StringArray& channelModeNames();

// Parameter ID suffix of a band field ("on", "byp", "freq", ...).
const char* bandFieldSuffix (int field);

// "b" + (band + 1) + "_" + suffix, with band 0-based.
juce::String bandParameterId (int band, int field);

} // namespace vellumbrix
