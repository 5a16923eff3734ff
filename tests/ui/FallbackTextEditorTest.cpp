/*
 * Renders a text field off screen with Greek and Cyrillic letters and an arrow in it, once given
 * as a whole and once inserted at the caret, and counts bright pixels to show that glyphs were
 * drawn.
 */
#include "EditorTestSupport.h"
#include "ui/look/FallbackTextEditor.h"
#include "ui/look/Theme.h"
#include "ui/look/VellumbrixLookAndFeel.h"

#include <gtest/gtest.h>

// Characters the hand font lacks show in the embedded fallback in a text field too, typed or given.
TEST (FallbackTextEditor, ShowsWhatTheHandFontLacks)
{
    vellumbrix::ui::Theme::ScopedTypefaceCache fonts;
    vellumbrix::ui::VellumbrixLookAndFeel lnf;
    auto inkOf = [&] (const juce::String& text, bool typed) {
        vellumbrix::ui::FallbackTextEditor field;
        field.setLookAndFeel (&lnf);
        field.setFont (vellumbrix::ui::Theme::hand (16.0f));
        field.setColour (juce::TextEditor::textColourId, juce::Colours::white);
        field.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
        field.setBounds (0, 0, 300, 30);
        if (typed)
            field.insertTextAtCaret (text);
        else
            field.setTextWithFallback (text);
        const auto image = field.createComponentSnapshot (field.getLocalBounds());
        // The snapshot has to come first, since taking the look and feel away may change how the
        // field paints.
        field.setLookAndFeel (nullptr);
        // The text is white on black, so a pixel over half brightness belongs to a glyph; the
        // background and faint smoothed edges add nothing.
        int ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ink += image.getPixelAt (x, y).getBrightness() > 0.5f;
        return ink;
    };
    const auto greek = juce::String::fromUTF8 ("\xce\xb1\xce\xb2\xce\xb3 \xd0\x9c\xd0\xb8\xd1\x80 \xe2\x86\x92");
    for (const bool typed : {false, true})
        EXPECT_GT (inkOf (greek, typed), 40) << typed;
}
