#include "processor/PresetReader.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace vellumbrix
{
namespace
{
// The framework's XML parser recurses once per nesting level; a preset is two levels deep.
constexpr int kMaxNestingDepth = 64;
constexpr auto npos = std::string_view::npos;

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// ASCII characters the parser takes as part of a tag or attribute name.
bool isNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

int digitValue (char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool startsWithIgnoringCase (std::string_view text, std::size_t at, std::string_view word)
{
    if (text.size() - at < word.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (text[at + k])) !=
            static_cast<juce::juce_wchar> (word[k]))
            return false;
    return true;
}

// Index just past the entity that starts at text[at] == '&': one of the five predefined entities or a
// character reference. Anything else (named entities from a document type, malformed references) gives
// npos: the parser would read such text past the places this scan relies on.
std::size_t skipEntity (std::string_view text, std::size_t at)
{
    auto i = at + 1;
    for (std::string_view name : {"amp;", "quot;", "apos;", "lt;", "gt;"})
        if (startsWithIgnoringCase (text, i, name))
            return i + name.size();

    if (i >= text.size() || text[i] != '#')
        return npos;
    ++i;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex)
        ++i;

    std::uint64_t code = 0;
    int digits = 0;
    for (; i < text.size() && text[i] != ';'; ++i)
    {
        const int value = digitValue (text[i], hex);
        if (value < 0 || ++digits > (hex ? 8 : 12))
            return npos;
        code = code * (hex ? 16u : 10u) + static_cast<std::uint64_t> (value);
    }
    if (i >= text.size() || digits == 0 || code > 0x10FFFF)
        return npos;
    return i + 1;
}

// Every multi-byte sequence complete and well-formed. The parser steps through UTF-8 by lead bytes
// alone, so a broken sequence can carry it past the end of the text.
bool isWellFormedUtf8 (std::string_view text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        const int extra = lead < 0x80   ? 0
                          : lead < 0xc2 ? -1
                          : lead < 0xe0 ? 1
                          : lead < 0xf0 ? 2
                          : lead < 0xf5 ? 3
                                        : -1;
        if (extra < 0 || text.size() - i <= static_cast<std::size_t> (extra))
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char> (text[i + static_cast<std::size_t> (k)]) & 0xc0) != 0x80)
                return false;
        i += static_cast<std::size_t> (extra) + 1;
    }
    return true;
}

std::size_t skipPast (std::string_view text, std::size_t from, std::string_view terminator)
{
    const auto found = text.find (terminator, from);
    return found == npos ? npos : found + terminator.size();
}

// True when the text is small, well-formed UTF-8 and plain XML whose nesting the parser will meet exactly as
// counted here: elements with quoted attributes, text, comments, CDATA, processing instructions before or
// after the root, and the five predefined entities or character references. Anything else, or nesting deeper
// than kMaxNestingDepth, is refused before the recursive parser sees it.
bool isSafeToParse (const juce::String& xmlText)
{
    if (xmlText.getNumBytesAsUTF8() > kMaxPresetTextBytes)
        return false;

    // Syntax characters are ASCII, so scanning UTF-8 bytes is exact; the parser also stops at a NUL.
    const std::string_view text (xmlText.toRawUTF8());
    if (!isWellFormedUtf8 (text))
        return false;

    std::size_t i = 0;
    int depth = 0;

    const auto startsWith = [&text] (std::size_t at, std::string_view word)
    { return text.compare (at, word.size(), word) == 0; };

    const auto skipSpaces = [&text, &i]
    {
        while (i < text.size() && isSpace (text[i]))
            ++i;
    };

    while (i < text.size())
    {
        const char c = text[i];
        if (c == '&')
        {
            i = skipEntity (text, i);
            if (i == npos)
                return false;
            continue;
        }
        if (c != '<')
        {
            ++i;
            continue;
        }

        if (startsWith (i, "<!--"))
            i = skipPast (text, i + 4, "-->");
        else if (startsWith (i, "<?"))
            // Inside an element the parser loops for ever on a processing instruction followed by text.
            i = depth == 0 ? skipPast (text, i + 2, "?>") : npos;
        else if (startsWith (i, "<![CDATA["))
            i = depth > 0 ? skipPast (text, i + 9, "]]>") : npos;
        else if (startsWith (i, "</"))
            i = depth-- > 0 ? skipPast (text, i + 2, ">") : npos;
        else
        {
            // A start tag: its name, then attributes up to ">" or "/>".
            ++i;
            if (i >= text.size() || !isNameChar (text[i]) || ++depth > kMaxNestingDepth)
                return false;
            while (i < text.size() && isNameChar (text[i]))
                ++i;

            for (;;)
            {
                skipSpaces();
                if (i >= text.size())
                    return false;
                if (startsWith (i, "/>"))
                {
                    --depth;
                    i += 2;
                    break;
                }
                if (text[i] == '>')
                {
                    ++i;
                    break;
                }
                if (!isNameChar (text[i]))
                    return false;
                while (i < text.size() && isNameChar (text[i]))
                    ++i;
                skipSpaces();
                if (i >= text.size() || text[i] != '=')
                    return false;
                ++i;
                skipSpaces();
                if (i >= text.size() || (text[i] != '"' && text[i] != '\''))
                    return false;

                const char quote = text[i++];
                while (i < text.size() && text[i] != quote)
                {
                    i = text[i] == '&' ? skipEntity (text, i) : i + 1;
                    if (i == npos)
                        return false;
                }
                if (i >= text.size())
                    return false;
                ++i;
            }
        }

        if (i == npos)
            return false;
    }
    return true;
}

// A value text as a number; texts that read as not-a-number or infinite ("nan", "inf") read as 0.
float readNumber (const juce::String& text)
{
    const double value = text.getDoubleValue();
    if (!std::isfinite (value))
        return 0.0f;
    return static_cast<float> (
        juce::jlimit (static_cast<double> (-FLT_MAX), static_cast<double> (FLT_MAX), value));
}
} // namespace

std::optional<std::vector<PresetValue>> readPresetValues (const juce::String& xmlText)
{
    if (!isSafeToParse (xmlText))
        return std::nullopt;

    const auto root = juce::parseXML (xmlText);
    if (root == nullptr)
        return std::nullopt;

    std::vector<PresetValue> values;
    std::unordered_set<juce::String> seen;
    for (auto* child : root->getChildIterator())
    {
        if (child->getTagName() != "PARAM")
            continue;
        const auto id = child->getStringAttribute ("id");
        if (id.isEmpty() || !seen.insert (id).second)
            continue;
        values.push_back ({id, readNumber (child->getStringAttribute ("value"))});
    }
    return values;
}

} // namespace vellumbrix
