/*
 * Checks how text is shared out between the hand font and a fallback font for characters the first
 * one lacks. It starts with the character maps and the runs that text is split into, then looks at
 * what is drawn on buttons and stored in an editor and an attributed string. The last test covers
 * the drawing and measuring of very long lines.
 */
#include "ui/look/GlyphRuns.h"
#include "ui/look/Theme.h"
#include "ui/look/VellumbrixLookAndFeel.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui;

namespace
{
// Decodes the bytes as UTF-8; a juce::String made straight from a char pointer expects plain
// ASCII.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Pixels of a text button's label that differ from an empty button's.
int labelPixels (const juce::String& text)
{
    VellumbrixLookAndFeel lnf;
    auto draw = [&lnf] (const juce::String& label)
    {
        juce::TextButton button (label);
        button.setLookAndFeel (&lnf);
        button.setSize (80, 24);
        juce::Image image (juce::Image::ARGB, 80, 24, true);
        juce::Graphics g (image);
        // Only the text is painted, on a clear image, so any alpha found below comes from the
        // label.
        lnf.drawButtonText (g, button, false, false);
        button.setLookAndFeel (nullptr);
        return image;
    };
    const auto shown = draw (text);
    // The threshold of 40 out of 255 leaves out the faintest smoothed edges.
    int count = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 80; ++x)
            count += shown.getPixelAt (x, y).getAlpha() > 40;
    return count;
}
} // namespace

TEST (GlyphRuns, CharacterMapsDecideTheFontOfEachRun)
{
    Theme::ScopedTypefaceCache fonts;
    const auto hand = Theme::hand (15.0f);
    EXPECT_TRUE (glyphs::holds (hand, 'A'));
    EXPECT_TRUE (glyphs::holds (hand, 0x0151)) << "the widened hand subset keeps Kalam's Latin Extended";
    for (const juce::juce_wchar missing : {0x21B6, 0x21B7, 0x2192, 0x041A, 0x03B1})
    {
        EXPECT_FALSE (glyphs::holds (hand, missing)) << std::hex << missing;
        EXPECT_TRUE (glyphs::fallbackHolds (missing)) << std::hex << missing;
    }
    EXPECT_FALSE (glyphs::fallbackHolds (0x4E2D)) << "CJK stays out of the fallback";

    // A space stays with the run before it, so the arrow's run is the arrow plus a space and the B
    // starts a run of its own.
    const auto runs = glyphs::split (utf8 ("Copy A \xe2\x86\x92 B"), hand);
    ASSERT_EQ (runs.size(), 3u);
    EXPECT_EQ (runs[0].text, "Copy A ");
    EXPECT_EQ (runs[1].text, utf8 ("\xe2\x86\x92 "));
    EXPECT_EQ (runs[2].text, "B");
    EXPECT_EQ (runs[0].font.getTypefaceName(), hand.getTypefaceName());
    EXPECT_NE (runs[1].font.getTypefaceName(), hand.getTypefaceName());
    EXPECT_FALSE (glyphs::needsFallback ("Default", hand));
    EXPECT_FALSE (glyphs::needsFallback (utf8 ("\xe4\xb8\xad"), hand)) << "nothing to gain for CJK";
}

TEST (GlyphRuns, ButtonsShowArrowsAndOtherScripts)
{
    Theme::ScopedTypefaceCache fonts;
    for (const auto* text :
         {"\xe2\x86\xb6", "\xe2\x86\xb7", "\xd0\x9a\xd0\xbe\xd0\xbc", "\xce\xb1\xce\xb2\xce\xb3"})
        EXPECT_GT (labelPixels (utf8 (text)), 20) << text;
    EXPECT_EQ (labelPixels (utf8 ("\xe4\xb8\xad")), 0) << "CJK stays blank, as the closing note says";

    juce::TextEditor editor;
    // The text may be put in piece by piece in different fonts, but it has to read back whole and
    // in order.
    glyphs::insert (editor, utf8 ("Kick \xe2\x86\x92 tight"), Theme::hand (14.0f));
    EXPECT_EQ (editor.getText(), utf8 ("Kick \xe2\x86\x92 tight"));
    juce::AttributedString attributed;
    glyphs::append (attributed, utf8 ("a \xe2\x86\x92 b"), Theme::hand (14.0f), juce::Colours::white);
    // One attribute for each run: "a ", the arrow with its space, and "b".
    EXPECT_EQ (attributed.getNumAttributes(), 3);
}

// A line shows at most what fits its box: a text of any length draws the pixels its leading part draws,
// squeezed or cut with an ellipsis alike, and the bounded width agrees with the whole one up to its limit.
TEST (GlyphRuns, ALongTextDrawsAndMeasuresAsItsLeadingPart)
{
    const auto font = Theme::hand (12.0f);
    const auto phrase = utf8 ("ride the vocal \xe2\x86\x92 air 12k \xe2\x82\xac ");
    juce::String longText;
    // The phrase has 27 characters, so the text comes to 10800.
    for (int i = 0; i < 400; ++i)
        longText << phrase;
    const auto draw = [&font] (const juce::String& text, float minScale)
    {
        juce::Image image (juce::Image::ARGB, 220, 20, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        glyphs::drawLine (g, text, {4.0f, 2.0f, 200.0f, 16.0f}, juce::Justification::centredLeft, font, minScale);
        return image;
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    // The leading part must itself be wider than the box at the smallest scale, or the two images
    // could differ.
    const auto leading = longText.substring (0, 300);
    for (float minScale : {1.0f, 0.7f})
        EXPECT_TRUE (same (draw (longText, minScale), draw (leading, minScale))) << minScale;

    const auto shortText = phrase.substring (0, 12);
    // Below the limit the bounded width is exact.
    EXPECT_EQ (glyphs::width (shortText, font, 196.0f), glyphs::width (shortText, font));
    // Past the limit the result only says that the text doesn't fit. The upper bound shows that
    // measuring stopped early, as the full text is 36 times as long as the leading part.
    EXPECT_GT (glyphs::width (longText, font, 196.0f), 196.0f);
    EXPECT_LT (glyphs::width (longText, font, 196.0f), glyphs::width (leading, font) * 2.0f);
}
