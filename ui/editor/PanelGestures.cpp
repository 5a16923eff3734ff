/*
 * Judges presses by times the caller passes in, so the gestures never read a clock themselves.
 * Each gesture starts with press, which records the time that later polls or the release are
 * measured from.
 */
#include "ui/editor/PanelGestures.h"

namespace vellumbrix::ui
{
namespace
{
std::function<juce::uint32()>& clockSource()
{
    // An empty source means the framework's counter.
    static std::function<juce::uint32()> source;
    return source;
}
} // namespace

juce::uint32 PanelClock::nowMs()
{
    const auto& source = clockSource();
    return source ? source() : juce::Time::getMillisecondCounter();
}

// Nested sources must end in reverse order, since each restores the one it found.
PanelClock::ScopedSource::ScopedSource (std::function<juce::uint32()> source) : previous (clockSource())
{
    clockSource() = std::move (source);
}

PanelClock::ScopedSource::~ScopedSource()
{
    clockSource() = std::move (previous);
}

void LongPressGesture::press (juce::uint32 now) noexcept
{
    pressStartMs = now;
    fired = false;
    // Drops a suppression left over when no click followed the last long press.
    suppressNextClick = false;
}

bool LongPressGesture::poll (juce::uint32 now, bool stillDown) noexcept
{
    if (fired || !stillDown || elapsedMs (now, pressStartMs) < holdMs)
        return false;
    fired = true;
    suppressNextClick = true;
    return true;
}

bool LongPressGesture::takeClick() noexcept
{
    if (!suppressNextClick)
        return true;
    suppressNextClick = false;
    return false;
}

bool AbHoldGesture::press (juce::uint32 now, int clickedSlot, int activeSlot) noexcept
{
    pressStartMs = now;
    switchedOnPress = clickedSlot != activeSlot;
    return switchedOnPress;
}

bool AbHoldGesture::release (juce::uint32 now) noexcept
{
    // Exactly 300 ms still keeps the new slot; 301 switches back.
    const bool back = switchedOnPress && elapsedMs (now, pressStartMs) > auditionMs;
    switchedOnPress = false;
    return back;
}
} // namespace vellumbrix::ui
