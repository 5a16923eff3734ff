#pragma once

#include "ui/canvas/PictureCache.h"
#include "ui/editor/BarButton.h"
#include "ui/editor/PanelGestures.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class QuilmoraQAudioProcessor;

namespace vellumbrix::ui
{
// The strip across the top: title, undo and redo with a history, factory-preset stepping, the preset
// menu, the A/B switch, help and the correlation readout. While the editor is open it also closes
// unnamed edits into one undo step per burst.
class TopBar : public juce::Component, public juce::Timer
{
public:
    // A text button that also fires after a 400 ms hold; the release ending a hold does not click.
    class PressableButton : public BarButton, private juce::Timer
    {
    public:
        ~PressableButton() override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

        // Whether a click should act; the owner asks at the start of its click handler.
        bool takeClick() noexcept { return gesture.takeClick(); }

        // Polls the hold while pressed; public so the gesture can be stepped at chosen instants.
        void timerCallback() override;

        std::function<void()> onLongPress;

    private:
        LongPressGesture gesture;
    };

    // Two halves, A and B: a click on the other half switches, a hold auditions, a right-click copies.
    class ABSwitch : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        ~ABSwitch() override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        std::function<void()> onSwitch;
        std::function<void (int)> onCopy;
        int activeSlot = 0;
        // Starts on A: the bar's ticks slide it to the active slot, on opening as after a switch.
        float knobPosition = 0.0f;
        // Menus open inside this component (the editor's scaled design container).
        juce::Component::SafePointer<juce::Component> menuParent;

    private:
        friend struct TopBarTestAccess;
        void handleCopyMenuResult (int result);
        AbHoldGesture hold;
    };

    explicit TopBar (QuilmoraQAudioProcessor& processor);
    ~TopBar() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Reads the label, the active slot and the stepping buttons' enablement from the processor.
    void refresh();

    // Popup menus open inside this component so they scale with the editor.
    void setMenuParent (juce::Component* parent);

    static juce::String correlationText (float correlation);
    static juce::String historyItemText (const juce::String& description, int k);

    std::function<void()> onBeforeStateChange;
    std::function<void()> onHelp;
    std::function<void()> onTimetable;
    std::function<void (const juce::String&)> onSavePreset;

private:
    friend struct TopBarTestAccess;

    juce::Component* menuParentOrEditor();
    void undoClicked();
    void presetsClicked();
    void showUndoHistory();
    void handleHistoryResult (int result);
    void stepPreset (bool forward);
    void handlePresetMenuResult (int result);
    void switchSlot();
    void copySlot (int target);
    void loadSlotIntoLiveState (int slot);
    void closeQuietUnnamedEdits();
    void paintStatic (juce::Graphics& g);
    juce::Rectangle<int> correlationStrip() const;

    QuilmoraQAudioProcessor& processor;
    PressableButton undoButton;
    PressableButton presetsButton;
    BarButton redoButton, prevButton, nextButton, helpButton;
    ABSwitch abSwitch;
    juce::StringArray userPresetNames;
    juce::String corrText;
    float titleWidth = -1.0f, eqWidth = -1.0f;
    juce::Component::SafePointer<juce::Component> menuParent;
    PictureCache staticPicture { true }; // the wood covers the whole bar

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};
} // namespace vellumbrix::ui
