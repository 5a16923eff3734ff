/*
 * Checks the limits and the syntax rules that isXmlSafeToParse applies to text before
 * juce::parseXML may see it. The first test builds documents exactly at and one past the depth and
 * element limits, and well past the byte limit. The second walks a table of small texts with the
 * expected verdict, then parses the accepted ones and measures the depth the parser really
 * reached.
 */
#include "processor/XmlGuard.h"

#include <gtest/gtest.h>

using vellumbrix::isXmlSafeToParse;

namespace
{
// Collects the opening and closing tags in two streams, so one pass builds a balanced document
// without recursion: nested (2) gives <a x="0"><a x="1"></a></a>.
juce::String nested (int levels)
{
    juce::MemoryOutputStream open, close;
    for (int i = 0; i < levels; ++i)
    {
        open << "<a x=\"" << i << "\">";
        close << "</a>";
    }
    return open.toString() + close.toString();
}

juce::String siblings (int count)
{
    juce::MemoryOutputStream text;
    text << "<r>";
    // Starts at 1 because the root <r> is itself an element: siblings (3) writes the root and two
    // PARAMs, three elements in all.
    for (int i = 1; i < count; ++i)
        text << "<PARAM id=\"p\" value=\"1\"/>";
    text << "</r>";
    return text.toString();
}

// A leaf counts as 1, so the result uses the same scale as kMaxXmlDepth. It recurses once per
// level, so call it only on trees whose depth is already bounded.
int depthOf (const juce::XmlElement& e)
{
    int deepest = 0;
    for (auto* child : e.getChildIterator())
        deepest = juce::jmax (deepest, depthOf (*child));
    return deepest + 1;
}
} // namespace

TEST (PluginStateXmlGuard, LimitsSitJustAboveOurOwnTrees)
{
    EXPECT_TRUE (isXmlSafeToParse (nested (vellumbrix::kMaxXmlDepth)));
    EXPECT_FALSE (isXmlSafeToParse (nested (vellumbrix::kMaxXmlDepth + 1)));
    EXPECT_FALSE (isXmlSafeToParse (nested (40000)));

    EXPECT_TRUE (isXmlSafeToParse (siblings (vellumbrix::kMaxXmlElements)));
    EXPECT_FALSE (isXmlSafeToParse (siblings (vellumbrix::kMaxXmlElements + 1)));

    // The value alone fills the byte limit; the 9 characters of markup around it push the text
    // over.
    const juce::String big = "<r a=\"" + juce::String::repeatedString ("x", (int) vellumbrix::kMaxXmlBytes) + "\"/>";
    EXPECT_FALSE (isXmlSafeToParse (big));
    // Index 6 is the first x after <r a=" and cutting 20 of them leaves the text 11 bytes under
    // the limit, still well formed. Size was therefore the sole reason for the refusal above.
    EXPECT_TRUE (isXmlSafeToParse (big.replaceSection (6, 20, {})));
}

TEST (PluginStateXmlGuard, AcceptsWellFormedTextAndRefusesWhatTheParserCouldMisread)
{
    const struct
    {
        const char* text;
        bool safe;
    } cases[] = {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters a=\"1\"><PARAM id=\"b1_on\" value=\"1.0\"/></Parameters>", true },
        { "\xef\xbb\xbf<r/>", true },
        { "<!-- <a><a><a> --><?pi <b> ?><r><![CDATA[<c><c>]]><!-- </r> --></r><?after?>", true },
        { "<r><?pi?>text</r>", false }, // the parser would never return
        { "<!--><r/>-->", false },       // the comment runs past the root
        { "<?><r/>?>", false },
        { "<!-- a --->  <?p?><r/>", true },
        { "<r a='&lt;a&gt;&amp;&quot;&apos;&#169;&#xA9;&AMP;' b=\"</r><x>\">text &#10;</r><a><a><a>", true },
        { "<r m=\"\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb5\"/>", true },
        { "<r x=\"/>\"><a>", false }, // not closed: the "/>" inside the value does not end the tag
        { "", false },
        { "   ", false },
        { "text", false },
        { "<!DOCTYPE r [<!ENTITY e \"<a>\">]><r>&e;</r>", false },
        { "<r>&e;</r>", false },
        { "<r>&#0;</r>", false },
        { "<r>&#x110000;</r>", false },
        { "<r>&#xD800;</r>", false },
        { "<r>&#1234567890123;</r>", false },
        { "<r>&#12a;</r>", false },
        { "<r>&</r>", false },
        { "<r a=1/>", false },
        { "<r a=\"1\" b=\"2\" a=\"3\"/>", false },
        { "<r a/>", false },
        { "<r a=\"1/>", false },
        { "< r/>", false },
        { "<r><!x></r>", false },
        { "<r></ r>", false },
        { "<r/ >", false },
        { "<r\xc3\xa9/>", false },
        { "<r>\xff</r>", false },
        { "<r a=\"\xf0\x9f\x8e\"/>", false }, // a lead byte with too few continuation bytes
        { "<r a=\"\xc0\xaf\"/>", false },     // overlong
        { "<r><!-- never closed </r>", false },
        { "<r><a></r>", false },
    };

    // Refused texts are never handed to juce::parseXML, because some of them would keep it from
    // returning.
    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8 (c.text);
        EXPECT_EQ (isXmlSafeToParse (text), c.safe) << c.text;

        // Whatever the guard lets through, the parser reads within the limits.
        if (auto xml = c.safe ? juce::parseXML (text) : nullptr)
        {
            EXPECT_LE (depthOf (*xml), vellumbrix::kMaxXmlDepth) << c.text;
        }
    }
}
