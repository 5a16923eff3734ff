#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;

// The frame on screen must be what the state draws: every change that alters the board asks for a
// repaint, whichever view made it. Each scenario compares the frame the last real paint put on screen
// with a fresh paint of the same state.
namespace
{
// The editor on the display with the canvas's clock stopped: the test ticks it and lets the window's
// repaints through between ticks, as the running timer and the display would.
struct ShownBoard
{
    ShownBoard()
    {
        for (int b = 0; b < vellumbrix::kNumBands; ++b)
            p.set ("b" + juce::String (b + 1) + "_on", 0.0f);
        p.band (0, (int) vellumbrix::FilterType::Bell, 700.0f, -6.0f);
        p.set ("g_analyzer", 0.0f);
        editor = std::make_unique<QuilmoraQAudioProcessorEditor> (p.processor);
        addToDesktopAwayFromPointer (*editor);
        canvas().stopTimer();
        EXPECT_TRUE (pumpUntil ([this] { return Access::paintCount (canvas()) > 0; }, 10000));
        settle (12);
    }

    ~ShownBoard() { editor->removeFromDesktop(); }

    EqDisplay& canvas() { return editor->getCanvas(); }

    // Ticks one at a time, each followed by the paint it asked for.
    void settle (int ticks)
    {
        for (int t = 0; t < ticks; ++t)
        {
            tick (canvas());
            pump (25);
        }
        pump (150);
    }

    // Audio and ticks side by side, with the window painting in between.
    void play (int ticks)
    {
        for (int t = 0; t < ticks; ++t)
        {
            p.runNoise (juce::roundToInt (48000 * 0.033), 0.4f);
            tick (canvas());
            pump (25);
        }
        pump (150);
    }

    // How far the frame on screen lies from a fresh paint of the state as it is now.
    int staleness()
    {
        const auto shown = Access::shownFrame (canvas());
        const float scale = Access::shownFrameScale (canvas());
        Access::dropPictureCaches (canvas());
        // The canvas's own drawing, without the card and the popup that lie over it on screen.
        juce::Image fresh (juce::Image::RGB, shown.getWidth(), shown.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (fresh);
        g.addTransform (juce::AffineTransform::scale (scale));
        canvas().paint (g);
        return maxChannelDifference (shown, fresh);
    }

    juce::Component& findByTitle (const juce::String& title)
    {
        std::function<juce::Component*(juce::Component&)> find = [&] (juce::Component& c) -> juce::Component* {
            if (c.getTitle() == title)
                return &c;
            for (auto* child : c.getChildren())
                if (auto* found = find (*child))
                    return found;
            return nullptr;
        };
        auto* found = find (*editor);
        jassert (found != nullptr);
        return *found;
    }

    // A click through the window, as the user makes it.
    void click (juce::Component& target)
    {
        const auto at = editor->getLocalPoint (&target, target.getLocalBounds().getCentre().toFloat());
        for (auto mods : {juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                          juce::ModifierKeys()})
            editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                                 juce::MouseInputSource::defaultPressure,
                                                 juce::MouseInputSource::defaultOrientation,
                                                 clock += 1000);
    }

    PreparedProcessor p;
    std::unique_ptr<QuilmoraQAudioProcessorEditor> editor;
    juce::int64 clock = juce::Time::currentTimeMillis();
};
} // namespace

TEST (CanvasRepaint, AnAnalyzerSwitchedOffTakesItsSpectrumAlong)
{
    struct Route
    {
        const char* name;
        std::function<void (ShownBoard&, int)> setMode;
    };
    const Route routes[] = {
        {"host automation", [] (ShownBoard& b, int mode) { b.p.set ("g_analyzer", (float) mode); }},
        {"context bar",
         [] (ShownBoard& b, int mode) {
             auto& box = dynamic_cast<juce::ComboBox&> (b.findByTitle ("Analyzer mode"));
             box.setSelectedItemIndex (mode, juce::sendNotificationSync);
         }},
    };
    for (const auto& route : routes)
    {
        ShownBoard b;
        b.canvas().setAnalyzerPeakHold (true);
        route.setMode (b, 3);
        b.play (30);
        ASSERT_LE (b.staleness(), 3) << route.name << ": a running analyzer is painted as it moves";

        route.setMode (b, 0);
        b.settle (20);
        EXPECT_LE (b.staleness(), 3) << route.name << ": Off";

        // Back on, while nothing plays: the levels it kept show again.
        route.setMode (b, 1);
        b.settle (3);
        EXPECT_LE (b.staleness(), 3) << route.name << ": Pre";
    }
}

TEST (CanvasRepaint, DeltaFromTheContextBarShowsAndGoesOnTheBoard)
{
    ShownBoard b;
    auto& delta = b.findByTitle ("Delta monitor");
    for (const bool on : {true, false})
    {
        b.click (delta);
        ASSERT_EQ (b.p.processor.deltaActive.load(), on);
        b.settle (4);
        EXPECT_LE (b.staleness(), 3) << (on ? "DELTA on" : "DELTA off");
    }
}

TEST (CanvasRepaint, AnExpiredValueReadoutLeavesNoRemnant)
{
    ShownBoard b;
    Access::select (b.canvas(), 0);
    EXPECT_TRUE (b.canvas().keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_GT (Access::readoutTicks (b.canvas()), 0);
    b.settle (50);
    EXPECT_EQ (Access::readoutTicks (b.canvas()), 0);
    EXPECT_LE (b.staleness(), 3);
}
