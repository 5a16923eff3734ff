#pragma once

#include "ui/canvas/FineDragSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QuilmoraQAudioProcessor;

namespace vellumbrix::ui
{
// The floating card beside the selected band's node: dynamics (DYN, AUTO, threshold, range, attack,
// release) for bands that carry gain, saturation (drive, character) for every band, a pin and a close
// button. The controls are bound to the band's parameters by attachments, so every change is a host
// edit with undo. The canvas drives selection, placement, dimming and fading through the public state.
class BandInspector : public juce::Component, public juce::Timer
{
public:
    class PinButton : public juce::Button
    {
    public:
        PinButton();
        ~PinButton() override;
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    explicit BandInspector (QuilmoraQAudioProcessor& processor);
    ~BandInspector() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    void rebuildBand();
    void positionNear (juce::Point<int> node, juce::Rectangle<int> area);
    void refreshKnobEnables();
    int cardHeight() const noexcept { return showDynamics ? 154 : 89; }

    // Starts showing the card for its band: faded in from nothing when it was hidden.
    void show();

    std::function<void()> onClose;
    std::function<void()> onAutoHide;
    // Before a knob begins its host gesture: the canvas ends a nudge run it holds on the same band.
    std::function<void()> onBeforeKnobGesture;

    int band = -1;
    int idleTicks = 0;
    bool showDynamics = true;
    bool placedRight = true;
    int arrowY = 40;
    float fade = 0.0f;
    float fadeTarget = 0.0f;
    bool dimmed = false;
    bool fadingOut = false;
    bool pinned = false;
    int lastBand = -1;
    juce::Point<float> smoothedPos;
    int cachedType = -1;

    FineDragSlider thrKnob, rangeKnob, atkKnob, relKnob, driveKnob, charKnob;
    juce::TextButton dynButton{"DYN"}, autoButton{"AUTO"}, closeButton{"x"};
    PinButton pinButton;

    // Test seam: whether a mouse button is held, as the auto-hide and the rebuild guard see it.
    std::function<bool()> mouseButtonHeld;

private:
    struct Caption
    {
        juce::String text;
        juce::Rectangle<int> area;
    };

    int currentType() const;
    bool knobHeld() const;
    void endHeldKnobGestures();
    bool userIsBusy() const;
    bool idleNow() const;
    void tickFade();

    QuilmoraQAudioProcessor& processor;
    const std::atomic<float>* typeValue = nullptr;
    const std::atomic<float>* dynAutoValue = nullptr;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    std::unique_ptr<ButtonAttachment> dynAttachment, autoAttachment;
    std::unique_ptr<SliderAttachment> thrAttachment, rangeAttachment, atkAttachment, relAttachment,
        driveAttachment, charAttachment;
    // Each knob with its attachment and the band parameter ("b<n>_" + suffix) it is bound to.
    struct KnobBinding
    {
        FineDragSlider BandInspector::*knob;
        std::unique_ptr<SliderAttachment> BandInspector::*attachment;
        const char* suffix;
        bool dynamics; // shown only for the types that take dynamics
    };
    static const KnobBinding knobBindings[6];
    // The parameters the attachments are bound to ("b<n>_"), and a rebuild put off while a knob is held:
    // dropping a held knob's attachment would leave its host gesture open.
    juce::String boundPrefix;
    bool rebuildPending = false;
    std::vector<Caption> captions;
    // The pointer is over the card or one of its controls, as the mouse events have told it.
    bool pointerOver = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandInspector)
};
} // namespace vellumbrix::ui
