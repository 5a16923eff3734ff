#pragma once

#include "ui/look/GlyphRuns.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vellumbrix::ui
{
// A text field whose typed, pasted and given text is inserted run by run, each run in the font whose
// character map holds it, so characters the hand font lacks show in the embedded fallback instead of
// blank. The field's own font stays what it was set to.
class FallbackTextEditor : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    void insertTextAtCaret (const juce::String& text) override
    {
        const auto base = getFont();
        for (const auto& run : glyphs::split (text, base))
        {
            setFont (run.font);
            juce::TextEditor::insertTextAtCaret (run.text);
        }
        setFont (base);
    }

    // Replaces the whole text without a change notification.
    void setTextWithFallback (const juce::String& text)
    {
        clear();
        insertTextAtCaret (text);
    }
};
} // namespace vellumbrix::ui
