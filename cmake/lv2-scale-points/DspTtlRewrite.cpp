/*
 * Edits Turtle text in memory so that each listed parameter's block carries the given scale
 * points. For each parameter it finds the block by its header, reads the minimum and maximum,
 * checks the points against them and replaces everything from the maximum to the block's end.
 * Positions are searched afresh per parameter, since a replacement can shift the text after it.
 */
#include "DspTtlRewrite.h"

#include <cstdlib>
#include <iomanip>
#include <locale>
#include <sstream>

namespace vellumbrix::lv2
{
namespace
{
// The shortest decimal that reads back as the same float, so a host sends exactly the plug-in's value.
std::string formatPlain (float value)
{
    // Nine digits are enough for any float, which also ends the loop for a NaN, as it equals
    // nothing. One third fails at six and seven digits and returns as 0.33333334.
    for (int digits = 6;; ++digits)
    {
        std::ostringstream text;
        text.imbue (std::locale::classic());
        text << std::setprecision (digits) << value;
        if (digits >= 9 || std::strtof (text.str().c_str(), nullptr) == value)
            return text.str();
    }
}

std::string quoted (const juce::String& label)
{
    std::string text = "\"";
    for (const char c : label.toStdString())
    {
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    return text + "\"";
}

std::string scalePointSection (const ParameterScalePoints& parameter)
{
    // An empty section makes the caller's replacement remove points already in the block.
    if (parameter.points.empty())
        return {};

    // Opens with a semicolon to continue the maximum's statement, and the text ends without a full
    // stop because the caller keeps the block's own.
    std::string text = " ;\n\tlv2:portProperty lv2:enumeration";
    text += parameter.boolean ? " , lv2:toggled ;\n" : " ;\n";
    text += "\tlv2:scalePoint ";
    for (size_t i = 0; i < parameter.points.size(); ++i)
    {
        const auto& point = parameter.points[i];
        text += i == 0 ? "[\n" : " , [\n";
        text += "\t\trdfs:label " + quoted (point.label) + " ;\n";
        text += "\t\trdf:value " + formatPlain (point.plain) + " ;\n\t]";
    }
    return text;
}

// The number after `key` inside [from, to]: where it ends, and its value.
struct Number
{
    size_t end = std::string::npos;
    double value = 0.0;
};

Number findNumber (const std::string& ttl, const std::string& key, size_t from, size_t to)
{
    const auto at = ttl.find (key, from);
    // A key found at or past `to` belongs to a later block and counts as absent.
    if (at == std::string::npos || at >= to)
        return {};
    const auto start = at + key.size();
    const auto end = ttl.find_first_of (" \t\n", start);
    if (end == std::string::npos || end > to)
        return {};
    const auto digits = ttl.substr (start, end - start);
    char* parsedTo = nullptr;
    const double value = std::strtod (digits.c_str(), &parsedTo);
    // The whole token must be a number, so "1.0;" is refused.
    if (digits.empty() || parsedTo != digits.c_str() + digits.size())
        return {};
    return { end, value };
}
} // namespace

juce::Result rewriteScalePoints (std::string& ttl, const std::vector<ParameterScalePoints>& parameters)
{
    for (const auto& parameter : parameters)
    {
        const auto name = parameter.id.toStdString();
        const auto header = "\nplug:" + name + "\n\ta lv2:Parameter ;\n";
        const auto start = ttl.find (header);
        if (start == std::string::npos || ttl.find (header, start + 1) != std::string::npos)
            return juce::Result::fail ("no single block for parameter " + parameter.id);

        const auto blockEnd = ttl.find (" .\n", start + header.size());
        const auto minimum = findNumber (ttl, "\tlv2:minimum ", start, blockEnd);
        const auto maximum = findNumber (ttl, "\tlv2:maximum ", start, blockEnd);
        // The maximum must come last of the two, since a minimum after it would be lost in the
        // replacement.
        if (blockEnd == std::string::npos || minimum.end == std::string::npos || maximum.end == std::string::npos
            || maximum.end < minimum.end)
            return juce::Result::fail ("unexpected shape of the block for parameter " + parameter.id);

        // The bounds are narrowed to float first: 0.1f is slightly more than the double 0.1 and
        // would otherwise fail against a maximum of 0.1.
        for (const auto& point : parameter.points)
            if (point.plain < (float) minimum.value || point.plain > (float) maximum.value)
                return juce::Result::fail ("scale point \"" + point.label + "\" of " + parameter.id
                                           + " lies outside its range");

        // The helper's own points, if any, sit between the maximum and the block's final full stop.
        ttl.replace (maximum.end, blockEnd - maximum.end, scalePointSection (parameter));
    }
    return juce::Result::ok();
}

} // namespace vellumbrix::lv2
