/*
 * Turns text into numbers in one place: the string_view reader trims the text, lets
 * std::from_chars parse it independently of the locale, and checks the outcome. The juce::String
 * reader passes its bytes there, and the integer and switch readers build on that one, adding only
 * their own range or word rules.
 */
#include "processor/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace vellumbrix
{
namespace
{
// Unlike std::isspace, this ignores the C locale and takes negative char values, which UTF-8 bytes
// above 127 are where char is signed.
bool isAsciiSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed (std::string_view text) noexcept
{
    while (! text.empty() && isAsciiSpace (text.front()))
        text.remove_prefix (1);
    while (! text.empty() && isAsciiSpace (text.back()))
        text.remove_suffix (1);
    return text;
}
} // namespace

std::optional<double> readNumberText (std::string_view text) noexcept
{
    text = trimmed (text);

    // from_chars takes no '+'; after one, only the digits of a magnitude may follow.
    if (! text.empty() && text.front() == '+')
    {
        // Without the check below, "+-5" would lose its plus and read as -5.
        text.remove_prefix (1);
        if (text.empty() || text.front() == '-' || text.front() == '+')
            return std::nullopt;
    }

    double value = 0.0;
    const auto* end = text.data() + text.size();
    // Trailing text shows in stop: "0x10" parses as 0 and stops at the x. "inf" does parse, so
    // isfinite has to refuse it.
    const auto [stop, error] = std::from_chars (text.data(), end, value, std::chars_format::general);

    // result_out_of_range covers both overflow and a non-zero text that underflows to zero.
    if (error != std::errc() || stop != end || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<double> readNumberText (const juce::String& text)
{
    return readNumberText (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

std::optional<int> readIntegerText (const juce::String& text)
{
    const auto number = readNumberText (text);
    if (! number)
        return std::nullopt;

    // Truncating first lets "2147483647.9" pass as 2147483647. The range test must precede the
    // cast, which is undefined for a double outside int.
    const double whole = std::trunc (*number);
    if (whole < static_cast<double> (std::numeric_limits<int>::min())
        || whole > static_cast<double> (std::numeric_limits<int>::max()))
        return std::nullopt;
    return static_cast<int> (whole);
}

std::optional<bool> readSwitchText (const juce::String& text)
{
    const auto word = text.trim();
    if (word.equalsIgnoreCase ("true") || word.equalsIgnoreCase ("yes"))
        return true;
    if (word.equalsIgnoreCase ("false") || word.equalsIgnoreCase ("no"))
        return false;

    if (const auto number = readNumberText (text))
        return *number != 0.0;
    return std::nullopt;
}

} // namespace vellumbrix
