#pragma once

#include "ui/canvas/FineDragSlider.h"
#include "ui/canvas/PictureCache.h"
#include "ui/editor/BarButton.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QuilmoraQAudioProcessor;

namespace vellumbrix::ui
{
// The strip along the bottom: output trim, oversampling, analyzer, phase and resolution, bypass and
// proportional Q (all bound to their parameters), the delta monitor with its trim, DRAW, FREE, ALL CLEAR,
// the canvas's hint and the plug-in's latency.
class ContextBar : public juce::Component, public juce::Timer
{
public:
    // Click flips the delta monitor; the wheel trims its gain; a right-click resets the trim.
    class DeltaButton : public BarButton
    {
    public:
        ~DeltaButton() override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

        std::function<void (float)> onWheelStep;
        std::function<void()> onRightClick;
    };

    explicit ContextBar (QuilmoraQAudioProcessor& processor);
    ~ContextBar() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void setHint (const juce::String& text);
    juce::String makeLatencyText() const;
    static juce::String formatLatency (int samples, double sampleRate);
    static juce::String deltaHint (float trimDb);

    // The strip the hint is drawn in; only it is repainted when the hint changes.
    juce::Rectangle<int> hintStrip() const;
    juce::Rectangle<int> getLatencyArea() const noexcept { return latencyArea; }
    const juce::String& getHintText() const noexcept { return hintText; }
    // What the strip shows now: the stored hint, or the invitation to add a band while it is what the
    // board does on a double-click.
    juce::String shownHint() const;
    bool anyBandOn() const;
    // The canvas's hint shows while a band is on or the board is in Draw or Free mode.
    bool canvasHintWins() const;

    std::function<void (bool)> onDrawToggled;
    std::function<void (bool)> onFreeToggled;
    std::function<void()> onClearAll;

    juce::Button& getDrawButton() noexcept { return drawButton; }
    juce::Button& getFreeButton() noexcept { return freeButton; }

private:
    friend struct ContextBarTestAccess;

    void storeHint (const juce::String& text);
    void paintStatic (juce::Graphics& g);

    QuilmoraQAudioProcessor& processor;
    FineDragSlider outputKnob;
    juce::ComboBox osBox, analyzerBox, phaseBox, resolutionBox;
    BarButton bypassButton, drawButton, freeButton, clearButton, propQButton;
    DeltaButton deltaButton;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outputAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> osAttachment, analyzerAttachment,
        phaseAttachment, resolutionAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment, propQAttachment;

    std::vector<std::pair<juce::String, juce::Rectangle<int>>> captions;
    std::array<std::atomic<float>*, 24> bandOnParams{};
    juce::String hintText;
    int lastPhaseIndex = -1;
    int hintRight = 700;
    juce::String latencyText;
    juce::Rectangle<int> latencyArea;
    // The hint strip shows another text when bands turn on or off: the tick watches for that.
    bool lastAnyBandOn = false;
    PictureCache staticPicture { true }; // the wood covers the whole bar

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContextBar)
};
} // namespace vellumbrix::ui
