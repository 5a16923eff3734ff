#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Timing rules of the panels' press gestures and of the undo grouping, apart from any component so
// they can be exercised at exact millisecond values.
namespace vellumbrix::ui
{
// The framework's 32-bit millisecond counter, replaceable so that tests can stand at any instant,
// including just before the counter wraps.
class PanelClock
{
public:
    static juce::uint32 nowMs();

    // Replaces the source while it lives; the previous one returns on destruction.
    class ScopedSource
    {
    public:
        explicit ScopedSource (std::function<juce::uint32()> source);
        ~ScopedSource();

    private:
        std::function<juce::uint32()> previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedSource)
    };
};

// Unsigned difference, so an interval that spans the counter's wrap stays right.
inline juce::uint32 elapsedMs (juce::uint32 now, juce::uint32 since) noexcept
{
    return now - since;
}

// A press held 400 ms fires once; the release that ends it must not also click.
class LongPressGesture
{
public:
    static constexpr juce::uint32 holdMs = 400;

    void press (juce::uint32 now) noexcept;
    // True exactly once, on the first poll at least holdMs after the press while the button is down.
    bool poll (juce::uint32 now, bool stillDown) noexcept;
    // Whether a click should act; a click suppressed by a fired long press is consumed here.
    bool takeClick() noexcept;
    bool hasFired() const noexcept { return fired; }

private:
    juce::uint32 pressStartMs = 0;
    bool fired = false;
    bool suppressNextClick = false;
};

// The A/B switch: a press on the inactive half switches at once; holding it longer than 300 ms
// auditions it only while held, so the release switches back.
class AbHoldGesture
{
public:
    static constexpr juce::uint32 auditionMs = 300;

    // True when this press switches slots.
    bool press (juce::uint32 now, int clickedSlot, int activeSlot) noexcept;
    // True when the release switches back.
    bool release (juce::uint32 now) noexcept;

private:
    juce::uint32 pressStartMs = 0;
    bool switchedOnPress = false;
};

// Unnamed edits close into one undo step once 500 ms passed without a parameter change.
struct UndoCoalescing
{
    static constexpr juce::uint32 quietMs = 500;

    static bool closesStep (int actionsInCurrentTransaction, juce::uint32 now,
                            juce::uint32 lastChangeMs) noexcept
    {
        return actionsInCurrentTransaction > 0 && elapsedMs (now, lastChangeMs) >= quietMs;
    }
};
} // namespace vellumbrix::ui
