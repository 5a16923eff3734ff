#pragma once

#include "ui/look/FallbackTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/canvas/PictureCache.h"

#include <functional>

namespace vellumbrix::ui
{
// Asks for the name of a user preset on a small chalk card over the dimmed editor. Return or SAVE
// hands the trimmed name to onCommit; CANCEL, Escape or a press outside the card close it unsaved.
class SavePresetPrompt : public juce::Component
{
public:
    static constexpr int maxNameLength = 40;

    SavePresetPrompt();
    ~SavePresetPrompt() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // Hands the trimmed name to onCommit when it is not empty, then closes the prompt in every case.
    void commit();

    // Fills the field with the name, selected, without a change notification and without a failure line.
    void setProposedName (const juce::String& name);

    // A short line on the card saying the last save wrote nothing; cleared by setProposedName.
    void showFailure (const juce::String& text);
    const juce::String& getFailureText() const noexcept { return failureText; }

    // The card: 420 × 150, centred.
    juce::Rectangle<float> cardArea() const;

    std::function<void (const juce::String& name)> onCommit;

    FallbackTextEditor nameField;
    juce::TextButton saveButton{"SAVE"};
    juce::TextButton cancelButton{"CANCEL"};

private:
    void hideIfVisible();

    juce::String failureText;
    void paintCard (juce::Graphics& g) const;

    PictureCache picture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SavePresetPrompt)
};
} // namespace vellumbrix::ui
