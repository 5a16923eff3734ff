#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

private:
    juce::Point<float> anchorMouse;
    juce::Point<float> anchorVirtual;
    bool fine = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FineDragSlider)
};
} // namespace vellumbrix::ui
