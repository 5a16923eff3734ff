#include "ui/look/Theme.h"

#include "ui/look/Fonts.h"

#include <array>
#include <cmath>
#include <limits>

namespace vellumbrix::ui::Theme
{
namespace
{
juce::Typeface::Ptr& handTypefaceStorage()
{
    static juce::Typeface::Ptr storage;
    return storage;
}

juce::Typeface::Ptr& monoTypefaceStorage()
{
    static juce::Typeface::Ptr storage;
    return storage;
}

juce::Typeface::Ptr& fallbackTypefaceStorage()
{
    static juce::Typeface::Ptr storage;
    return storage;
}

int& typefaceCacheUserCount()
{
    static int count = 0;
    return count;
}

float fontHeight (float size)
{
    return size + juce::jmin (0.15f * size, 2.0f);
}

// Font::setBold, setTypefaceName and setTypefaceStyle would drop the memory typeface: only the
// height is ever changed on these fonts.
juce::Font makeFont (juce::Typeface::Ptr& storage, const char* data, int size, float height)
{
    if (storage == nullptr)
        storage = juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));

    if (storage == nullptr)
        return juce::Font().withHeight (height);

    return juce::Font (storage).withHeight (height);
}

// Fixed-point text of a double, correctly rounded (an exact tie goes to the even digit).
juce::String fixed (double value, int decimals)
{
    return juce::String (value, decimals);
}

int roundHalfAway (float value)
{
    return static_cast<int> (std::round (value));
}
} // namespace

juce::Font hand (float size, bool)
{
    return makeFont (handTypefaceStorage(), fonts::Kalam_Bold, fonts::Kalam_BoldSize, fontHeight (size));
}

juce::Font mono (float size, bool)
{
    return makeFont (monoTypefaceStorage(), fonts::JetBrainsMono_Regular, fonts::JetBrainsMono_RegularSize,
                     fontHeight (size));
}

juce::Font fallbackAtHeightOf (const juce::Font& font)
{
    return makeFont (fallbackTypefaceStorage(), fonts::DejaVuSans_Bold, fonts::DejaVuSans_BoldSize,
                     font.getHeight());
}

juce::Colour forBand (int band)
{
    static const std::array<juce::Colour, 8> table{juce::Colour (0xFFE8D888), juce::Colour (0xFF9ECBE8),
                                                   juce::Colour (0xFFC4B5EA), juce::Colour (0xFFA9D8A8),
                                                   juce::Colour (0xFFE8A8C8), juce::Colour (0xFFEEC29A),
                                                   juce::Colour (0xFFA8DCD8), juce::Colour (0xFFD8D4A0)};
    return table[static_cast<size_t> (band & 7)];
}

juce::String fmtHz (float hz)
{
    if (hz < 1000.0f)
    {
        // Below the int range (and at minus infinity) the rounded value cannot become an int:
        // write the whole number as a double instead.
        if (hz < -2147483648.0f)
        {
            if (std::isinf (hz))
                return "-inf Hz";

            return fixed (std::round (static_cast<double> (hz)), 1).dropLastCharacters (2) + " Hz";
        }

        return juce::String (roundHalfAway (hz)) + " Hz";
    }

    // The "not below 1000" branch also takes NaN, hence the negated test above.
    const auto k = static_cast<double> (hz / 1000.0f);
    auto text = fixed (k, hz < 10000.0f ? 2 : 1);
    text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text + " kHz";
}

juce::String fmtDb (float db, int)
{
    auto text = fixed (static_cast<double> (db), 1);

    if (db > 0.0f)
        text = "+" + text;

    return text + " dB";
}

juce::String noteName (float hz, bool)
{
    if (hz <= 0.0f)
        return {};

    const float m = std::log2 (hz / 440.0f) * 12.0f + 69.0f;

    // NaN, +inf and frequencies so small that hz / 440 underflows to zero (m = -inf) have no note:
    // converting them to an integer would be undefined.
    if (!std::isfinite (m))
        return {};

    static const std::array<const char*, 12> names{"C",  "C#", "D",  "D#", "E",  "F",
                                                   "F#", "G",  "G#", "A",  "A#", "B"};
    const int n = roundHalfAway (m);
    const int index = ((n % 12) + 12) % 12;
    const int octave = n / 12 - 1;

    auto text = juce::String (names[static_cast<size_t> (index)]) + juce::String (octave);

    const int cents = roundHalfAway ((m - static_cast<float> (n)) * 100.0f);

    if (cents > 0)
        text << " +" << cents << "c";
    else if (cents < 0)
        text << " " << cents << "c";

    return text;
}

ScopedTypefaceCache::ScopedTypefaceCache()
{
    ++typefaceCacheUserCount();
}

ScopedTypefaceCache::~ScopedTypefaceCache()
{
    if (--typefaceCacheUserCount() == 0)
    {
        handTypefaceStorage() = nullptr;
        monoTypefaceStorage() = nullptr;
        fallbackTypefaceStorage() = nullptr;
    }
}
} // namespace vellumbrix::ui::Theme
