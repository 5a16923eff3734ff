#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vellumbrix::ui
{
// A slider whose drag moves at a fifth of the speed while Shift is held. Pressing or releasing Shift
// mid-drag re-anchors the drag, so the value carries on from where it is instead of jumping.
class FineDragSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;
    ~FineDragSlider() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    // Called as a press, a wheel step, a typed value or a reset is about to begin the slider's host
    // gesture, so that whoever holds a gesture open on the same parameter can end it first.
    std::function<void()> onBeforeGesture;

protected:
    void startedDragging() override;

private:
    juce::Point<float> anchorMouse;
    juce::Point<float> anchorVirtual;
    bool fine = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FineDragSlider)
};
} // namespace vellumbrix::ui
