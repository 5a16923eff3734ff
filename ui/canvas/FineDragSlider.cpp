/*
 * Hands the stock slider a virtual pointer position that covers a fifth of the real distance while
 * Shift is down, and runs a hook as a drag starts.
 */
#include "ui/canvas/FineDragSlider.h"

namespace vellumbrix::ui
{
namespace
{
float factor (bool fine)
{
    return fine ? 0.2f : 1.0f;
}
} // namespace

FineDragSlider::~FineDragSlider() = default;

void FineDragSlider::mouseDown (const juce::MouseEvent& e)
{
    anchorMouse = anchorVirtual = e.position;
    fine = e.mods.isShiftDown();
    juce::Slider::mouseDown (e);
}

void FineDragSlider::mouseDrag (const juce::MouseEvent& e)
{
    const bool shift = e.mods.isShiftDown();

    if (shift != fine)
    {
        // Bank the distance covered at the old speed before switching: 50 px plain, then 10 px
        // fine, gives 50 + 2 = 52.
        anchorVirtual += (e.position - anchorMouse) * factor (fine);
        anchorMouse = e.position;
        fine = shift;
    }

    const auto virtualPosition = anchorVirtual + (e.position - anchorMouse) * factor (fine);

    if (isEnabled())
        juce::Slider::mouseDrag (e.withNewPosition (virtualPosition));
}

void FineDragSlider::startedDragging()
{
    // The framework calls this before its listeners, the attachment that begins the gesture among them.
    if (onBeforeGesture)
        onBeforeGesture();
}
} // namespace vellumbrix::ui
