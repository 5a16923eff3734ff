#include "EditingTestSupport.h"

#include "ui/canvas/CanvasGeometry.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;

namespace
{
// The editor at a scale with a few bands, settled, so a picture shows what a user sees.
struct ShotRig : EditingRig
{
    explicit ShotRig (float scale)
    {
        editor->setSize (juce::roundToInt (1400.0f * scale), juce::roundToInt (680.0f * scale));
        band (0, 2, 120.0f, 4.0f, 1.2f);
        band (1, 2, 1000.0f, -5.0f, 2.0f);
        band (2, 0, 40.0f, 0.0f, 0.7f, 2);
        band (3, 5, 9000.0f, 3.0f, 0.8f);
        settleCanvas();
    }
    void settleCanvas()
    {
        for (int i = 0; i < 12; ++i)
        {
            tick (canvas());
            Access::inspector (canvas()).timerCallback();
        }
        pump (30);
    }
    void tickOnly()
    {
        for (int i = 0; i < 12; ++i)
        {
            tick (canvas());
            Access::inspector (canvas()).timerCallback();
        }
    }
    void shoot (const juce::String& name, float scale, bool settle = true)
    {
        if (settle)
            pump (60);
        saveArtefact (snapshot (*editor), name + "@" + juce::String (scale, 1));
    }
    juce::Component* menuWindow()
    {
        for (auto* child : canvas().getChildren())
            if (child->isVisible() && dynamic_cast<BandInspector*> (child) == nullptr &&
                dynamic_cast<NodeValueEditor*> (child) == nullptr)
                return child;
        return nullptr;
    }
};

const float scales[] = {1.0f, 1.6f};
} // namespace

TEST (EditingScreenshots, Cards)
{
    for (const float s : scales)
    {
        ShotRig rig (s);
        rig.p.set ("b2_dyn_on", 1.0f);
        rig.click (rig.node (1));
        rig.settleCanvas();
        auto& card = Access::inspector (rig.canvas());
        ASSERT_TRUE (card.autoButton.getToggleState());
        EXPECT_EQ (card.getHeight(), 154);
        rig.shoot ("card-bell-auto", s);

        rig.click (rig.node (2));
        rig.settleCanvas();
        EXPECT_EQ (card.getHeight(), 89);
        rig.shoot ("card-low-cut", s);
    }
}

TEST (ValuePopupScreenshots, FieldCommandAndFlash)
{
    for (const float s : scales)
    {
        ShotRig rig (s);
        auto& popup = Access::valueEditor (rig.canvas());
        // Photographed without running the message loop: under a shared test display another window
        // may take the focus, and the popup commits and closes when it loses it.
        rig.doubleClick (rig.node (1));
        rig.tickOnly();
        ASSERT_TRUE (popup.isVisible());
        rig.shoot ("popup-field", s, false);
        popup.close();

        rig.click (rig.node (0));
        rig.typeChar ('2');
        for (auto c : juce::String ("k5 +3 q1.4"))
            popup.inner.keyPressed (juce::KeyPress ((int) c, {}, c));
        // The field reports a change by a message; without the loop it is delivered here, so the board
        // previews the command as typed.
        popup.inner.onTextChange();
        rig.tickOnly();
        ASSERT_TRUE (popup.isVisible());
        rig.shoot ("popup-command", s, false);

        popup.inner.setText ("+4 x", false);
        popup.inner.onTextChange();
        popup.commitCommand (false);
        EXPECT_GT (popup.errorFlashTicks, 0);
        rig.shoot ("popup-command-flash", s, false);
        popup.close();
    }
}

TEST (EditingScreenshots, Menus)
{
    for (const float s : scales)
    {
        ShotRig rig (s);
        // No message loop while a menu is open: under a shared test display another window may take
        // the focus and close it.
        rig.rightClick ({420.0f, 120.0f});
        juce::Component::SafePointer<juce::Component> menu (rig.menuWindow());
        ASSERT_NE (menu, nullptr);
        // Down to "Recipes" and open it; the window system may close the menu meanwhile.
        for (int code : {juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::rightKey})
            if (menu != nullptr)
                menu->keyPressed (juce::KeyPress (code));
        rig.shoot ("menu-canvas-recipes", s, false);
        juce::PopupMenu::dismissAllActiveMenus();
        pump (60);

        rig.rightClick (rig.node (1));
        rig.shoot ("menu-band-bell", s, false);
        juce::PopupMenu::dismissAllActiveMenus();
        pump (60);

        rig.rightClick (rig.node (2));
        rig.shoot ("menu-band-low-cut", s, false);
        juce::PopupMenu::dismissAllActiveMenus();
        pump (60);
        EXPECT_FALSE (rig.p.processor.undoManager.canUndo());
    }
}

TEST (EditingScreenshots, LassoSelection)
{
    for (const float s : scales)
    {
        ShotRig rig (s);
        const float w = (float) rig.canvas().getWidth();
        rig.drag ({w * geometry::xNorm (30.0), 150.0f}, {w * geometry::xNorm (2000.0), 420.0f});
        rig.settleCanvas();
        EXPECT_EQ (Access::multiSelection (rig.canvas()).countNumberOfSetBits(), 3);
        // Esc fades the card away and keeps the selection, so every selected node shows.
        rig.key (juce::KeyPress::escapeKey);
        rig.settleCanvas();
        EXPECT_EQ (Access::multiSelection (rig.canvas()).countNumberOfSetBits(), 3);
        rig.shoot ("lasso-three-bands", s);
    }
}

TEST (EditingScreenshots, NodeDragInProgress)
{
    for (const float s : scales)
    {
        ShotRig rig (s);
        const auto from = rig.node (1);
        rig.move (from);
        rig.press (from);
        rig.dragTo (from + juce::Point<float> (60.0f, -80.0f));
        rig.dragTo (from + juce::Point<float> (120.0f, -150.0f));
        rig.tickOnly();
        rig.shoot ("node-drag", s, false);
        rig.release (from + juce::Point<float> (120.0f, -150.0f));
    }
}
