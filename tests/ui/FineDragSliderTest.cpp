#include "ui/canvas/FineDragSlider.h"

#include <gtest/gtest.h>

using vellumbrix::ui::FineDragSlider;

namespace
{
// Drives a slider with mouse events from the desktop's main mouse source, as a drag would.
class Dragger
{
public:
    explicit Dragger (juce::Slider& s) : slider (s) {}

    void down (juce::Point<float> p, bool shift)
    {
        start = p;
        slider.mouseDown (event (p, shift));
    }

    void drag (juce::Point<float> p, bool shift) { slider.mouseDrag (event (p, shift)); }

    void up (juce::Point<float> p, bool shift) { slider.mouseUp (event (p, shift)); }

private:
    juce::MouseEvent event (juce::Point<float> p, bool shift) const
    {
        auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        if (shift)
            mods = mods.withFlags (juce::ModifierKeys::shiftModifier);

        const auto now = juce::Time (1700000000000);
        return juce::MouseEvent (
            juce::Desktop::getInstance().getMainMouseSource(), p, mods,
            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY, &slider, &slider, now, start, now, 1, p != start);
    }

    juce::Slider& slider;
    juce::Point<float> start;
};

void setUpKnob (juce::Slider& s)
{
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.setRange (0.0, 100.0);
    s.setMouseDragSensitivity (200);
    s.setValue (50.0, juce::dontSendNotification);
    s.setBounds (0, 0, 60, 60);
}

// Value after pressing at the centre and dragging upwards in steps of 1 px; shift(i) tells whether
// Shift is held at step i.
template <typename Slider, typename ShiftAt> double dragUp (int pixels, ShiftAt shiftAt)
{
    Slider s;
    setUpKnob (s);
    Dragger d (s);
    const juce::Point<float> origin (30.0f, 30.0f);
    d.down (origin, shiftAt (0));
    for (int i = 1; i <= pixels; ++i)
        d.drag (origin - juce::Point<float> (0.0f, (float)i), shiftAt (i));
    const double value = s.getValue();
    d.up (origin - juce::Point<float> (0.0f, (float)pixels), shiftAt (pixels));
    return value;
}
} // namespace

TEST (FineDragSlider, ShiftDragMovesAtAFifthOfTheSpeed)
{
    const double plain20 = dragUp<FineDragSlider> (20, [] (int) { return false; });
    const double shift100 = dragUp<FineDragSlider> (100, [] (int) { return true; });

    EXPECT_DOUBLE_EQ (plain20, 60.0); // 20 px of a 200 px full range
    EXPECT_DOUBLE_EQ (shift100, plain20);
}

TEST (FineDragSlider, WithoutShiftItDragsExactlyLikeTheFrameworkSlider)
{
    for (int pixels : {1, 7, 33, 80})
        EXPECT_DOUBLE_EQ (dragUp<FineDragSlider> (pixels, [] (int) { return false; }),
                          dragUp<juce::Slider> (pixels, [] (int) { return false; }))
            << pixels;
}

TEST (FineDragSlider, ChangingShiftMidDragDoesNotJump)
{
    // The step on which Shift changes still moves at the old speed, then the new speed takes over.
    // Shift pressed on step 51: 51 plain px (25.5), 49 fine px (4.9).
    EXPECT_NEAR (dragUp<FineDragSlider> (100, [] (int i) { return i > 50; }), 50.0 + 25.5 + 4.9, 1.0e-5);

    // Shift released on step 51: 51 fine px (5.1), 49 plain px (24.5).
    EXPECT_NEAR (dragUp<FineDragSlider> (100, [] (int i) { return i <= 50; }), 50.0 + 5.1 + 24.5, 1.0e-5);

    // Step by step: the event that changes Shift leaves the value where it was.
    FineDragSlider s;
    setUpKnob (s);
    Dragger d (s);
    d.down ({30.0f, 30.0f}, false);
    d.drag ({30.0f, 10.0f}, false);
    const double before = s.getValue();
    d.drag ({30.0f, 10.0f}, true);
    EXPECT_DOUBLE_EQ (s.getValue(), before);
    d.drag ({30.0f, 0.0f}, true);
    EXPECT_DOUBLE_EQ (s.getValue(), before + 1.0); // 10 px at 0.2 = 2 px of 200
    d.drag ({30.0f, 0.0f}, false);
    EXPECT_DOUBLE_EQ (s.getValue(), before + 1.0);
}

TEST (FineDragSlider, DisabledKnobIgnoresDrags)
{
    FineDragSlider s;
    setUpKnob (s);
    s.setEnabled (false);
    Dragger d (s);
    d.down ({30.0f, 30.0f}, false);
    d.drag ({30.0f, 0.0f}, false);
    EXPECT_DOUBLE_EQ (s.getValue(), 50.0);
}
