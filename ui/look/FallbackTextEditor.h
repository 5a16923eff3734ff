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
        // The framework deletes and cuts by inserting an empty text over the selection: that has no
        // runs, yet the selection must still go.
        if (text.isEmpty())
        {
            juce::TextEditor::insertTextAtCaret (text);
            return;
        }
        const auto base = getFont();
        for (const auto& run : glyphs::split (text, base))
        {
            setFont (run.font);
            juce::TextEditor::insertTextAtCaret (run.text);
        }
        setFont (base);
    }

    // Replaces the whole text without a change notification and without an undo step in the field,
    // as the framework's setText does.
    void setTextWithFallback (const juce::String& text)
    {
        clear();
        // A read-only field records no undo step: undo in the field never takes the given text away.
        const bool wasReadOnly = isReadOnly();
        setReadOnly (true);
        insertTextAtCaret (text);
        setReadOnly (wasReadOnly);
    }
};
} // namespace vellumbrix::ui
