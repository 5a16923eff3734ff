#include "ui/look/GlyphRuns.h"

#include "ui/look/Fonts.h"
#include "ui/look/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace vellumbrix::ui::glyphs
{
namespace
{
// The code points a TrueType file maps to glyphs other than 0, as sorted inclusive ranges, read from
// its 'cmap' table (Windows Unicode subtables, format 12 preferred over format 4).
class CharacterMap
{
public:
    CharacterMap (const char* data, int size)
        : bytes (reinterpret_cast<const std::uint8_t*> (data)), length (size)
    {
        read();
        std::sort (ranges.begin(), ranges.end());
    }

    bool holds (juce::juce_wchar c) const
    {
        const auto code = static_cast<std::uint32_t> (c);
        auto it = std::upper_bound (ranges.begin(), ranges.end(), std::make_pair (code, UINT32_MAX));
        if (it == ranges.begin())
            return false;
        --it;
        return code >= it->first && code <= it->second;
    }

private:
    std::uint32_t u16 (int at) const
    {
        return at >= 0 && at + 2 <= length ? (std::uint32_t (bytes[at]) << 8) | bytes[at + 1] : 0u;
    }
    std::uint32_t u32 (int at) const { return (u16 (at) << 16) | u16 (at + 2); }

    void read()
    {
        const int tables = static_cast<int> (u16 (4));
        int cmap = -1;
        for (int i = 0; i < tables; ++i)
            if (u32 (12 + 16 * i) == 0x636D6170u) // 'cmap'
                cmap = static_cast<int> (u32 (12 + 16 * i + 8));
        if (cmap < 0)
            return;

        int format4 = -1, format12 = -1;
        const int subtables = static_cast<int> (u16 (cmap + 2));
        for (int i = 0; i < subtables; ++i)
        {
            const int record = cmap + 4 + 8 * i;
            const auto platform = u16 (record), encoding = u16 (record + 2);
            const int at = cmap + static_cast<int> (u32 (record + 4));
            const auto format = u16 (at);
            const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
            if (unicode && format == 12)
                format12 = at;
            else if (unicode && format == 4)
                format4 = at;
        }
        if (format12 >= 0)
            readFormat12 (format12);
        else if (format4 >= 0)
            readFormat4 (format4);
    }

    void readFormat12 (int at)
    {
        const auto groups = u32 (at + 12);
        for (std::uint32_t i = 0; i < groups && at + 16 + 12 * static_cast<int> (i) + 12 <= length; ++i)
        {
            const int g = at + 16 + 12 * static_cast<int> (i);
            if (u32 (g + 8) != 0) // a group starting at glyph 0 maps its first code to nothing
                ranges.emplace_back (u32 (g), u32 (g + 4));
            else if (u32 (g + 4) > u32 (g))
                ranges.emplace_back (u32 (g) + 1, u32 (g + 4));
        }
    }

    void readFormat4 (int at)
    {
        const int segments = static_cast<int> (u16 (at + 6) / 2);
        const int ends = at + 14, starts = ends + 2 * segments + 2;
        const int deltas = starts + 2 * segments, offsets = deltas + 2 * segments;
        for (int s = 0; s < segments; ++s)
        {
            const auto end = u16 (ends + 2 * s), start = u16 (starts + 2 * s);
            const auto delta = u16 (deltas + 2 * s);
            const auto offset = u16 (offsets + 2 * s);
            for (std::uint32_t c = start; c <= end && c != 0xFFFF; ++c)
            {
                std::uint32_t glyph;
                if (offset == 0)
                    glyph = (c + delta) & 0xFFFFu;
                else
                {
                    const int address =
                        offsets + 2 * s + static_cast<int> (offset) + 2 * static_cast<int> (c - start);
                    glyph = u16 (address);
                    if (glyph != 0)
                        glyph = (glyph + delta) & 0xFFFFu;
                }
                if (glyph == 0)
                    continue;
                if (!ranges.empty() && ranges.back().second + 1 == c)
                    ranges.back().second = c;
                else
                    ranges.emplace_back (c, c);
            }
        }
    }

    const std::uint8_t* bytes;
    int length;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
};

const CharacterMap& handMap()
{
    static const CharacterMap map (fonts::Kalam_Bold, fonts::Kalam_BoldSize);
    return map;
}

const CharacterMap& monoMap()
{
    static const CharacterMap map (fonts::JetBrainsMono_Regular, fonts::JetBrainsMono_RegularSize);
    return map;
}

const CharacterMap& fallbackMap()
{
    static const CharacterMap map (fonts::DejaVuSans_Bold, fonts::DejaVuSans_BoldSize);
    return map;
}

const CharacterMap* mapOf (const juce::Font& font)
{
    const auto* typeface = font.getTypefacePtr().get();
    if (typeface == nullptr)
        return nullptr;
    if (typeface == Theme::hand (10.0f).getTypefacePtr().get())
        return &handMap();
    if (typeface == Theme::mono (10.0f).getTypefacePtr().get())
        return &monoMap();
    return nullptr;
}

// DejaVu's letters stand taller than Kalam's at one font height: the fallback is sized so that its
// capitals and small letters, on average, match the hand font's, which is what the same height looks
// like on the board.
float letterHeight (const juce::Font& font, const char* letter)
{
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (font, letter, 0.0f, 0.0f);
    juce::Path outline;
    arrangement.createPath (outline);
    return outline.getBounds().getHeight();
}

juce::Font fallbackMatching (const juce::Font& font)
{
    static const float ratio = []
    {
        const auto hand = Theme::hand (100.0f);
        const auto fallback = Theme::fallbackAtHeightOf (hand);
        const float own = letterHeight (hand, "H") + letterHeight (hand, "x");
        const float other = letterHeight (fallback, "H") + letterHeight (fallback, "x");
        return own > 0.0f && other > 0.0f ? own / other : 1.0f;
    }();
    return Theme::fallbackAtHeightOf (font.withHeight (font.getHeight() * ratio));
}

bool isLayoutCharacter (juce::juce_wchar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
} // namespace

bool holds (const juce::Font& font, juce::juce_wchar c)
{
    const auto* map = mapOf (font);
    return map == nullptr || isLayoutCharacter (c) || map->holds (c);
}

bool fallbackHolds (juce::juce_wchar c)
{
    return fallbackMap().holds (c);
}

bool needsFallback (const juce::String& text, const juce::Font& font)
{
    const auto* map = mapOf (font);
    if (map == nullptr)
        return false;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (!isLayoutCharacter (c) && !map->holds (c) && fallbackMap().holds (c))
            return true;
    }
    return false;
}

std::vector<Run> split (const juce::String& text, const juce::Font& font)
{
    std::vector<Run> runs;
    const auto fallback = fallbackMatching (font);
    const auto* map = mapOf (font);
    int current = -1; // 0: the font's own, 1: the fallback
    // Each run is cut out of the text once, where it ends: the text is walked once, whatever its length.
    auto runStart = text.getCharPointer();
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto at = p;
        const auto c = p.getAndAdvance();
        // Spaces join the run they are in; a character neither font holds stays with the font's own.
        const bool own = map == nullptr || isLayoutCharacter (c) || map->holds (c);
        const int which = own || !fallbackHolds (c) ? 0 : 1;
        const int chosen = isLayoutCharacter (c) && current >= 0 ? current : which;
        if (chosen != current && current >= 0)
        {
            runs.push_back ({juce::String (runStart, at), current == 1 ? fallback : font});
            runStart = at;
        }
        current = chosen;
    }
    if (current >= 0)
        runs.push_back ({juce::String (runStart, text.getCharPointer().findTerminatingNull()),
                         current == 1 ? fallback : font});
    return runs;
}

namespace
{
float widthOf (const std::vector<Run>& runs)
{
    float sum = 0.0f;
    for (const auto& run : runs)
        sum += run.font.getStringWidthFloat (run.text);
    return sum;
}

// The first `count` characters, found without walking the rest of the text; `more` tells whether it goes on.
juce::String leading (const juce::String& text, int count, bool& more)
{
    auto end = text.getCharPointer();
    for (int i = 0; i < count && !end.isEmpty(); ++i)
        ++end;
    more = !end.isEmpty();
    return juce::String (text.getCharPointer(), end);
}

// The leading part of the text that first measures wider than `limit`, or the whole text when it is not;
// `more` tells whether the text goes on past it. Parts grow by doubling, so the work follows what can
// show, not the text's length.
juce::String leadingWiderThan (const juce::String& text, const juce::Font& font, float limit, bool& more)
{
    for (int count = 64;; count *= 2)
    {
        auto part = leading (text, count, more);
        if (!more || widthOf (split (part, font)) > limit)
            return part;
    }
}
} // namespace

float width (const juce::String& text, const juce::Font& font)
{
    return widthOf (split (text, font));
}

float width (const juce::String& text, const juce::Font& font, float limit)
{
    bool more = false;
    return width (leadingWiderThan (text, font, limit, more), font);
}

void drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
               juce::Justification justification, const juce::Font& font, float minimumHorizontalScale)
{
    // Squeezed to the minimum scale, no text wider than this shows whole, and a text cut to fit shows no
    // more than it: only that much of a long text is laid out and measured.
    const float widest = minimumHorizontalScale > 0.0f ? area.getWidth() / minimumHorizontalScale + 1.0f
                                                       : std::numeric_limits<float>::infinity();
    bool more = false;
    auto shown = std::isfinite (widest) ? leadingWiderThan (text, font, widest, more) : text;
    auto runs = split (shown, font);

    float w = widthOf (runs);
    float squeeze = 1.0f;
    if (w > area.getWidth() && w > 0.0f)
        squeeze = juce::jmax (minimumHorizontalScale, more ? 0.0f : area.getWidth() / w);
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    while (w * squeeze > area.getWidth() + 0.01f && shown.isNotEmpty())
    {
        shown = shown.dropLastCharacters (1).trimEnd();
        runs = split (shown + ellipsis, font);
        w = widthOf (runs);
        if (shown.isEmpty())
            break;
    }

    const float drawnWidth = w * squeeze;
    float x = area.getX();
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = area.getCentreX() - drawnWidth / 2.0f;
    else if (justification.testFlags (juce::Justification::right))
        x = area.getRight() - drawnWidth;

    const float lineHeight = font.getAscent() + font.getDescent();
    float top = area.getY();
    if (justification.testFlags (juce::Justification::verticallyCentred))
        top = area.getCentreY() - lineHeight / 2.0f;
    else if (justification.testFlags (juce::Justification::bottom))
        top = area.getBottom() - lineHeight;
    const float baseline = top + font.getAscent();

    juce::GlyphArrangement arrangement;
    float pen = 0.0f;
    for (const auto& run : runs)
    {
        arrangement.addLineOfText (run.font, run.text, pen, 0.0f);
        pen += run.font.getStringWidthFloat (run.text);
    }
    arrangement.draw (g, juce::AffineTransform::scale (squeeze, 1.0f).translated (x, baseline));
}

void append (juce::AttributedString& target, const juce::String& text, const juce::Font& font,
             juce::Colour colour)
{
    for (const auto& run : split (text, font))
        target.append (run.text, run.font, colour);
}

void insert (juce::TextEditor& editor, const juce::String& text, const juce::Font& font)
{
    const auto previous = editor.getFont();
    for (const auto& run : split (text, font))
    {
        editor.setFont (run.font);
        editor.insertTextAtCaret (run.text);
    }
    editor.setFont (previous);
}
} // namespace vellumbrix::ui::glyphs
