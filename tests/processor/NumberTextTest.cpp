/*
 * Checks the readers that turn text into a number, an int or a switch, each giving an empty
 * optional when the text is not acceptable. Tables pair texts with expected results, covering
 * signs, surrounding white space, overflow, underflow and trailing characters. A further test uses
 * texts of a million digits, where the result must depend on the value and not on the length.
 */
#include "processor/NumberText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <optional>

using vellumbrix::readIntegerText;
using vellumbrix::readNumberText;
using vellumbrix::readSwitchText;

namespace
{
// One less than 1e30, a gap far below the spacing of doubles there, so it reads as 1e30 itself.
const juce::String nines = juce::String::repeatedString ("9", 30);
// The exponent does not fit in 32 bits, so a reader that let it wrap could mistake it for an
// ordinary one.
const juce::String longExponent = "1e39999999999";

// Puts numbers and missing values into one comparable form, so a failure prints a readable word
// where there is no value.
juce::String describe (const std::optional<double>& value)
{
    return value ? juce::String (*value, 17) : juce::String ("nothing");
}
} // namespace

TEST (NumberText, ReadsWholeDecimalNumbersAndNothingElse)
{
    // Range is judged on the whole value, not on the exponent alone: with 400 zeros after the
    // point, the digit 1 stands for 1e-401, and the exponent 401 brings it back to 1.
    const struct
    {
        juce::String text;
        std::optional<double> expected;
    } cases[] = {
        { "0", 0.0 },
        { "-0", -0.0 },
        { "42", 42.0 },
        { "-12.5", -12.5 },
        { ".5", 0.5 },
        { "2.", 2.0 },
        { "1e-3", 0.001 },
        { "7E+2", 700.0 },
        { "+3", 3.0 },
        { " \t-4.25\r\n", -4.25 },
        { nines, 1e30 },
        { "0." + juce::String::repeatedString ("0", 400) + "1e401", 1.0 },
        { "1e308", 1e308 },
        { "4e-324", 4.9406564584124654e-324 }, // the smallest subnormal is still a number
        { "0e99999999999999999999", 0.0 },     // zero by any exponent is zero
        { longExponent, std::nullopt },        // overflow
        { "-" + longExponent, std::nullopt },
        { "1e309", std::nullopt },
        { "1e-400", std::nullopt }, // a non-zero text that would read as zero
        { "1e-39999999999", std::nullopt },
        { "nan", std::nullopt },
        { "-NaN", std::nullopt },
        { "nan(1)", std::nullopt },
        { "inf", std::nullopt },
        { "-infinity", std::nullopt },
        { "", std::nullopt },
        { "  ", std::nullopt },
        { "-", std::nullopt },
        { "+", std::nullopt },
        { "+-1", std::nullopt },
        { "--1", std::nullopt },
        { "++1", std::nullopt },
        { "12abc", std::nullopt },
        { "1e", std::nullopt },
        { "1 2", std::nullopt },
        { "0x10", std::nullopt },
        { "1,5", std::nullopt },
        { juce::String::fromUTF8 ("\xef\xbc\x91"), std::nullopt }, // a full-width digit
    };

    for (const auto& c : cases)
        EXPECT_EQ (describe (readNumberText (c.text)), describe (c.expected)) << '"' << c.text << '"';
}

TEST (NumberText, AnyLengthOfTextIsRead)
{
    const auto manyDigits = juce::String::repeatedString ("9", 1 << 20);
    EXPECT_EQ (readNumberText (manyDigits), std::nullopt);
    EXPECT_EQ (readNumberText ("0." + manyDigits), 1.0);
    // 1048576 nines are just under 10 to the power 1048576; taking 1048570 from the exponent
    // leaves 10 to the power 6.
    EXPECT_EQ (readNumberText (manyDigits + "e-1048570"), 1e6);
    EXPECT_EQ (readNumberText (juce::String::repeatedString ("0", 1 << 20) + "1.5"), 1.5);
    EXPECT_EQ (readNumberText ("1e" + manyDigits), std::nullopt);
}

TEST (NumberText, IntegerSettingsTruncateAndMustFitAnInt)
{
    // The fraction is cut towards zero, so -3.7 gives -3. The lowest int is written as a
    // subtraction because the literal 2147483648 does not fit an int.
    const struct
    {
        const char* text;
        std::optional<int> expected;
    } cases[] = {
        { "2", 2 },
        { "-1", -1 },
        { "3.7", 3 },
        { "-3.7", -3 },
        { "2e1", 20 },
        { "2147483647", 2147483647 },
        { "-2147483648", -2147483647 - 1 },
        { "2147483648", std::nullopt },
        { "-2147483649", std::nullopt },
        { "99999999999999999999", std::nullopt },
        { "1e39999999999", std::nullopt },
        { "nan", std::nullopt },
        { "two", std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readIntegerText (c.text), c.expected) << c.text;
}

TEST (NumberText, SwitchesTakeNumbersAndTheFrameworksWords)
{
    // Any non-zero number is on, including -2. A text too small for a double gives nothing rather
    // than off, and words are matched regardless of case and surrounding spaces.
    const struct
    {
        const char* text;
        std::optional<bool> expected;
    } cases[] = {
        { "1", true },      { "0", false },     { "0.0", false },   { "-2", true },
        { "true", true },   { " YES ", true },  { "False", false }, { "no", false },
        { "1e-400", std::nullopt }, { "1e39999999999", std::nullopt }, { "nan", std::nullopt },
        { "on", std::nullopt },     { "", std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readSwitchText (c.text), c.expected) << c.text;
}
