/*
 * Drives the canvas's value popup with simulated clicks and keys and checks what reaches the band
 * parameters, the host gestures and the undo history. A test builds a PopupRig, sets up a band,
 * and opens the popup either by double-clicking the node, which edits one field, or by typing a
 * character with the node selected, which starts a command. Text then goes to the inner field, and
 * its effect is read back through the rig. Because the field answers through posted messages,
 * expectations hold only after a pump, which pressInner and enter include.
 */
#include "EditingTestSupport.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;

namespace
{
using Field = NodeValueEditor::Field;

struct PopupRig : EditingRig
{
    NodeValueEditor& popup() { return Access::valueEditor (canvas()); }

    // Keys as the user types them: to whatever holds the keyboard focus.
    void typeFocused (const juce::String& text)
    {
        for (auto c : text)
        {
            // Looked up again for each character, since a key may itself move the focus. The
            // assertion below leaves just this helper when it fails; the calling test carries on.
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            ASSERT_NE (focused, nullptr);
            focused->keyPressed (juce::KeyPress ((int) c, {}, c));
        }
    }
    // The text field reports Return, Escape and focus loss through posted messages: deliver them.
    void pressInner (int code, juce::ModifierKeys mods = {})
    {
        popup().inner.keyPressed (juce::KeyPress (code, mods, 0));
        pump (30);
    }
    void enter (const juce::String& text)
    {
        popup().inner.setText (text, true);
        pressInner (juce::KeyPress::returnKey);
    }
    int gesturesOf (const char* id)
    {
        auto* param = p.processor.apvts.getParameter (id);
        return gestures.open.count (param->getParameterIndex()) > 0 ? 1 : 0;
    }
};
} // namespace

TEST (ValuePopup, AnUntouchedSeedWritesNothing)
{
    PopupRig rig;
    rig.band (0, 2, 1234.0f, 3.0f);
    rig.doubleClick (rig.node (0));
    ASSERT_TRUE (rig.popup().isVisible());
    // The seed is rounded: 1234 Hz reads "1.23k". Writing it back would move the band to 1230 Hz,
    // so untouched text must not be committed.
    EXPECT_EQ (rig.popup().inner.getText(), "1.23k");
    EXPECT_TRUE (rig.popup().inner.hasKeyboardFocus (false));

    // Return, Tab and focus loss all accept the seed as it is.
    rig.pressInner (juce::KeyPress::tabKey);
    EXPECT_EQ (rig.popup().field, Field::Gain);
    rig.pressInner (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    rig.click ({20.0f, 20.0f});
    pump (30);
    EXPECT_FALSE (rig.popup().isVisible());
    EXPECT_EQ (rig.get (0, "freq"), 1234.0f);
    EXPECT_EQ (rig.gestures.begun, 0);
    EXPECT_FALSE (rig.p.processor.undoManager.canUndo());
}

TEST (ValuePopup, ReturnCommitsOnceAndFieldsCycle)
{
    PopupRig rig;
    rig.band (0, 2, 1000.0f, 3.0f);
    rig.doubleClick (rig.node (0));
    // The k doubles as the decimal point: "2k5" is 2.5k, or 2500 Hz.
    rig.enter ("2k5");
    EXPECT_FALSE (rig.popup().isVisible());
    EXPECT_EQ (rig.get (0, "freq"), 2500.0f);
    EXPECT_EQ (rig.gestures.begun, 1) << "hiding must not commit again on focus loss";
    EXPECT_TRUE (rig.canvas().hasKeyboardFocus (false));

    rig.doubleClick (rig.node (0));
    auto& popup = rig.popup();
    // The popup opens on the frequency, so three Tabs visit gain and Q and wrap round to it;
    // Shift+Tab then wraps backwards to Q.
    const Field forward[] = {Field::Gain, Field::Q, Field::Freq};
    for (auto f : forward)
    {
        rig.pressInner (juce::KeyPress::tabKey);
        EXPECT_EQ (popup.field, f);
    }
    rig.pressInner (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (popup.field, Field::Q);
    EXPECT_EQ (popup.inner.getText(), "1.00");
    rig.enter ("q 4");
    EXPECT_NEAR (rig.get (0, "q"), 4.0f, 1e-4f);
}

TEST (ValuePopup, ALateFocusLossDoesNotCloseAReopenedPopup)
{
    PopupRig rig;
    rig.band (0, 2, 1000.0f, 3.0f);
    rig.doubleClick (rig.node (0));
    // A valid, changed value is left pending, so a commit by either late event would show as 3000
    // Hz.
    rig.popup().inner.setText ("3k", true);
    rig.popup().close(); // its focus loss is reported later
    rig.popup().inner.onReturnKey(); // and so is a Return typed before it closed
    EXPECT_EQ (rig.get (0, "freq"), 1000.0f);
    // Reopened before the pump, so that the focus loss of the first session arrives while the
    // second is open.
    EXPECT_TRUE (rig.typeChar ('4'));
    pump (30);
    EXPECT_TRUE (rig.popup().isVisible());
    EXPECT_EQ (rig.popup().inner.getText(), "4");
    EXPECT_EQ (rig.gestures.begun, 0);
}

TEST (ValuePopup, RejectedTextFlashesAndEscapeWritesNothing)
{
    PopupRig rig;
    rig.band (0, 2, 1000.0f, 3.0f);
    rig.doubleClick (rig.node (0));
    rig.enter ("abc");
    EXPECT_TRUE (rig.popup().isVisible());
    EXPECT_GT (rig.popup().errorFlashTicks, 0) << "the popup's own timer may have run meanwhile";
    // The seed comes back fully selected, so the next character typed replaces it.
    EXPECT_EQ (rig.popup().inner.getText(), "1.00k");
    EXPECT_EQ (rig.popup().inner.getHighlightedText(), "1.00k");
    // The timer callback is run by hand, and the limit of four makes a counter that never reaches
    // zero fail the test instead of hanging it.
    for (int i = 0; i < 4 && rig.popup().errorFlashTicks > 0; ++i)
        rig.popup().timerCallback();
    EXPECT_EQ (rig.popup().errorFlashTicks, 0);
    // 300 would be accepted on Return, so an unchanged 1000 Hz shows that Escape discarded it.
    rig.popup().inner.setText ("300", true);
    rig.pressInner (juce::KeyPress::escapeKey);
    EXPECT_FALSE (rig.popup().isVisible());
    EXPECT_EQ (rig.get (0, "freq"), 1000.0f);
    EXPECT_EQ (rig.gestures.begun, 0);
}

TEST (ValuePopup, CommandModeTypesOnAfterTheFirstCharacter)
{
    PopupRig rig;
    rig.band (0, 2, 1000.0f, 3.0f);
    rig.click (rig.node (0));
    EXPECT_TRUE (rig.typeChar ('2'));
    ASSERT_TRUE (rig.popup().isVisible());
    EXPECT_TRUE (rig.popup().commandMode);
    EXPECT_EQ (Access::commandPreview (rig.canvas()), "2");
    rig.typeFocused ("5");
    EXPECT_EQ (rig.popup().inner.getText(), "25");
    EXPECT_FALSE (rig.typeChar ('7')) << "typing while the popup is open is the popup's";
    rig.pressInner (juce::KeyPress::returnKey);
    // A bare number in a command is a frequency in Hz: "2" followed by "5" gives 25 Hz.
    EXPECT_EQ (rig.get (0, "freq"), 25.0f);
    EXPECT_EQ (Access::commandPreview (rig.canvas()), "");
}

TEST (ValuePopup, CommandsWithUnitsAndCuts)
{
    struct Case
    {
        int type;
        const char* text;
        float hz, db, q;
    };
    // Each case starts from 440 Hz, 3 dB and Q 1, so a column that repeats one of these says the
    // value is left alone. A signed number is a gain, and the later one wins: "+4 -1 q3" ends at
    // -1 dB. The unknown "x" does not stop the +4 before it. Type 0, a cut, ignores "+6" but takes
    // the Q.
    const Case cases[] = {
        {2, "2.5 kHz", 2500.0f, 3.0f, 1.0f}, {2, "1 kHz +2 dB", 1000.0f, 2.0f, 1.0f},
        {2, "q 2", 440.0f, 3.0f, 2.0f},      {2, "+4 x", 440.0f, 4.0f, 1.0f},
        {0, "+6 q 0.5", 440.0f, 3.0f, 0.5f}, {2, "+4 -1 q3", 440.0f, -1.0f, 3.0f},
    };
    for (const auto& c : cases)
    {
        PopupRig rig;
        rig.band (0, c.type, 440.0f, 3.0f, 1.0f);
        rig.click (rig.node (0));
        // Any character opens the command; enter then replaces it with the whole text of the case.
        rig.typeChar ('1');
        rig.enter (c.text);
        EXPECT_FALSE (rig.popup().isVisible()) << c.text;
        EXPECT_EQ (rig.get (0, "freq"), c.hz) << c.text;
        EXPECT_NEAR (rig.get (0, "gain"), c.db, 1e-4f) << c.text;
        EXPECT_NEAR (rig.get (0, "q"), c.q, 1e-4f) << c.text;
    }
}

TEST (ValuePopup, FieldGainOfACutIsIgnored)
{
    PopupRig rig;
    rig.band (0, 0, 440.0f, 3.0f);
    rig.doubleClick (rig.node (0));
    // Tab reaches the gain field even on a cut; it is the commit that is dropped, without a
    // gesture.
    rig.pressInner (juce::KeyPress::tabKey);
    rig.enter ("-6");
    EXPECT_EQ (rig.get (0, "gain"), 3.0f);
    EXPECT_EQ (rig.gestures.begun, 0);
}

TEST (ValuePopup, CommandTabMovesOnAndAGoneBandClosesIt)
{
    PopupRig rig;
    rig.band (0, 2, 500.0f, 3.0f);
    rig.band (1, 2, 5000.0f, -3.0f);
    rig.click (rig.node (0));
    rig.typeChar ('.');
    rig.popup().inner.setText ("zz", true);
    // Tab moves on to the next band even though "zz" is rejected: the error flashes and the text
    // is empty for band index 1, which the popup numbers 2.
    rig.pressInner (juce::KeyPress::tabKey);
    EXPECT_GT (rig.popup().errorFlashTicks, 0);
    EXPECT_EQ (rig.popup().inner.getText(), "");
    EXPECT_EQ (Access::valueEditorBand (rig.canvas()), 1);
    EXPECT_EQ (rig.popup().bandNumber, 2);
    EXPECT_TRUE (rig.popup().isVisible());
    rig.p.set ("b2_on", 0.0f);
    // The canvas notices on its own tick that the band was switched off, and closes the popup
    // without a write.
    tick (rig.canvas());
    EXPECT_FALSE (rig.popup().isVisible());
    EXPECT_EQ (rig.gestures.begun, 0);
}
