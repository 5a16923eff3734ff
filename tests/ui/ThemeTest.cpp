/*
 * These tests pin down the look of the editor's text: which characters the two embedded fonts can
 * draw, how tall a requested size becomes, how long a loaded typeface is shared, which colour a
 * band gets, and the exact text made from frequencies, gains and pitches. Character coverage is
 * checked through glyph outlines, while the cache test renders text into images and compares
 * pixels. The formatting tests run tables of an input and its expected string through one function
 * each, so a new edge case is usually one more row.
 */
#include "ui/look/Theme.h"
#include "ui/look/Fonts.h"

#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Theme = vellumbrix::ui::Theme;
namespace fonts = vellumbrix::ui::fonts;
using vellumbrix::ui::test::render;
using vellumbrix::ui::test::samePixels;

namespace
{
// One row of a formatting table. The unit of the number depends on the table, hertz or decibels,
// and the text must match exactly, including sign, spaces and unit.
struct FormatCase
{
    float value;
    const char* text;
};

// Whether the font draws an outline for one character. A character missing from a font loaded from
// memory maps to the font's empty ".notdef" glyph in this framework version: it draws nothing.
bool drawsOutline (const juce::Font& font, juce::juce_wchar c)
{
    // Three things count as not drawn: no glyph at all, a glyph whose outline can't be fetched,
    // and an empty outline. A space would therefore be reported as not drawn too.
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    auto typeface = font.getTypefacePtr();
    typeface->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    juce::Path outline;
    return !glyphs.isEmpty() && typeface->getOutlineForGlyph (glyphs[0], outline) && !outline.isEmpty();
}
} // namespace

TEST (ThemeFonts, EmbeddedSubsetsAreTheNamedPublishedFonts)
{
    // Sizes come from the generated resource symbols; a TrueType file starts with version 1.0.
    for (auto [data, size] : {std::pair{fonts::Kalam_Bold, fonts::Kalam_BoldSize},
                              std::pair{fonts::JetBrainsMono_Regular, fonts::JetBrainsMono_RegularSize}})
    {
        // The size is asserted first, which ends the test before the next line reads four bytes
        // from a resource that is too short.
        ASSERT_GT (size, 4000);
        EXPECT_EQ (juce::ByteOrder::bigEndianInt (data), 0x00010000u);
    }

    const auto hand = Theme::hand (14.0f);
    const auto mono = Theme::mono (14.0f);
    // Assertions rather than expectations, because the pointers are dereferenced right below.
    ASSERT_NE (hand.getTypefacePtr(), nullptr);
    ASSERT_NE (mono.getTypefacePtr(), nullptr);
    EXPECT_EQ (hand.getTypefacePtr()->getName(), "Kalam");
    EXPECT_EQ (hand.getTypefacePtr()->getStyle(), "Bold");
    EXPECT_EQ (mono.getTypefacePtr()->getName(), "JetBrains Mono");
    EXPECT_EQ (mono.getTypefacePtr()->getStyle(), "Regular");
}

TEST (ThemeFonts, SubsetsHoldTheirCharacterSets)
{
    const auto hand = Theme::hand (14.0f);
    const auto mono = Theme::mono (14.0f);

    // Starts at 0x21 because the space, 0x20, has no outline. Expectations let the loop run on, so
    // one run lists every missing character by its code.
    for (juce::juce_wchar c = 0x21; c <= 0x7E; ++c)
    {
        EXPECT_TRUE (drawsOutline (hand, c)) << "hand " << (int)c;
        EXPECT_TRUE (drawsOutline (mono, c)) << "mono " << (int)c;
    }

    // The upper Latin-1 range is required of the hand font only; 0xA0, the no-break space, is left
    // out for being blank.
    for (juce::juce_wchar c = 0xA1; c <= 0xFF; ++c)
        EXPECT_TRUE (drawsOutline (hand, c)) << "hand " << (int)c;

    for (juce::juce_wchar c :
         {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2026, 0x221E, 0x25CA, 0x25CC, 0x203A})
        EXPECT_TRUE (drawsOutline (hand, c)) << "hand " << (int)c;

    for (juce::juce_wchar c : {0xB0, 0xB5, 0xB7, 0xD7, 0x394, 0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D,
                               0x2022, 0x2026, 0x2190, 0x2191, 0x2192, 0x2193, 0x221E})
        EXPECT_TRUE (drawsOutline (mono, c)) << "mono " << (int)c;

    // Not in the published Kalam Bold, so not in the subset: these draw blank in the hand font.
    for (juce::juce_wchar c : {0x2192, 0x21B6, 0x21B7})
        EXPECT_FALSE (drawsOutline (hand, c)) << "hand " << (int)c;

    // Outside the subsets altogether.
    EXPECT_FALSE (drawsOutline (mono, 0xE9));
    // Delta is in the mono list above but not in the hand font, just as 0xE9 is in the hand font's
    // Latin-1 range but not in mono, so mixing up the two fonts would show here.
    EXPECT_FALSE (drawsOutline (hand, 0x394));
}

TEST (ThemeFonts, HeightRuleAndIgnoredFlag)
{
    struct Case
    {
        float size;
        float height;
    };

    // The expected heights equal the smaller of size * 1.15 and size + 2. For 10 that is 11.5
    // rather than 12, for 20 it is 22 rather than 23; the two meet near 13.33, hence the row at
    // 13.34.
    for (auto [size, height] : {Case{10.0f, 11.5f}, Case{13.34f, 15.34f}, Case{14.5f, 16.5f},
                                Case{15.0f, 17.0f}, Case{20.0f, 22.0f}})
    {
        EXPECT_FLOAT_EQ (Theme::hand (size).getHeight(), height) << size;
        EXPECT_FLOAT_EQ (Theme::mono (size).getHeight(), height) << size;
    }

    EXPECT_FLOAT_EQ (Theme::mono (12.0f).getHeight(), 13.8f);
    EXPECT_TRUE (Theme::hand (15.0f, true) == Theme::hand (15.0f, false));
    EXPECT_TRUE (Theme::mono (15.0f, true) == Theme::mono (15.0f, false));
    // Just under the crossover the factor still applies: 13.333 * 1.15 is about 15.33295, which
    // adds 1.99995. The tolerance shows that the rule has no jump there.
    EXPECT_NEAR (Theme::hand (13.333f).getHeight() - 13.333f, 2.0f, 1.0e-4f);
}

TEST (ThemeFonts, CacheLivesWhileAnyGuardDoesAndOldFontsKeepDrawing)
{
    auto drawText = [] (const juce::Font& font)
    {
        return render (120, 40,
                       [&] (juce::Graphics& g)
                       {
                           g.setColour (juce::Colours::white);
                           g.setFont (font);
                           g.drawText ("Bell 1k", 0, 0, 120, 40, juce::Justification::centred);
                       });
    };

    // Both outlive the guards' scope. Holding the first typeface also keeps its address from being
    // reused, so the later check for a different pointer is meaningful.
    juce::Typeface::Ptr first;
    juce::Font kept;
    {
        Theme::ScopedTypefaceCache editorA;
        // Held by pointer so that it can be destroyed while the other guard is still alive.
        auto editorB = std::make_unique<Theme::ScopedTypefaceCache>();
        first = Theme::hand (20.0f).getTypefacePtr();

        editorB.reset();
        EXPECT_EQ (Theme::hand (20.0f).getTypefacePtr(), first) << "one guard left: same typeface";
        kept = Theme::hand (20.0f);
    }

    // The last guard went: the next call parses the font again.
    const auto fresh = Theme::hand (20.0f);
    EXPECT_NE (fresh.getTypefacePtr(), first);
    EXPECT_EQ (fresh.getTypefacePtr()->getName(), "Kalam");

    const auto before = drawText (kept);
    // Two blank images would compare equal, so the old font must first be shown to draw something.
    EXPECT_GT (vellumbrix::ui::test::countVisiblePixels (before, before.getBounds()), 50);
    EXPECT_TRUE (samePixels (before, drawText (fresh)));
}

TEST (ThemeColours, BandColoursCycleEveryEight)
{
    EXPECT_EQ (Theme::forBand (0), juce::Colour (0xFFE8D888));
    EXPECT_EQ (Theme::forBand (8), Theme::forBand (0));
    EXPECT_EQ (Theme::forBand (16), Theme::forBand (0));
    EXPECT_EQ (Theme::forBand (3), juce::Colour (0xFFA9D8A8));
    EXPECT_EQ (Theme::forBand (23), Theme::forBand (7));
    // A negative index needs its own check, since -1 % 8 is -1 in C++ and not a position in a
    // table.
    EXPECT_EQ (Theme::forBand (-1), juce::Colour (0xFFD8D4A0));
    // The cast picks the overload taking 0 to 255; a plain int would be ambiguous with the one
    // taking a float. 0x33 is 51 of 255, or 20 percent.
    EXPECT_EQ (Theme::accentDim, Theme::accent.withAlpha (static_cast<juce::uint8> (0x33)));
}

TEST (ThemeFormat, Frequencies)
{
    const auto inf = std::numeric_limits<float>::infinity();

    // The unit follows the unrounded value, so 999.6 gives "1000 Hz". Kilohertz get two decimals
    // below 10000 and one from there on, then lose trailing zeros: 9999 becomes 10.00, then "10".
    // 1.005 is stored just below the tie, so 1005 gives "1 kHz". The last row lies outside the
    // 32-bit integer range and must still print in full.
    for (auto [hz, text] : {
             FormatCase{-5.0f, "-5 Hz"},
             FormatCase{20.0f, "20 Hz"},
             FormatCase{999.4f, "999 Hz"},
             FormatCase{999.6f, "1000 Hz"},
             FormatCase{1000.0f, "1 kHz"},
             FormatCase{1234.0f, "1.23 kHz"},
             FormatCase{2500.0f, "2.5 kHz"},
             FormatCase{9999.0f, "10 kHz"},
             FormatCase{9999.9f, "10 kHz"},
             FormatCase{10000.0f, "10 kHz"},
             FormatCase{12345.0f, "12.3 kHz"},
             FormatCase{40000.0f, "40 kHz"},
             // Whole hertz round halves away from zero.
             FormatCase{0.5f, "1 Hz"},
             FormatCase{2.5f, "3 Hz"},
             FormatCase{-0.5f, "-1 Hz"},
             FormatCase{-2.5f, "-3 Hz"},
             FormatCase{0.4f, "0 Hz"},
             // Kilohertz decimals: exact binary ties go to the even digit, others round correctly.
             FormatCase{1125.0f, "1.12 kHz"},
             FormatCase{1375.0f, "1.38 kHz"},
             FormatCase{1135.0f, "1.13 kHz"},
             FormatCase{10250.0f, "10.2 kHz"},
             FormatCase{10750.0f, "10.8 kHz"},
             FormatCase{10350.0f, "10.4 kHz"},
             FormatCase{1005.0f, "1 kHz"},
             FormatCase{1e6f, "1000 kHz"},
             // Non-finite and huge values.
             FormatCase{std::numeric_limits<float>::quiet_NaN(), "nan kHz"},
             FormatCase{inf, "inf kHz"},
             FormatCase{-inf, "-inf Hz"},
             FormatCase{-2147483648.0f, "-2147483648 Hz"},
             FormatCase{-3.0e9f, "-3000000000 Hz"},
         })
        EXPECT_EQ (Theme::fmtHz (hz), text) << hz;
}

TEST (ThemeFormat, Gains)
{
    // The sign comes from the value before rounding: -0.04 keeps its minus and 0.04 its plus,
    // while exact zero has none. 0.25 and 0.75 are exact ties and go to the even digit; 0.05 as a
    // float lies slightly above its tie and rounds up.
    for (auto [db, text] : {
             FormatCase{3.0f, "+3.0 dB"},
             FormatCase{0.0f, "0.0 dB"},
             FormatCase{-2.5f, "-2.5 dB"},
             FormatCase{-0.04f, "-0.0 dB"},
             FormatCase{0.04f, "+0.0 dB"},
             FormatCase{0.25f, "+0.2 dB"},
             FormatCase{0.75f, "+0.8 dB"},
             FormatCase{-0.25f, "-0.2 dB"},
             FormatCase{0.05f, "+0.1 dB"},
             FormatCase{30.0f, "+30.0 dB"},
             FormatCase{std::numeric_limits<float>::quiet_NaN(), "nan dB"},
             FormatCase{std::numeric_limits<float>::infinity(), "+inf dB"},
         })
        EXPECT_EQ (Theme::fmtDb (db, 1), text) << db;

    // One decimal is expected whether the second argument is 2 or 0.
    EXPECT_EQ (Theme::fmtDb (1.26f, 2), "+1.3 dB");
    EXPECT_EQ (Theme::fmtDb (1.26f, 0), "+1.3 dB");
}

TEST (ThemeFormat, NoteNames)
{
    // The rows fit note = 69 + 12 * log2(hz / 440), rounded, with the remainder in cents, left out
    // when it rounds to zero. 100 Hz gives 43.35: note 43 is G, 43 / 12 - 1 is octave 2, and 0.35
    // is "+35c".
    for (auto [hz, text] : {
             FormatCase{440.0f, "A4"},
             FormatCase{261.63f, "C4"},
             FormatCase{450.0f, "A4 +39c"},
             FormatCase{430.0f, "A4 -40c"},
             FormatCase{100.0f, "G2 +35c"},
             FormatCase{1000.0f, "B5 +21c"},
             FormatCase{20.0f, "D#0 +49c"},
             FormatCase{27.5f, "A0"},
             FormatCase{16.35f, "C0"},
             FormatCase{466.16f, "A#4"},
             FormatCase{15.434f, "B-1"}, // note 11
             FormatCase{7.7169f, "B-1"}, // note -1: the octave truncates toward zero
             FormatCase{3.8585f, "B-2"}, // note -13
             FormatCase{0.0f, ""},
             FormatCase{-10.0f, ""},
             // No pitch at all: safe empty text instead of an undefined conversion.
             FormatCase{std::numeric_limits<float>::quiet_NaN(), ""},
             FormatCase{std::numeric_limits<float>::infinity(), ""},
         })
        EXPECT_EQ (Theme::noteName (hz, false), text) << hz;

    EXPECT_EQ (Theme::noteName (450.0f, true), Theme::noteName (450.0f, false));
    // Extreme but finite inputs still have a finite logarithm. The largest float lands near note
    // 1500, so some name must come back.
    EXPECT_FALSE (Theme::noteName (std::numeric_limits<float>::max()).isEmpty());
    EXPECT_FALSE (Theme::noteName (1.0e-30f).isEmpty());
    // So small that hz / 440 underflows to zero: the logarithm is minus infinity, no note.
    EXPECT_EQ (Theme::noteName (std::numeric_limits<float>::denorm_min()), "");
}
