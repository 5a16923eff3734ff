#pragma once

#include "ui/canvas/PictureCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QuilmoraQAudioProcessor;

namespace vellumbrix::ui
{
// The column right of the canvas: input and output peak bars with hold lines, readouts and clip
// latches. Peaks are taken from the processor by exchange, so none is lost or counted twice.
class IOMeter : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    struct BarState
    {
        float level = 0.0f;
        float hold = 0.0f;
        int holdTicks = 0;
    };

    explicit IOMeter (QuilmoraQAudioProcessor& processor);
    ~IOMeter() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void drawBar (juce::Graphics& g, juce::Rectangle<float> frame, const BarState& state) const;

    // One tick of a bar's ballistics and hold for the sample x.
    static void advance (BarState& state, float x) noexcept;
    // The readout of a level: "-∞" at or below -59.5 dB, else dB with one decimal.
    static juce::String readout (float level);
    // Fraction of a bar's inner height for a linear level (-60 ... +3 dB).
    static float fraction (float level) noexcept;

    const BarState& inputState() const noexcept { return inState; }
    const BarState& outputLeftState() const noexcept { return outLeftState; }
    const BarState& outputRightState() const noexcept { return outRightState; }
    bool inputClipped() const noexcept { return inClip; }
    bool outputClipped() const noexcept { return outClip; }
    int backgroundBuilds() const noexcept { return builds; }

private:
    friend struct IOMeterTestAccess;

    void paintBackground (juce::Graphics& g, int w, int h) const;
    // The hatching of a bar from the bottom up to `top`, every third line.
    static void drawHatching (juce::Graphics& g, juce::Rectangle<float> inner, float top);
    static void drawHoldLine (juce::Graphics& g, juce::Rectangle<float> inner, float hold);
    // A bar from the full hatching cached in `hatching`, clipped at the level.
    void drawCachedBar (juce::Graphics& g, juce::Rectangle<float> frame, const BarState& state);

    QuilmoraQAudioProcessor& processor;
    BarState inState, outLeftState, outRightState;
    bool inClip = false, outClip = false;
    PictureCache background;
    // Every bar's hatching at full height: a bar is this picture clipped at its level.
    PictureCache hatching;
    int builds = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IOMeter)
};
} // namespace vellumbrix::ui
