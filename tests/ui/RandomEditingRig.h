#pragma once

#include "EditingTestSupport.h"

#include "ui/editor/ContextBar.h"
#include "ui/editor/TopBar.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <vector>

namespace vellumbrix::ui::test
{
// The whole editor on the desktop at a scale, driven only through its window: presses, drags, wheel steps
// and keys go through the peer, so hit-testing, focus, menus and the scale transform are the real ones.
// Every host gesture is counted, and after every event the rig checks that none was begun twice or ended
// unbegun, and that with the pointer up none stays open but the one the canvas latches across a nudge run.
class RandomEditingRig
{
public:
    struct Event
    {
        juce::String description;
        std::function<void (RandomEditingRig&)> run;
    };

    explicit RandomEditingRig (float scale)
    {
        p.processor.apvts.state.setProperty ("uiScale", (double)scale, nullptr);
        editor = std::make_unique<QuilmoraQAudioProcessorEditor> (p.processor);
        addToDesktopAwayFromPointer (*editor);
        editor->toFront (true);
        for (int i = 0; i < 50 && (peer() == nullptr || !peer()->isFocused()); ++i)
            pump (20);
        pump (50);
    }

    ~RandomEditingRig()
    {
        juce::ModifierKeys::currentModifiers = {};
        juce::PopupMenu::dismissAllActiveMenus();
        editor->removeFromDesktop();
        editor.reset();
    }

    EqDisplay& canvas() { return editor->getCanvas(); }
    juce::ComponentPeer* peer() const { return editor->getPeer(); }
    QuilmoraQAudioProcessor& processor() { return p.processor; }

    // Runs the events in order, checking after each; on a fault, says which event and what came before.
    // True when every event left the gestures sound.
    bool run (const std::vector<Event>& events, const juce::String& label)
    {
        for (size_t i = 0; i < events.size(); ++i)
        {
            history.push_back (events[i].description);
            events[i].run (*this);
            pump (1);
            const auto fault = gestureFault();
            if (fault.isNotEmpty())
            {
                std::ostringstream recent;
                for (size_t k = history.size() > 12 ? history.size() - 12 : 0; k < history.size(); ++k)
                    recent << "\n    " << k << ": " << history[k];
                ADD_FAILURE() << label << ", event " << history.size() - 1 << " (" << events[i].description
                              << "): " << fault << "\n  events so far:" << recent.str();
                return false;
            }
        }
        return true;
    }

    // Points of the canvas, the editor's controls and the card, in editor pixels.
    juce::Point<float> onCanvas (juce::Point<float> canvasPoint)
    {
        return editor->getLocalPoint (&canvas(), canvasPoint);
    }
    juce::Point<float> centreOf (juce::Component& c)
    {
        return editor->getLocalPoint (&c, c.getLocalBounds().getCentre().toFloat());
    }

    // The first showing descendant that passes the test.
    template <typename Test> juce::Component* find (Test&& test)
    {
        std::function<juce::Component*(juce::Component&)> search =
            [&] (juce::Component& c) -> juce::Component*
        {
            for (auto* child : c.getChildren())
            {
                if (child->isShowing() && test (*child))
                    return child;
                if (auto* found = search (*child))
                    return found;
            }
            return nullptr;
        };
        return search (*editor);
    }
    juce::Button* button (const juce::String& text)
    {
        return dynamic_cast<juce::Button*> (find (
            [&] (juce::Component& c)
            {
                auto* b = dynamic_cast<juce::Button*> (&c);
                return b != nullptr && b->getButtonText() == text;
            }));
    }
    juce::Component* openMenu()
    {
        return find ([] (juce::Component& c)
                     { return juce::String (typeid (c).name()).contains ("MenuWindow"); });
    }

    // Mouse and keys, as the platform layer delivers them.
    void send (juce::Point<float> at, juce::ModifierKeys mods)
    {
        clock += 10;
        juce::ModifierKeys::currentModifiers = mods;
        peer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                  juce::MouseInputSource::defaultPressure,
                                  juce::MouseInputSource::defaultOrientation, clock);
        pointerDown = mods.isAnyMouseButtonDown();
    }
    void move (juce::Point<float> at, juce::ModifierKeys mods = {}) { send (at, mods); }
    void click (juce::Point<float> at, juce::ModifierKeys mods = {},
                juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        clock += 1000;
        move (at, mods);
        send (at, mods.withFlags (button.getRawFlags()));
        send (at, mods);
        juce::ModifierKeys::currentModifiers = {};
    }
    void doubleClick (juce::Point<float> at)
    {
        clock += 1000;
        move (at);
        for (int i = 0; i < 2; ++i)
        {
            send (at, juce::ModifierKeys::leftButtonModifier);
            send (at, {});
        }
    }
    // A press at `from`, a drag in steps to `to` with the canvas and card timers run `ticksHeld` times in
    // all on the way (the time the button is held), and the release. Messages posted meanwhile (a focus
    // loss, say) are delivered after each move, as the platform's event loop delivers them when the first
    // move was already queued behind the press.
    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods, int steps,
               int ticksHeld, const std::function<void()>& midway = {})
    {
        clock += 1000;
        move (from, mods);
        const auto held = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        send (from, held);
        for (int i = 1; i <= steps; ++i)
        {
            send (from + (to - from) * ((float)i / (float)steps), held);
            pump (1);
            for (int t = 0; t < ticksHeld / steps; ++t)
                tick();
            if (i == steps / 2 && midway)
                midway();
        }
        send (to, mods);
        juce::ModifierKeys::currentModifiers = {};
    }
    void wheel (juce::Point<float> at, float deltaY, juce::ModifierKeys mods = {})
    {
        move (at, mods);
        juce::ModifierKeys::currentModifiers = mods;
        juce::MouseWheelDetails details{};
        details.deltaY = deltaY;
        clock += 10;
        peer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at, clock, details);
        juce::ModifierKeys::currentModifiers = {};
    }
    void key (const juce::KeyPress& k)
    {
        juce::ModifierKeys::currentModifiers = k.getModifiers();
        peer()->handleKeyPress (k);
        juce::ModifierKeys::currentModifiers = {};
    }
    void type (const juce::String& text)
    {
        for (auto c : text)
            key (juce::KeyPress ((int)c, {}, c));
    }
    // One 33 ms tick of the canvas's and the card's timers, as the message loop would run them.
    void tick()
    {
        canvas().timerCallback();
        Access::inspector (canvas()).timerCallback();
    }

    // What is wrong with the host gestures right now, or nothing.
    juce::String gestureFault()
    {
        if (gestures.unbalanced)
            return "a gesture was begun twice or ended unbegun (" + gestures.firstFault + ")";
        if (pointerDown)
            return {};
        const int latched = Access::latchedBand (canvas());
        const auto latchedId =
            latched >= 0 ? "b" + juce::String (latched + 1) + "_" + Access::latchedParamId (canvas())
                         : juce::String();
        for (const auto& [index, open] : gestures.open)
            if (open != 0 && gestures.nameOf (index) != latchedId)
                return gestures.nameOf (index) + " stays open with the pointer up and no latch holding it";
        return {};
    }

    // Counts gestures as a host sees them and names the first fault.
    struct HostGestures : GestureCounter
    {
        using GestureCounter::GestureCounter;
        void parameterGestureChanged (int index, bool starting) override
        {
            const bool wasUnbalanced = unbalanced;
            GestureCounter::parameterGestureChanged (index, starting);
            if (unbalanced && !wasUnbalanced)
                firstFault = juce::String (starting ? "begun twice: " : "ended unbegun: ") + nameOf (index);
        }
        juce::String nameOf (int index)
        {
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
                return ranged->paramID;
            return juce::String (index);
        }
        juce::String firstFault;
    };

    DisplayFocusLock focusLock;
    PreparedProcessor p;
    HostGestures gestures{p.processor};
    std::unique_ptr<QuilmoraQAudioProcessorEditor> editor;
    juce::int64 clock = juce::Time::currentTimeMillis();
    bool pointerDown = false;
    std::vector<juce::String> history;
};
} // namespace vellumbrix::ui::test
