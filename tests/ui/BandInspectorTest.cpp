#include "EditingTestSupport.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;

namespace
{
struct CardRig : EditingRig
{
    BandInspector& card() { return Access::inspector (canvas()); }
    void tickCard (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            card().timerCallback();
    }
    // A point of the card in canvas coordinates.
    juce::Point<float> onCard (juce::Component& child)
    {
        return canvas().getLocalPoint (&child, child.getLocalBounds().getCentre().toFloat());
    }
};
} // namespace

TEST (BandInspector, PlacementSidesAndHysteresis)
{
    CardRig rig;
    rig.band (0, 2, 1000.0f, 0.0f);
    rig.band (1, 2, 2000.0f, 0.0f);
    auto& card = rig.card();
    const juce::Rectangle<int> area (0, 0, 1300, 572);
    card.band = 0;
    card.rebuildBand();
    card.positionNear ({1200, 100}, area);
    EXPECT_EQ (card.getBounds(), juce::Rectangle<int> (790, 118, 388, 154));
    EXPECT_FALSE (card.placedRight);
    card.band = 1;
    card.rebuildBand();
    card.positionNear ({500, 400}, area);
    EXPECT_EQ (card.getBounds().getTopLeft(), juce::Point<int> (522, 228));
    EXPECT_EQ (card.arrowY, 400 - 228);

    // The same band keeps its side while it fits, and eases half-way each time.
    card.positionNear ({900, 400}, area);
    EXPECT_FALSE (card.placedRight);
    card.positionNear ({850, 400}, area);
    EXPECT_FALSE (card.placedRight) << "the right fits again, but the left still does";
    card.positionNear ({300, 400}, area);
    EXPECT_TRUE (card.placedRight);
    // Near the top the card is clamped to y = 4; a short canvas keeps it at 4.
    card.band = 0;
    card.rebuildBand();
    card.positionNear ({600, -50}, area);
    EXPECT_EQ (card.getY(), 4);
    card.band = 1;
    card.rebuildBand();
    card.positionNear ({600, 100}, {0, 0, 300, 150});
    EXPECT_EQ (card.getPosition(), juce::Point<int> (4, 4));
}

TEST (BandInspector, FadesAndAutoHideOnThe105thIdleTick)
{
    CardRig rig;
    rig.band (0, 2, 1000.0f, 0.0f);
    auto& card = rig.card();
    bool held = false;
    card.mouseButtonHeld = [&held] { return held; };
    rig.canvas().selectImpl (0, false);
    ASSERT_TRUE (card.isVisible());
    rig.tickCard (4);
    EXPECT_LT (card.fade, 1.0f);
    rig.tickCard (1);
    EXPECT_EQ (card.fade, 1.0f) << "five ticks in";
    EXPECT_EQ (card.getAlpha(), 1.0f);

    // 99 ticks so far with the fade; start counting afresh.
    auto idleRun = [&] (int n)
    {
        card.idleTicks = 0;
        rig.tickCard (n);
    };
    idleRun (104);
    EXPECT_EQ (card.fadeTarget, 1.0f) << "104 idle ticks keep the card";
    rig.tickCard (1);
    EXPECT_EQ (card.fadeTarget, 0.0f) << "the 105th starts the fade";
    rig.tickCard (3);
    EXPECT_TRUE (card.isVisible());
    rig.tickCard (1);
    EXPECT_FALSE (card.isVisible()) << "four ticks out";
    EXPECT_EQ (card.band, 0) << "auto-hide keeps the band";

    // Each of these resets the count.
    struct Reset
    {
        const char* what;
        std::function<void()> on, off;
    };
    juce::Component modal;
    const Reset resets[] = {
        {"pinned", [&] { card.pinned = true; }, [&] { card.pinned = false; }},
        {"a held button", [&] { held = true; }, [&] { held = false; }},
        {"a modal component", [&] { modal.enterModalState (false); }, [&] { modal.exitModalState (0); }},
        {"an open menu",
         [&] {
             rig.rightClick ({5.0f, 500.0f});
         },
         [&] { juce::PopupMenu::dismissAllActiveMenus(); }},
        {"focus in a knob's text box", [&] { card.rangeKnob.showTextBox(); },
         [&] { card.rangeKnob.hideTextBox (true); }},
        {"the pointer over the card", [&] { rig.move (rig.onCard (card.driveKnob)); },
         [&] {
             rig.move ({5.0f, 5.0f});
         }},
    };
    for (const auto& r : resets)
    {
        rig.canvas().selectImpl (-1, false);
        rig.canvas().selectImpl (0, false);
        rig.tickCard (5);
        idleRun (100);
        r.on();
        rig.tickCard (1);
        EXPECT_EQ (card.idleTicks, 0) << r.what;
        r.off();
        rig.tickCard (104);
        EXPECT_EQ (card.fadeTarget, 1.0f) << r.what;
    }
}

TEST (BandInspector, AutoDisablesThresholdAttackAndReleaseAtOnce)
{
    CardRig rig;
    rig.band (0, 2, 1000.0f, 0.0f);
    auto& card = rig.card();
    rig.canvas().selectImpl (0, false);
    rig.tickCard (5);
    ASSERT_GT (rig.get (0, "dyn_auto"), 0.5f);
    EXPECT_FALSE (card.thrKnob.isEnabled());
    rig.click (rig.onCard (card.autoButton));
    EXPECT_LT (rig.get (0, "dyn_auto"), 0.5f);
    for (auto* k : {&card.thrKnob, &card.atkKnob, &card.relKnob, &card.rangeKnob})
        EXPECT_TRUE (k->isEnabled());
    rig.click (rig.onCard (card.autoButton));
    EXPECT_GT (rig.get (0, "dyn_auto"), 0.5f);
    for (auto* k : {&card.thrKnob, &card.atkKnob, &card.relKnob})
        EXPECT_FALSE (k->isEnabled());
    EXPECT_TRUE (card.rangeKnob.isEnabled());

    // Texts carry the parameter's decimals and the suffixes; the double-click goes to the default.
    EXPECT_EQ (card.thrKnob.getTextFromValue (-20.0), "-20.0 dB");
    EXPECT_EQ (card.relKnob.getTextFromValue (100.0), "100 ms");
    EXPECT_EQ (card.atkKnob.getTextFromValue (2.0), "2.0 ms");
    EXPECT_EQ (card.driveKnob.getTextFromValue (0.25), "0.25");
    EXPECT_EQ (card.rangeKnob.getDoubleClickReturnValue(), -6.0);
}

TEST (BandInspector, ATypeChangeRebuildsOnTheNextTickButNotDuringAKnobDrag)
{
    CardRig rig;
    rig.band (0, 0, 1000.0f, 0.0f);
    auto& card = rig.card();
    rig.canvas().selectImpl (0, false);
    rig.tickCard (5);
    EXPECT_EQ (card.getHeight(), 89);
    EXPECT_FALSE (card.thrKnob.isVisible());
    EXPECT_TRUE (card.driveKnob.isVisible());

    // Held on the drive knob: the type change waits for the release.
    const auto knob = rig.onCard (card.driveKnob);
    rig.move (knob);
    rig.press (knob);
    rig.canvas().handleBandMenuResult (102, 0);
    rig.tickCard (1);
    EXPECT_EQ (card.cachedType, 0);
    rig.release (knob);
    rig.tickCard (1);
    EXPECT_EQ (card.cachedType, 2);
    EXPECT_TRUE (card.thrKnob.isVisible());
    tick (rig.canvas());
    EXPECT_EQ (card.getHeight(), 154);
}

TEST (BandInspector, ACardAtRestRepaintsNothing)
{
    CardRig rig;
    rig.band (0, 2, 1000.0f, 3.0f);
    auto& card = rig.card();
    // The pointer leaves the window: a pointer resting on the board animates a preview of its own.
    rig.move ({-60.0f, -60.0f});
    rig.canvas().selectImpl (0, false);
    card.pinned = true;
    EXPECT_TRUE (pumpUntilPaintsSettle (rig.canvas())) << "the card settles";
    const auto before = Access::paintCount (rig.canvas());
    pump (1500);
    EXPECT_EQ (Access::paintCount (rig.canvas()), before);
    EXPECT_TRUE (card.isVisible());
}

TEST (BandInspector, TheCardFollowsItsNodeAndGoesWithItsBand)
{
    CardRig rig;
    rig.band (0, 2, 300.0f, 6.0f);
    auto& card = rig.card();
    rig.canvas().selectImpl (0, false);
    rig.tickCard (5);
    const auto before = card.getBounds();
    // The host moves the band: the card eases after its node, tick by tick.
    rig.p.set ("b1_freq", 600.0f);
    tick (rig.canvas());
    const auto halfway = card.getBounds();
    EXPECT_GT (halfway.getX(), before.getX());
    tick (rig.canvas(), 20);
    EXPECT_GT (card.getX(), halfway.getX());
    EXPECT_EQ (card.getX(), (int) rig.node (0).x + 22);

    // The host switches it off: deselected on the next tick, the card fades out and forgets the band.
    rig.p.set ("b1_on", 0.0f);
    tick (rig.canvas());
    EXPECT_EQ (Access::primaryBand (rig.canvas()), -1);
    EXPECT_EQ (rig.p.processor.eqEngine.selectedBand.load(), -1);
    EXPECT_TRUE (card.fadingOut);
    rig.tickCard (4);
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (card.band, -1);
}

TEST (BandInspector, AHeldKnobEndsItsGestureWhenItsBandGoesOrTheEditorCloses)
{
    // The host switches the band off while RANGE is held (the card fades out and forgets the band once
    // the knob is let go), or the editor closes: the host must see the knob's gesture end either way.
    for (const bool closeEditor : {false, true})
    {
        CardRig rig;
        rig.band (0, 2, 1000.0f, 3.0f);
        auto& card = rig.card();
        rig.canvas().selectImpl (0, false);
        rig.tickCard (5);
        ASSERT_TRUE (card.rangeKnob.isShowing());

        const auto knob = rig.onCard (card.rangeKnob);
        rig.move (knob);
        rig.press (knob);
        rig.dragTo (knob - juce::Point<float> (0.0f, 20.0f));
        EXPECT_EQ (rig.gestures.openCount(), 1) << "the knob's own gesture";

        if (closeEditor)
        {
            rig.editor.reset();
        }
        else
        {
            rig.p.set ("b1_on", 0.0f);
            tick (rig.canvas());
            rig.tickCard (5);
            EXPECT_TRUE (card.isVisible()) << "the held knob keeps its card";
            rig.dragTo (knob - juce::Point<float> (0.0f, 30.0f));
            rig.release (knob - juce::Point<float> (0.0f, 30.0f));
            rig.tickCard (6);
            EXPECT_FALSE (card.isVisible());
            EXPECT_EQ (card.band, -1) << "forgotten once the knob is let go";
        }
        EXPECT_EQ (rig.gestures.openCount(), 0) << (closeEditor ? "editor closed" : "band switched off");
        EXPECT_EQ (rig.gestures.begun, rig.gestures.ended);
    }
}
