#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

namespace vellumbrix
{

// Numbers written as text by someone else: plug-in states, preset files, settings files. The framework's
// own text-to-number conversions (String::getDoubleValue, getIntValue, a var holding text) overflow a
// signed int on a long run of digits or a long exponent, so such text is read here and only the numbers,
// never the text, are handed on to the framework.
//
// Every reader takes the whole text, of any length, and gives nothing unless all of it is one number.
// A number text is a decimal number as C's strtod spells it ("-12", "0.5", ".5", "2.", "1e-3", "7E+2"),
// with at most one leading '+' and ASCII white space around it allowed. Hexadecimal, "nan", "inf",
// trailing text and a value beyond double's range (either way: too large, or a non-zero text that would
// round to zero) give nothing, so a caller treats them all like a missing value.

// The number as a finite double.
std::optional<double> readNumberText (std::string_view text) noexcept;
std::optional<double> readNumberText (const juce::String& text);

// A whole number for an int setting: a number text truncated toward zero, as long as the result fits an
// int ("3.7" reads as 3; "1e10" gives nothing).
std::optional<int> readIntegerText (const juce::String& text);

// An on/off setting: a number text (any non-zero value is on) or one of the words "true", "yes", "false"
// and "no" in any case, the words the framework itself accepts for a switch.
std::optional<bool> readSwitchText (const juce::String& text);

} // namespace vellumbrix
