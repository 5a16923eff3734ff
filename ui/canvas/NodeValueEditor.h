#pragma once

#include "ui/canvas/ValueParsers.h"
#include "ui/look/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vellumbrix::ui
{
// The canvas's small typed-input popup. Field mode edits one value of one band (frequency, gain or Q,
// Tab moving between them); command mode takes a one-line command such as "1k +3 q2". It parses what
// is typed and hands valid values to the canvas through its callbacks; it never touches a parameter.
class NodeValueEditor : public juce::Component, public juce::Timer
{
public:
    enum class Field
    {
        Freq = 0,
        Gain = 1,
        Q = 2
    };

    using ParsedCommand = parsers::ParsedCommand;

    // The text field; Tab is consumed and reported with the Shift state.
    class InnerEditor : public juce::TextEditor
    {
    public:
        ~InnerEditor() override;
        bool keyPressed (const juce::KeyPress& key) override;
        void focusLost (FocusChangeType cause) override;
        std::function<void (bool)> onTab;
        // Called as the focus leaves, before the component taking it goes on (onFocusLost comes later,
        // as a message).
        std::function<void()> onFocusLeaving;
    };

    NodeValueEditor();
    ~NodeValueEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Field mode at these bounds, seeded with the band's frequency; the canvas places it beside the node.
    void openField (juce::Rectangle<int> bounds);
    void openCommand (const juce::String& seed, juce::Colour colour, int bandNumber,
                      juce::Rectangle<int> area);
    void setSeedText (float value);
    // Returns whether the text was accepted (or left as seeded).
    bool commitCurrent (bool close);
    void commitCommand (bool close);
    // Hides the popup, stops its timer and reports it; nothing is applied.
    void close();

    static bool parseFreq (const juce::String& text, float& hz) { return parsers::parseFreq (text, hz); }
    static bool parseGain (const juce::String& text, float& db) { return parsers::parseGain (text, db); }
    static bool parseQ (const juce::String& text, float& q) { return parsers::parseQ (text, q); }
    static ParsedCommand parseCommand (const juce::String& text) { return parsers::parseCommand (text); }

    std::function<void (Field, float)> setFieldValue;
    std::function<void()> onEditorClosed;
    std::function<void()> onEdit;
    std::function<float (Field)> getFieldValue;
    std::function<void (const juce::String&)> applyCommand;
    std::function<void()> onCommandNext;
    std::function<void (const juce::String&)> onCommandPreview;

    InnerEditor inner;
    Field field = Field::Freq;
    bool commandMode = false;
    juce::Colour bandColour = Theme::accent;
    int bandNumber = 1;
    int errorFlashTicks = 0;

private:
    void textChanged();
    void tab (bool backwards);
    void flashError();

    // The text last seeded: committing it untouched writes nothing, so the seed's rounding never moves a
    // band.
    juce::String seededText;
    // The text was applied as the focus left; the focus-loss message that follows closes the popup.
    bool closeOnFocusLoss = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodeValueEditor)
};
} // namespace vellumbrix::ui
