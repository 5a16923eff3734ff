#include "processor/XmlGuard.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

namespace vellumbrix
{
namespace
{
bool isValidUtf8 (const unsigned char* p, const unsigned char* end)
{
    while (p < end)
    {
        const unsigned char lead = *p++;
        if (lead < 0x80)
            continue;

        int extra = 0;
        unsigned char low = 0x80, high = 0xbf; // allowed range of the first continuation byte
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            if (lead == 0xe0)
                low = 0xa0; // overlong
            else if (lead == 0xed)
                high = 0x9f; // surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            if (lead == 0xf0)
                low = 0x90; // overlong
            else if (lead == 0xf4)
                high = 0x8f; // above U+10FFFF
        }
        else
            return false;

        if (end - p < extra || *p < low || *p > high)
            return false;
        for (int i = 1; i < extra; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;
        p += extra;
    }
    return true;
}

// Walks the text with the same steps as juce::XmlDocument, but iteratively, counting depth and elements.
// Anything the parser would treat as an error, or could read differently from this walk, is refused.
// So is a processing instruction inside an element: followed by text, it sends the parser into an
// endless loop (it skips the instruction, finds text, steps back before the instruction and repeats).
class XmlWalker
{
public:
    XmlWalker (const char* text, std::size_t length) : p (text), end (text + length) {}

    bool isSafe()
    {
        if (at ("\xef\xbb\xbf"))
            p += 3;

        // Declaration, comments and processing instructions; then the root, never a document type.
        if (! skipSpaceAndMisc() || ! atStartTag())
            return false;

        int depth = 0;
        int elements = 0;

        for (;;)
        {
            bool hasContent = false;
            if (! readStartTag (hasContent) || ++elements > kMaxXmlElements)
                return false;

            if (hasContent)
            {
                if (++depth > kMaxXmlDepth)
                    return false;
            }
            else if (depth == 0)
                return true;

            // Content up to the next start tag; closing the root ends the walk.
            for (;;)
            {
                if (p == end)
                    return false;

                if (*p == '&')
                {
                    if (! skipReference())
                        return false;
                }
                else if (*p != '<')
                    ++p;
                else if (at ("<!--"))
                {
                    if (! skipDelimited ("<!--", "-->"))
                        return false;
                }
                else if (at ("<![CDATA["))
                {
                    if (! skipDelimited ("<![CDATA[", "]]>"))
                        return false;
                }
                else if (at ("</"))
                {
                    p += 2;
                    if (! skipName())
                        return false;
                    skipSpace();
                    if (p == end || *p != '>')
                        return false;
                    ++p;
                    if (--depth == 0)
                        return true;
                }
                else if (atStartTag())
                    break;
                else
                    return false;
            }
        }
    }

private:
    static bool isSpace (char c) { return c == ' ' || (c >= 9 && c <= 13); }

    // The parser's identifier characters, ASCII only: a name running into any other byte is refused.
    static bool isNameChar (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
               || c == '-' || c == ':' || c == '.';
    }

    bool at (const char* s) const
    {
        const auto n = std::strlen (s);
        return static_cast<std::size_t> (end - p) >= n && std::memcmp (p, s, n) == 0;
    }

    bool atIgnoringCase (const char* s) const
    {
        const auto n = std::strlen (s);
        if (static_cast<std::size_t> (end - p) < n)
            return false;
        for (std::size_t i = 0; i < n; ++i)
            if (juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (p[i])) != s[i])
                return false;
        return true;
    }

    bool atStartTag() const { return end - p >= 2 && p[0] == '<' && isNameChar (p[1]); }

    void skipSpace()
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    bool skipName()
    {
        const char* start = p;
        while (p < end && isNameChar (*p))
            ++p;
        return p != start;
    }

    // From just after the opener, as the parser searches: "<!-->" does not close itself.
    bool skipDelimited (const char* opener, const char* terminator)
    {
        p += std::strlen (opener);
        const auto n = std::strlen (terminator);
        for (const char* q = p; static_cast<std::size_t> (end - q) >= n; ++q)
            if (std::memcmp (q, terminator, n) == 0)
            {
                p = q + n;
                return true;
            }
        return false;
    }

    bool skipSpaceAndMisc()
    {
        for (;;)
        {
            skipSpace();
            if (at ("<!--"))
            {
                if (! skipDelimited ("<!--", "-->"))
                    return false;
            }
            else if (at ("<?"))
            {
                if (! skipDelimited ("<?", "?>"))
                    return false;
            }
            else
                return true;
        }
    }

    // At '<' + name: the name, then attributes with quoted values, then "/>" or ">".
    bool readStartTag (bool& hasContent)
    {
        ++p;
        skipName();
        attributeNames.clear();

        for (;;)
        {
            skipSpace();
            if (p == end)
                return false;

            if (*p == '>')
            {
                ++p;
                hasContent = true;
                return true;
            }

            if (*p == '/')
            {
                if (end - p < 2 || p[1] != '>')
                    return false;
                p += 2;
                hasContent = false;
                return true;
            }

            // A repeated attribute is kept twice by the value tree, which then reads one and writes both.
            const char* nameStart = p;
            if (! skipName() || ! attributeNames.insert ({ nameStart, static_cast<std::size_t> (p - nameStart) }).second)
                return false;
            skipSpace();
            if (p == end || *p != '=')
                return false;
            ++p;
            skipSpace();
            if (p == end || (*p != '"' && *p != '\''))
                return false;

            const char quote = *p++;
            while (p < end && *p != quote)
            {
                if (*p == '&')
                {
                    if (! skipReference())
                        return false;
                }
                else
                    ++p;
            }
            if (p == end)
                return false;
            ++p;
        }
    }

    // At '&': one of the predefined entities or a character reference to a Unicode scalar value.
    bool skipReference()
    {
        ++p;
        for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            if (atIgnoringCase (name))
            {
                p += std::strlen (name);
                return true;
            }

        if (p == end || *p != '#')
            return false;
        ++p;

        const bool hex = p < end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;

        const int maxDigits = hex ? 8 : 12;
        long long code = 0;
        int digits = 0;
        for (; p < end && *p != ';'; ++p)
        {
            const int value = hex ? juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (*p))
                                  : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
            if (value < 0 || ++digits > maxDigits)
                return false;
            code = code * (hex ? 16 : 10) + value;
        }

        if (p == end || digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        ++p;
        return true;
    }

    const char* p;
    const char* const end;
    std::unordered_set<std::string_view> attributeNames;
};
} // namespace

bool isXmlSafeToParse (const juce::String& text)
{
    // The parser stops at the first zero byte, and so does this walk.
    const char* utf8 = text.toRawUTF8();
    const std::size_t length = std::strlen (utf8);

    if (length > kMaxXmlBytes)
        return false;

    const auto* bytes = reinterpret_cast<const unsigned char*> (utf8);
    if (! isValidUtf8 (bytes, bytes + length))
        return false;

    return XmlWalker (utf8, length).isSafe();
}

} // namespace vellumbrix
