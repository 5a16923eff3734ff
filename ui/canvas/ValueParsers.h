#pragma once

#include <juce_core/juce_core.h>

// What the value popup understands: frequencies (plain, kilohertz shorthand such as 2k5, note names with
// octave and cents), gains with an optional dB suffix, Q values with an optional leading q, and one-line
// commands mixing all three. Pure functions: no component, no parameter.
namespace vellumbrix::ui::parsers
{
struct ParsedCommand
{
    bool hasFreq = false, hasGain = false, hasQ = false, hasError = false;
    float freq = 0.0f, gain = 0.0f, q = 0.0f;
};

// Each returns true when the text was accepted; the value is clamped to its parameter range and never NaN.
bool parseFreq (const juce::String& text, float& hz);
bool parseGain (const juce::String& text, float& db);
bool parseQ (const juce::String& text, float& q);
ParsedCommand parseCommand (const juce::String& text);

// The tokens a command is read as: split at spaces, a token that is only a unit joins the one before it
// and a lone sign or "q" joins the one after, so "2.5 kHz" and "q 2" read as the user meant.
juce::StringArray commandTokens (const juce::String& text);

// A value as the popup seeds its field: 0 frequency ("894", "1.12k"), 1 gain ("-2.5"), 2 Q ("0.71").
juce::String seedText (int field, float value);
} // namespace vellumbrix::ui::parsers
