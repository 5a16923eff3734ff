#pragma once

#include "EditorTestSupport.h"

#include "processor/ParameterWrites.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace vellumbrix::ui::test
{
// Counts the host change gestures of every parameter, as a host would see them.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }
    ~GestureCounter() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override
    {
        (starting ? begun : ended) += 1;
        open[index] += starting ? 1 : -1;
        if (open[index] < 0 || open[index] > 1)
            unbalanced = true;
    }
    bool balanced() const
    {
        for (const auto& [index, n] : open)
            if (n != 0)
                return false;
        return !unbalanced;
    }
    int openCount() const
    {
        int n = 0;
        for (const auto& [index, count] : open)
            n += count;
        return n;
    }

    juce::AudioProcessor& processor;
    std::map<int, int> open;
    int begun = 0, ended = 0;
    bool unbalanced = false;
};

// The real editor on the desktop, its canvas driven by mouse events through the window and by keys,
// with every host gesture counted. Every scenario must end with each gesture closed.
struct EditingRig
{
    EditingRig()
    {
        // A clean board: the factory bands are switched off, so each scenario places its own.
        for (int b = 0; b < vellumbrix::kNumBands; ++b)
            p.set ("b" + juce::String (b + 1) + "_on", 0.0f);
        editor = std::make_unique<QuilmoraQAudioProcessorEditor> (p.processor);
        addToDesktopAwayFromPointer (*editor);
        // The pointer is shared by every scenario of a test program: a press held when an earlier one
        // closed its editor would swallow this scenario's first press.
        release ({-200.0f, -200.0f});
        pump (60);
        settle();
    }

    ~EditingRig()
    {
        juce::ModifierKeys::currentModifiers = {};
        juce::PopupMenu::dismissAllActiveMenus();
        editor.reset();
        EXPECT_TRUE (gestures.balanced()) << "open gestures: " << gestures.openCount();
        EXPECT_EQ (gestures.begun, gestures.ended);
    }

    EqDisplay& canvas() { return editor->getCanvas(); }

    // Records pending parameter changes and starts the history afresh.
    void settle()
    {
        flushParameterChangesToUndo (p.processor.apvts);
        p.processor.undoManager.clearUndoHistory();
    }

    juce::String undoName()
    {
        flushParameterChangesToUndo (p.processor.apvts);
        return p.processor.undoManager.getUndoDescription();
    }

    // Event times come from the rig's own clock, so clicks are double-clicks only when a test says so.
    void send (juce::Point<float> canvasPoint, juce::ModifierKeys mods)
    {
        clock += 10;
        juce::ModifierKeys::currentModifiers = mods; // as the platform layer sets them, buttons included
        const auto at = editor->getLocalPoint (&canvas(), canvasPoint);
        editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                             juce::MouseInputSource::defaultPressure,
                                             juce::MouseInputSource::defaultOrientation, clock);
    }

    void move (juce::Point<float> at, juce::ModifierKeys mods = {}) { send (at, mods); }
    void press (juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        send (at, mods.withFlags (juce::ModifierKeys::leftButtonModifier));
    }
    void dragTo (juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        send (at, mods.withFlags (juce::ModifierKeys::leftButtonModifier));
    }
    void release (juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        send (at, mods.withoutMouseButtons());
        juce::ModifierKeys::currentModifiers = {};
    }
    void click (juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        clock += 1000;
        press (at, mods);
        release (at, mods);
    }
    void rightClick (juce::Point<float> at)
    {
        clock += 1000;
        send (at, juce::ModifierKeys::rightButtonModifier);
        send (at, {});
    }
    void doubleClick (juce::Point<float> at)
    {
        clock += 1000;
        send (at, juce::ModifierKeys::leftButtonModifier);
        send (at, {});
        send (at, juce::ModifierKeys::leftButtonModifier);
        send (at, {});
    }
    // A press (with pressMods), a drag in steps and a release (with mods): Cmd or Alt at the press would
    // toggle the selection or audition instead.
    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {},
               juce::ModifierKeys pressMods = {}, int steps = 8)
    {
        clock += 1000;
        move (from);
        press (from, pressMods);
        for (int i = 1; i <= steps; ++i)
            dragTo (from + (to - from) * ((float) i / (float) steps), mods);
        release (to, mods);
    }
    void wheel (juce::Point<float> at, float deltaY, juce::ModifierKeys mods = {}, bool smooth = false)
    {
        move (at, mods);
        juce::ModifierKeys::currentModifiers = mods;
        juce::MouseWheelDetails details;
        details.deltaX = 0.0f;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = smooth;
        details.isInertial = false;
        clock += 10;
        editor->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                             editor->getLocalPoint (&canvas(), at), clock, details);
        juce::ModifierKeys::currentModifiers = {};
    }
    bool key (int code, juce::ModifierKeys mods = {}, juce::juce_wchar text = 0)
    {
        return canvas().keyPressed (juce::KeyPress (code, mods, text));
    }
    bool typeChar (juce::juce_wchar c) { return key ((int) c, {}, c); }

    // Band b (0-based) as the user set it, recorded and out of the history.
    void band (int b, int type, float freq, float gain, float q = 1.0f, int slope = 1)
    {
        p.band (b, type, freq, gain, q, 0, slope);
        settle();
    }
    float get (int b, const char* field) { return p.get ("b" + juce::String (b + 1) + "_" + field); }
    juce::Point<float> node (int b) { return canvas().nodePoint (b); }

    juce::int64 clock = juce::Time::currentTimeMillis();
    PreparedProcessor p;
    GestureCounter gestures{p.processor};
    std::unique_ptr<QuilmoraQAudioProcessorEditor> editor;
};
} // namespace vellumbrix::ui::test
