#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Text in the embedded fonts with a fallback for the characters they lack. The framework reports a
// character the font does not hold as present and draws glyph 0 (nothing), so each character is
// looked up in the font file's own character map: a run of characters the hand (or mono) font holds
// is drawn in it, a run it lacks in the fallback font at the same height, on one baseline. What
// neither holds (CJK, for one) stays blank.
namespace vellumbrix::ui::glyphs
{
struct Run
{
    juce::String text;
    juce::Font font;
};

// Whether the font file behind the font holds the character. Fonts that are neither embedded font
// count as holding everything.
bool holds (const juce::Font& font, juce::juce_wchar c);
bool fallbackHolds (juce::juce_wchar c);

// The text split into runs by the font whose character map holds each character.
std::vector<Run> split (const juce::String& text, const juce::Font& font);

// True when every character is the font's own, so the framework's plain text drawing is enough.
bool needsFallback (const juce::String& text, const juce::Font& font);

float width (const juce::String& text, const juce::Font& font);

// The width when it is at most `limit`; past it, some width above `limit`. Only about as much of the text
// as fits in `limit` is measured, however long the text.
float width (const juce::String& text, const juce::Font& font, float limit);

// One line in the area, placed by the justification; when too wide it is squeezed down to
// minimumHorizontalScale, then cut with an ellipsis.
void drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
               juce::Justification justification, const juce::Font& font,
               float minimumHorizontalScale = 1.0f);

// Each run appended with its own font (for text layouts: table cells, notes).
void append (juce::AttributedString& target, const juce::String& text, const juce::Font& font,
             juce::Colour colour);

// Each run inserted at the caret with its own font; the editor's font is restored afterwards.
void insert (juce::TextEditor& editor, const juce::String& text, const juce::Font& font);
} // namespace vellumbrix::ui::glyphs
