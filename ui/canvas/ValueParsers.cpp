/*
 * Turns typed text into clamped frequency, gain and Q values, and formats values back into text
 * for editing. Each single-value parser normalises its text, strips its own unit or prefix, checks
 * the characters and hands the number to accept(), which writes the output only on success.
 * parseCommand() splits a line with commandTokens() and picks a parser for each token by its first
 * character. Nothing is kept between calls.
 */
#include "ui/canvas/ValueParsers.h"

#include <algorithm>
#include <cmath>

namespace vellumbrix::ui::parsers
{
namespace
{
// Spaces inside the text go as well, and a decimal comma becomes a point: "2,5 kHz" turns into
// "2.5khz".
juce::String normalise (const juce::String& text)
{
    return text.trim().toLowerCase().replaceCharacter (',', '.').removeCharacters (" ");
}

// Checks which characters occur, not their order. A lone sign or point fails for want of a digit,
// and an exponent such as "1e3" fails on its letter.
bool isNumberText (const juce::String& t)
{
    return t.isNotEmpty() && t.containsAnyOf ("0123456789") && t.containsOnly ("0123456789.+-");
}

double numberValue (const juce::String& t)
{
    // readDoubleValue() advances the pointer it is given, so it needs a named local one.
    auto p = t.getCharPointer();
    return juce::CharacterFunctions::readDoubleValue (p);
}

bool isDigits (const juce::String& t)
{
    return t.isNotEmpty() && t.containsOnly ("0123456789");
}

// A clamped result, or false for NaN, which a clamp would let through to the parameter.
bool accept (double value, double lo, double hi, float& out)
{
    if (std::isnan (value))
        return false;
    const auto v = (float) std::clamp (value, lo, hi);
    if (std::isnan (v))
        return false;
    out = v;
    return true;
}

// "a4", "c#3", "bb3", "a4+50": -1 when the text is no note name, else 0 and hz set.
int parseNote (const juce::String& t, double& hz)
{
    static constexpr int semitones[] = {9, 11, 0, 2, 4, 5, 7}; // a ... g
    const auto first = t[0];
    if (first < 'a' || first > 'g')
        return -1;
    double semitone = semitones[first - 'a'];
    int p = 1;
    if (t[1] == '#')
    {
        semitone += 1.0;
        p = 2;
    }
    else if (t[1] == 'b' && t.length() >= 3 && (t[2] == '-' || juce::CharacterFunctions::isDigit (t[2])))
    {
        semitone -= 1.0;
        p = 2;
    }

    // Octave and cents are read as doubles: a long digit string must not wrap an integer.
    int end = p;
    if (t[end] == '-')
        ++end;
    const int digitsStart = end;
    while (end < t.length() && juce::CharacterFunctions::isDigit (t[end]))
        ++end;
    if (end == digitsStart)
        return -1;
    const double octave = numberValue (t.substring (p, end));

    double cents = 0.0;
    if (end < t.length())
    {
        const auto sign = t[end];
        const auto rest = t.substring (end + 1);
        if ((sign != '+' && sign != '-') || !isDigits (rest))
            return -1;
        cents = numberValue (rest) * (sign == '-' ? -1.0 : 1.0);
    }

    // C of octave -1 is note 0, so "a4" gives 9 + 48 + 12 = 69, which is 440 Hz. "bb3" gives 10 +
    // 36 + 12 = 58, eleven semitones lower, about 233 Hz.
    const double note = semitone + 12.0 * octave + 12.0;
    hz = 440.0 * std::pow (2.0, (cents / 100.0 + note - 69.0) / 12.0);
    return 0;
}
} // namespace

bool parseGain (const juce::String& text, float& db)
{
    auto t = normalise (text);
    // A bare "db" becomes empty text, which isNumberText() then rejects.
    if (t.endsWith ("db"))
        t = t.length() < 3 ? juce::String() : t.dropLastCharacters (2);
    return isNumberText (t) && accept (numberValue (t), -30.0, 30.0, db);
}

bool parseQ (const juce::String& text, float& q)
{
    auto t = normalise (text);
    if (t.startsWithChar ('q'))
        t = t.substring (1);
    return isNumberText (t) && accept (numberValue (t), 0.1, 18.0, q);
}

bool parseFreq (const juce::String& text, float& hz)
{
    auto t = normalise (text);
    if (t.endsWith ("hz"))
        t = t.length() < 3 ? juce::String() : t.dropLastCharacters (2);
    if (t.isEmpty())
        return false;

    double value = 0.0;
    // A note starts with a letter from a to g and a number cannot, so trying notes first takes
    // nothing from the numeric forms. "a-1" is 13.75 Hz and is clamped to 20.
    if (parseNote (t, value) == 0)
        return accept (value, 20.0, 40000.0, hz);

    if (const int k = t.indexOfChar ('k'); k >= 0)
    {
        const auto before = t.substring (0, k), after = t.substring (k + 1);
        if (!isNumberText (before))
            return false;
        value = numberValue (before) * 1000.0;
        if (after.isNotEmpty())
        {
            if (!isDigits (after))
                return false;
            // The digits after the "k" continue the number as its fraction: 2k05 is 2050. Read as
            // 0.<digits>, a long string cannot overflow the way digits / 10^length would.
            value += numberValue ("0." + after) * 1000.0;
        }
        return accept (value, 20.0, 40000.0, hz);
    }

    return isNumberText (t) && accept (numberValue (t), 20.0, 40000.0, hz);
}

juce::StringArray commandTokens (const juce::String& text)
{
    juce::StringArray raw;
    raw.addTokens (text.trim().toLowerCase(), " ", "");
    raw.removeEmptyStrings();

    juce::StringArray tokens;
    bool joinNext = false;
    for (const auto& token : raw)
    {
        const bool unitOnly = token == "hz" || token == "khz" || token == "k" || token == "db";
        if (joinNext && !tokens.isEmpty())
            tokens.getReference (tokens.size() - 1) += token;
        else if (unitOnly && !tokens.isEmpty())
            tokens.getReference (tokens.size() - 1) += token;
        else
            tokens.add (token);
        // Judged on the raw token, not the joined one. In "+ 3 db" the sign pulls in "3", then
        // "db" attaches as a unit, giving "+3db".
        joinNext = token == "+" || token == "-" || token == "q";
    }
    return tokens;
}

// A sign means gain, a q means Q and anything else frequency, so an unsigned "3db" is an error. A
// bad token sets hasError while the rest are still read, and a repeated kind keeps its last
// accepted value. Empty text sets no flag.
ParsedCommand parseCommand (const juce::String& text)
{
    ParsedCommand r;
    for (const auto& token : commandTokens (text))
    {
        const auto first = token[0];
        if (first == '+' || first == '-')
        {
            float v = 0.0f;
            if (parseGain (token, v))
                r.gain = v, r.hasGain = true;
            else
                r.hasError = true;
        }
        else if (first == 'q')
        {
            float v = 0.0f;
            if (parseQ (token, v))
                r.q = v, r.hasQ = true;
            else
                r.hasError = true;
        }
        else
        {
            float v = 0.0f;
            if (parseFreq (token, v))
                r.freq = v, r.hasFreq = true;
            else
                r.hasError = true;
        }
    }
    return r;
}

juce::String seedText (int field, float value)
{
    if (field == 2)
        return juce::String (value, 2);
    if (field == 1)
        return juce::String (value, 1);
    // 1120 becomes "1.12k", which parseFreq() reads back as 1120. The test uses the unrounded
    // value, so 999.6 gives "1000".
    if (value >= 1000.0f)
        return juce::String (value / 1000.0f, 2) + "k";
    return juce::String (std::lround (value));
}
} // namespace vellumbrix::ui::parsers
