/*
 * Table-driven checks of the parsers that turn typed text into frequency, gain and Q, of the
 * command parser that reads several of them from one line, and of seedText, which writes a value
 * as text. Each row gives a text and its expected outcome, and values are compared only where the
 * row says one was accepted. The last test feeds seedText's output back into parseFreq.
 */
#include "ui/canvas/ValueParsers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vellumbrix::ui::parsers;

namespace
{
struct FreqCase
{
    juce::String text;
    bool accepted;
    float hz;
};
} // namespace

TEST (ValueParsers, FrequenciesNotesAndKilohertz)
{
    // Digits after "k" are decimals: "2k05" is 2.05 k. Results are held between 20 and 40000, so
    // "a-1" at 13.75 Hz becomes 20. A signed number after a note is in cents: "a4+50" is 440 *
    // 2^(50/1200) = 452.89. The octave belongs to the letter, so "cb4" equals "b3". In 32 bits
    // 4294967300 would wrap to octave 4 and give 440 instead of the upper limit. "1k1" with 308
    // zeros has 309 decimals, a power of ten beyond the range of a double.
    const FreqCase cases[] = {
        {"1000", true, 1000.0f},
        {"1,5k", true, 1500.0f},
        {"2k5", true, 2500.0f},
        {"2k05", true, 2050.0f},
        {"1k25", true, 1250.0f},
        {"41k", true, 40000.0f},
        {"2.5 kHz", true, 2500.0f},
        {"440hz", true, 440.0f},
        {"A4", true, 440.0f},
        {"c#3", true, 138.59f},
        {"eb2", true, 77.78f},
        {"b3", true, 246.94f},
        {"bb3", true, 233.08f},
        {"cb4", true, 246.94f},
        {"a4+50", true, 452.89f},
        {"a4-50", true, 427.47f},
        {"c10", true, 16744.04f},
        {"a-1", true, 20.0f},
        {"10", true, 20.0f},
        {"50000", true, 40000.0f},
        {"a4+12c", false, 0.0f},
        {"1e3", false, 0.0f},
        {"a", false, 0.0f},
        {"2k5k", false, 0.0f},
        {"k5", false, 0.0f},
        {"hz", false, 0.0f},
        {"", false, 0.0f},
        // Long digit strings: the fraction after "k" and a note's octave must not overflow into NaN.
        {"1k1" + juce::String::repeatedString ("0", 308), true, 1100.0f},
        {"a99999999999", true, 40000.0f},
        {"a4294967300", true, 40000.0f},
        {"a4+4294967296", true, 40000.0f},
        {"a4+" + juce::String::repeatedString ("9", 400), true, 40000.0f},
        {juce::String::repeatedString ("9", 400), true, 40000.0f},
    };
    for (const auto& c : cases)
    {
        // Outside the accepted range, so a parser that returns true without writing a value fails
        // the comparison.
        float hz = -1.0f;
        const bool accepted = parseFreq (c.text, hz);
        EXPECT_EQ (accepted, c.accepted) << c.text.substring (0, 40);
        if (c.accepted)
        {
            EXPECT_FALSE (std::isnan (hz)) << c.text.substring (0, 40);
            EXPECT_NEAR (hz, c.hz, 0.01f) << c.text.substring (0, 40);
        }
    }
}

TEST (ValueParsers, GainsAndQ)
{
    struct Case
    {
        bool gain;
        juce::String text;
        bool accepted;
        float value;
    };
    // Gain stops at 30 and Q starts at 0.1, so "40" and "0.05" are accepted but moved to the
    // limit. A unit alone or cut short, such as "db" or "3d", is refused.
    const Case cases[] = {
        {true, "-2,5 dB", true, -2.5f}, {true, "+3db", true, 3.0f},
        {true, "40", true, 30.0f},      {true, "db", false, 0.0f},
        {true, "3d", false, 0.0f},      {true, juce::String::repeatedString ("9", 400), true, 30.0f},
        {false, "Q 0.7", true, 0.7f},   {false, "0.05", true, 0.1f},
        {false, "q", false, 0.0f},      {false, "q2", true, 2.0f},
    };
    for (const auto& c : cases)
    {
        float v = -100.0f;
        const bool accepted = c.gain ? parseGain (c.text, v) : parseQ (c.text, v);
        EXPECT_EQ (accepted, c.accepted) << c.text.substring (0, 20);
        if (c.accepted)
        {
            EXPECT_NEAR (v, c.value, 1e-5f) << c.text;
        }
    }
}

TEST (ValueParsers, CommandsJoinUnitsSignsAndQ)
{
    struct Case
    {
        juce::String text;
        bool freq, gain, q, error;
        float hz, db, qValue;
    };
    // A later gain replaces an earlier one: "+3 -2" gives -2. An unknown word sets the error flag
    // but keeps what was read, so "q2 x" still has Q 2. A unit, sign or "q" standing apart is
    // joined to its number, as in "2.5 kHz" or "- 2".
    const Case cases[] = {
        {"", false, false, false, false, 0, 0, 0},
        {"   ", false, false, false, false, 0, 0, 0},
        {"1k +3 q2", true, true, true, false, 1000, 3, 2},
        {"+3 -2", false, true, false, false, 0, -2, 0},
        {"+4 -1 q3", false, true, true, false, 0, -1, 3},
        {"q2 x", false, false, true, true, 0, 0, 2},
        {"+4 x", false, true, false, true, 0, 4, 0},
        {"2.5 kHz", true, false, false, false, 2500, 0, 0},
        {"1 kHz", true, false, false, false, 1000, 0, 0},
        {"1 k", true, false, false, false, 1000, 0, 0},
        {"q 2", false, false, true, false, 0, 0, 2},
        {"+ 3 db", false, true, false, false, 0, 3, 0},
        {"- 2", false, true, false, false, 0, -2, 0},
        {"440 hz +2 dB q 0.7", true, true, true, false, 440, 2, 0.7f},
    };
    for (const auto& c : cases)
    {
        const auto r = parseCommand (c.text);
        EXPECT_EQ (r.hasFreq, c.freq) << c.text;
        EXPECT_EQ (r.hasGain, c.gain) << c.text;
        EXPECT_EQ (r.hasQ, c.q) << c.text;
        EXPECT_EQ (r.hasError, c.error) << c.text;
        // Values count only when their flag is set; the zeros in the other rows are not compared.
        if (c.freq)
        {
            EXPECT_NEAR (r.freq, c.hz, 0.01f) << c.text;
        }
        if (c.gain)
        {
            EXPECT_NEAR (r.gain, c.db, 1e-5f) << c.text;
        }
        if (c.q)
        {
            EXPECT_NEAR (r.q, c.qValue, 1e-5f) << c.text;
        }
    }
}

TEST (ValueParsers, SeedTexts)
{
    struct Case
    {
        int field;
        float value;
        const char* text;
    };
    // Field 0 is frequency, 1 gain, 2 Q. The choice of "k" is made before rounding: 999.6 is below
    // 1000 and becomes "1000", while 1000 itself becomes "1.00k".
    const Case cases[] = {{0, 894.0f, "894"},  {0, 1120.0f, "1.12k"}, {0, 40000.0f, "40.00k"},
                          {0, 999.6f, "1000"}, {0, 1000.0f, "1.00k"}, {0, 440.5f, "441"},
                          {1, -2.5f, "-2.5"},  {2, 0.71f, "0.71"}};
    for (const auto& c : cases)
        EXPECT_EQ (seedText (c.field, c.value), juce::String (c.text)) << c.value;
    float hz = 0.0f;
    // Both spellings parse back to exactly 1000, so 999.6 returns as its rounded value.
    ASSERT_TRUE (parseFreq (seedText (0, 999.6f), hz));
    EXPECT_EQ (hz, 1000.0f);
    ASSERT_TRUE (parseFreq (seedText (0, 1000.0f), hz));
    EXPECT_EQ (hz, 1000.0f);
}
