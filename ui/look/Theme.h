#pragma once

#include <juce_graphics/juce_graphics.h>

// One look for every view: palette, band colours, the two embedded fonts and the text formatters.
// Message thread only.
namespace vellumbrix::ui::Theme
{
inline const juce::Colour frame (0xFF3A2614);
inline const juce::Colour graphBg (0xFF1C2B22);
inline const juce::Colour panel (0xFF16211B);
inline const juce::Colour panelRaised (0xFF223428);
inline const juce::Colour gridFaint (0xFF26362C);
inline const juce::Colour grid (0xFF2E4034);
inline const juce::Colour gridStrong (0xFF44584A);
inline const juce::Colour accent (0xFFE8D888);
inline const juce::Colour accentDim (0x33E8D888);
inline const juce::Colour chalkYellow (0xFFE8D06B);
inline const juce::Colour curve (0xFFF0EDE0);
inline const juce::Colour textHi (0xFFF0EDE0);
inline const juce::Colour textMid (0xFFB9C2B4);
inline const juce::Colour textLo (0xFF7E8B7F);
inline const juce::Colour warn (0xFFE89080);
inline const juce::Colour secondary (0xFF9ECBE8);
inline const juce::Colour wood (0xFF5A3C22);
inline const juce::Colour woodDark (0xFF3A2614);

// Hand-lettering font (Kalam Bold); height = size + min(0.15 * size, 2). The flag has no effect.
juce::Font hand (float size, bool flag = false);

// Monospaced readout font (JetBrains Mono Regular), same height rule. The flag has no effect.
juce::Font mono (float size, bool flag = false);

// The fallback font (DejaVu Sans Bold) at the given font's height: for characters the hand font lacks.
juce::Font fallbackAtHeightOf (const juce::Font& font);

// Eight-colour cycle: band & 7.
juce::Colour forBand (int band);

// "20 Hz", "1.23 kHz", "12.3 kHz".
juce::String fmtHz (float hz);

// "+3.0 dB", "-2.5 dB"; always one decimal, the second argument has no effect.
juce::String fmtDb (float db, int decimals = 1);

// Nearest equal-tempered note with its cents offset ("A4 +39c"); empty for no pitch. The flag has no effect.
juce::String noteName (float hz, bool flag = false);

// Keeps the parsed typefaces alive while at least one instance exists; the last one to go releases
// them. Fonts made earlier hold their own reference and keep drawing.
class ScopedTypefaceCache
{
public:
    ScopedTypefaceCache();
    ~ScopedTypefaceCache();

    ScopedTypefaceCache (const ScopedTypefaceCache&) = delete;
    ScopedTypefaceCache& operator= (const ScopedTypefaceCache&) = delete;
};
} // namespace vellumbrix::ui::Theme
