#include "PanelTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;
using Bar = TopBarTestAccess;
using Ctx = ContextBarTestAccess;
using Mode = EqDisplay::InteractionMode;

// Clicks on the bars' buttons through the editor's window, with the keys a user presses right after.
namespace
{
// The centre of a component in the editor's design space, where EditorOnScreen clicks.
juce::Point<float> centreOf (EditorOnScreen& screen, juce::Component& c)
{
    return screen.editor->getContent().getLocalPoint (&c, c.getLocalBounds().getCentre().toFloat());
}

// Board points for "a click elsewhere", never twice at one place (two quick clicks there add a band).
juce::Point<float> boardPoint (int n)
{
    return {150.0f + 40.0f * (float)(n % 10), 520.0f};
}

const juce::KeyPress escape (juce::KeyPress::escapeKey);
const juce::KeyPress returnKey (juce::KeyPress::returnKey);
const juce::KeyPress undoKey ('z', juce::ModifierKeys::commandModifier, 0);
const juce::KeyPress deltaKey ('d', 0, 'd');
const juce::KeyPress freezeKey ('f', 0, 'f');

struct BarsOnScreen
{
    BarsOnScreen()
    {
        screen.p.band (0, (int)vellumbrix::FilterType::Bell, 1000.0f, 3.0f);
        screen.p.processor.loadPreset (2); // both stepping buttons enabled
        screen.p.band (0, (int)vellumbrix::FilterType::Bell, 1000.0f, 3.0f);
        vellumbrix::flushParameterChangesToUndo (screen.p.processor.apvts);
        screen.p.processor.undoManager.clearUndoHistory();
        // On the display, so the real pointer can rest on a button while the framework asks where it is.
        screen.editor->setTopLeftPosition (display().getPosition());
        parkPointer();
    }
    ~BarsOnScreen()
    {
        // The next window goes beside the pointer, as before this test.
        screen.editor->setTopLeftPosition (placedAt);
        juce::Desktop::setMousePosition (pointerAt);
        pump (30);
    }

    EqDisplay& canvas() { return screen.editor->getCanvas(); }
    TopBar& top() { return screen.editor->getTopBar(); }
    ContextBar& bar() { return screen.editor->getContextBar(); }
    void click (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        screen.click (centreOf (screen, c), mods);
    }
    void clickElsewhere() { screen.click (boardPoint (clicks++)); }

    // A press with the right button, held for a while, with the real pointer on the component as a
    // user's is: the framework's focus handling reads the real pointer to tell whether it is over.
    void rightPress (juce::Component& c, int holdMs)
    {
        juce::Desktop::setMousePosition (c.getScreenBounds().getCentre());
        pump (30);
        const auto at = centreOf (screen, c) * screen.scale();
        screen.send (at, {});
        screen.send (at, juce::ModifierKeys::rightButtonModifier);
        pump (holdMs);
        screen.send (at, {});
        parkPointer();
    }

    static juce::Rectangle<int> display()
    {
        return juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    }
    // The far corner of the display, off the window.
    static void parkPointer()
    {
        juce::Desktop::setMousePosition (display().getBottomRight() - juce::Point<int> (1, 1));
        pump (30);
    }

    const juce::Point<int> pointerAt = juce::Desktop::getMousePosition();
    EditorOnScreen screen;
    const juce::Point<int> placedAt = screen.editor->getPosition();
    int clicks = 0;
};
} // namespace

// A click on a bar's button took the keyboard focus: Escape and Return no longer left Draw or Free
// mode, Ctrl+Z, D and F did nothing, until the board was clicked again.
TEST (BarClicks, TheBoardKeepsItsKeysAfterAClickOnABar)
{
    BarsOnScreen rig;
    auto& p = rig.screen.p;
    for (const auto& leave : {escape, returnKey})
    {
        rig.click (rig.bar().getFreeButton());
        ASSERT_EQ (rig.canvas().getInteractionMode(), Mode::Free);
        EXPECT_TRUE (rig.screen.key (leave));
        EXPECT_EQ (rig.canvas().getInteractionMode(), Mode::Normal) << "after FREE";

        rig.click (rig.bar().getDrawButton());
        ASSERT_EQ (rig.canvas().getInteractionMode(), Mode::Draw);
        EXPECT_TRUE (rig.screen.key (leave));
        EXPECT_EQ (rig.canvas().getInteractionMode(), Mode::Normal) << "after DRAW";
    }

    // Left by a second click on its button rather than by a key.
    for (auto* modeButton : {&rig.bar().getFreeButton(), &rig.bar().getDrawButton()})
    {
        const bool delta = p.processor.deltaActive.load();
        rig.click (*modeButton);
        rig.click (*modeButton);
        ASSERT_EQ (rig.canvas().getInteractionMode(), Mode::Normal);
        EXPECT_TRUE (rig.screen.key (deltaKey));
        EXPECT_NE (p.processor.deltaActive.load(), delta)
            << "D after " << modeButton->getButtonText() << " off";
    }

    rig.click (Ctx::clear (rig.bar()));
    ASSERT_EQ (p.get ("b1_on"), 0.0f);
    EXPECT_TRUE (rig.screen.key (undoKey));
    EXPECT_EQ (p.get ("b1_on"), 1.0f) << "Ctrl+Z after ALL CLEAR";

    const bool delta = p.processor.deltaActive.load();
    rig.click (Bar::next (rig.top()));
    EXPECT_TRUE (rig.screen.key (deltaKey));
    EXPECT_NE (p.processor.deltaActive.load(), delta) << "D after >";

    const bool frozen = Access::frozen (rig.canvas());
    rig.click (Ctx::bypass (rig.bar()));
    EXPECT_TRUE (rig.screen.key (freezeKey));
    EXPECT_NE (Access::frozen (rig.canvas()), frozen) << "F after BYPASS";

    rig.click (Bar::ab (rig.top()), juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (rig.screen.key (freezeKey));
    EXPECT_EQ (Access::frozen (rig.canvas()), frozen) << "F after the A/B switch";
    EXPECT_EQ (rig.screen.focused(), &rig.canvas());
}

// The right-click got the button the focus, and the framework's focus handling marked it pressed while
// the right button was down, so the release clicked it: the user suddenly heard only the difference.
TEST (BarClicks, ARightClickOnDeltaResetsTheTrimAndNothingElse)
{
    BarsOnScreen rig;
    auto& p = rig.screen.p.processor;
    auto& delta = Ctx::delta (rig.bar());
    for (const bool active : {false, true, false, true})
    {
        p.deltaActive = active;
        p.deltaGainDb = 5.0f;
        rig.clickElsewhere();
        rig.rightPress (delta, 20);
        EXPECT_EQ (p.deltaActive.load(), active);
        EXPECT_EQ (p.deltaGainDb.load(), 0.0f);
        EXPECT_EQ (rig.bar().getHintText(), "DELTA monitor +0 dB");
    }
}

namespace
{
// What a right-click could change: every parameter, the preset in use, the undo history, the board's
// mode, the delta monitor and the overlays.
std::map<juce::String, juce::String> everythingAUserSees (BarsOnScreen& rig)
{
    auto& p = rig.screen.p.processor;
    std::map<juce::String, juce::String> seen;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            seen[ranged->paramID] = juce::String (ranged->getValue());
    vellumbrix::flushParameterChangesToUndo (p.apvts);
    seen["preset"] = juce::String (p.currentPresetIndex.load()) + " " + p.currentUserPresetName;
    seen["undo"] = p.undoManager.getUndoDescriptions().joinIntoString (",");
    seen["redo"] = p.undoManager.getRedoDescriptions().joinIntoString (",");
    seen["mode"] = juce::String ((int)rig.canvas().getInteractionMode());
    seen["delta"] = juce::String ((int)p.deltaActive.load()) + " " + juce::String (p.deltaGainDb.load());
    auto& e = *rig.screen.editor;
    seen["overlays"] = juce::String ((int)e.getHelpOverlay().isVisible()) +
                       juce::String ((int)e.getTimetable().isVisible()) +
                       juce::String ((int)e.getLesson().isVisible()) +
                       juce::String ((int)e.getSavePrompt().isVisible());
    return seen;
}

juce::String changes (const std::map<juce::String, juce::String>& before,
                      const std::map<juce::String, juce::String>& after)
{
    juce::StringArray changed;
    for (const auto& [key, value] : after)
        if (before.at (key) != value)
            changed.add (key + " " + before.at (key) + " -> " + value);
    return changed.joinIntoString ("; ");
}
} // namespace

// A right-click on a push button has no meaning unless one is given (DELTA's trim, the A/B switch's
// copy menu): the stepping buttons loaded a preset on it, undo undid, ALL CLEAR cleared.
TEST (BarClicks, ARightClickOnAPushButtonDoesNothing)
{
    BarsOnScreen rig;
    auto& p = rig.screen.p;
    // Something to undo and something to redo.
    p.set ("b1_gain", 2.0f);
    vellumbrix::flushParameterChangesToUndo (p.processor.apvts);
    p.processor.undoManager.beginNewTransaction ("first");
    p.set ("b1_gain", 4.0f);
    vellumbrix::flushParameterChangesToUndo (p.processor.apvts);
    p.processor.undoManager.beginNewTransaction ("second");
    p.set ("b1_gain", 6.0f);
    vellumbrix::flushParameterChangesToUndo (p.processor.apvts);
    p.processor.undoManager.undo();
    pump (100);

    auto& top = rig.top();
    auto& bar = rig.bar();
    struct Case
    {
        juce::Button& button;
        bool held; // held past the long press of the undo and presets buttons
    };
    const Case cases[] = {
        {Bar::undo (top), true},      {Bar::redo (top), false},   {Bar::prev (top), false},
        {Bar::presets (top), true},   {Bar::next (top), false},   {Bar::help (top), false},
        {Ctx::propQ (bar), false},    {Ctx::clear (bar), false},  {bar.getFreeButton(), false},
        {bar.getDrawButton(), false}, {Ctx::bypass (bar), false},
    };
    for (const auto& c : cases)
    {
        const auto name = c.button.getTitle();
        rig.clickElsewhere();
        pump (50);
        const auto before = everythingAUserSees (rig);
        rig.rightPress (c.button, c.held ? 600 : 20);
        pump (50);
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << name << " opened a menu";
        EXPECT_EQ (changes (before, everythingAUserSees (rig)), "") << name;
        EXPECT_FALSE (c.button.isDown()) << name;
    }
}
