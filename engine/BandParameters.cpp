/*
 * Supplies the texts of the band choices and builds parameter IDs; a text's position in its array
 * is the value of the matching choice.
 */
#include "engine/BandParameters.h"

namespace vellumbrix
{

const juce::StringArray& filterTypeNames()
{
    // Built on the first call and kept, so the returned reference stays valid. The order must
    // match FilterType: index 2 is Bell.
    static const juce::StringArray names { "Low Cut",    "Low Shelf", "Bell",     "Notch",
                                           "Band Pass",  "High Shelf", "High Cut", "Tilt" };
    return names;
}

const juce::StringArray& slopeNames()
{
    static const juce::StringArray names { "12 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct",
                                           "72 dB/oct", "96 dB/oct", "Brickwall" };
    return names;
}

const juce::StringArray& channelModeNames()
{
    static const juce::StringArray names { "Stereo", "Left", "Right", "Mid", "Side" };
    return names;
}

const char* bandFieldSuffix (int field)
{
    static constexpr const char* suffixes[kFieldsPerBand] = {
        "on",     "byp",     "freq",    "gain",    "q",       "type",    "slope",   "chan",
        "dyn_on", "dyn_auto", "dyn_thr", "dyn_rng", "dyn_atk", "dyn_rel", "sat_drv", "sat_chr"
    };
    // An index out of range gives an empty suffix, so band 0 yields "b1_freq" for field 2 but
    // "b1_" for field 16.
    return (field >= 0 && field < kFieldsPerBand) ? suffixes[field] : "";
}

juce::String bandParameterId (int band, int field)
{
    return "b" + juce::String (band + 1) + "_" + bandFieldSuffix (field);
}

} // namespace vellumbrix
