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

    // Typing and pasting stop at this many characters; a text given by setTextWithFallback goes in
    // whole (a name or memo written elsewhere may be longer, and showing it must not cut it).
    void setTypingLimit (int maxLength)
    {
        typingLimit.maxLength = maxLength;
        setInputFilter (&typingLimit, false);
    }

    // Replaces the whole text without a change notification and without an undo step in the field,
    // as the framework's setText does. The field then counts as untouched until its text differs.
    void setTextWithFallback (const juce::String& text)
    {
        clear();
        const juce::ScopedValueSetter<bool> whole (typingLimit.bypassed, true);
        // A read-only field records no undo step: undo in the field never takes the given text away.
        const bool wasReadOnly = isReadOnly();
        setReadOnly (true);
        insertTextAtCaret (text);
        setReadOnly (wasReadOnly);
        shownAsGiven = getText();
    }

    // Whether the text still reads as setTextWithFallback left it (a single line shows line breaks as
    // spaces, so the shown text may differ from the given one): leaving such a field changes nothing.
    bool isUntouched() const { return getText() == shownAsGiven; }

private:
    struct TypingLimit : juce::TextEditor::InputFilter
    {
        juce::String filterNewText (juce::TextEditor& editor, const juce::String& text) override
        {
            if (bypassed || maxLength <= 0)
                return text;
            const int kept = editor.getTotalNumChars() - editor.getHighlightedRegion().getLength();
            return text.substring (0, juce::jmax (0, maxLength - kept));
        }

        int maxLength = 0;
        bool bypassed = false;
    };

    TypingLimit typingLimit;
    juce::String shownAsGiven;
};
} // namespace vellumbrix::ui
