/*
 * Sends key presses to an equaliser canvas and checks the parameters, selection, undo names and
 * readout that result. Each test sets up bands on a fresh rig, selects one by click or direct
 * call, then presses keys; the returned bool says whether the canvas used the key. Canvas calls
 * count bands from 0 but parameter IDs from 1, so band 0 is written through b1_ parameters. Two
 * tests call settle() between the setup and the key whose undo they examine.
 */
#include "EditingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;

namespace
{
const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);
const auto cmd = juce::ModifierKeys (juce::ModifierKeys::commandModifier);
const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

// A Bell at 1 kHz, +3 dB, Q 1, selected.
struct KeysRig : EditingRig
{
    KeysRig()
    {
        band (0, 2, 1000.0f, 3.0f, 1.0f);
        click (node (0));
    }
};
} // namespace

TEST (CanvasKeys, NudgesOfABell)
{
    struct Case
    {
        int code;
        juce::ModifierKeys mods;
        int presses;
        const char* field;
        float want;
        // Null skips the readout check. The 1.33 oct is the bandwidth for Q 1.05: 2 / ln 2 * asinh
        // (1 / 2.1) = 1.327.
        const char* detail;
    };
    // A plain arrow moves 1/24 octave and a shifted one 1/96, so 24 and 96 presses both double
    // 1000 Hz. One press gives 1000 * 2^(1/24) = 1029.3, stored as 1029. A run has to build on the
    // unrounded value, or rounding errors could add up and miss 2000.
    const Case cases[] = {
        {juce::KeyPress::rightKey, {}, 1, "freq", 1029.0f, nullptr},
        {juce::KeyPress::leftKey, {}, 1, "freq", 972.0f, nullptr},
        {juce::KeyPress::rightKey, {}, 24, "freq", 2000.0f, nullptr},
        {juce::KeyPress::rightKey, shift, 96, "freq", 2000.0f, nullptr},
        {juce::KeyPress::upKey, shift, 1, "gain", 3.1f, nullptr},
        {juce::KeyPress::downKey, {}, 1, "gain", 2.5f, nullptr},
        {juce::KeyPress::upKey, alt, 1, "q", 1.05f, "Q 1.05 \xc2\xb7 1.33 oct"},
        {juce::KeyPress::downKey, alt, 1, "q", 0.95f, nullptr},
    };
    for (const auto& c : cases)
    {
        KeysRig rig;
        for (int i = 0; i < c.presses; ++i)
            EXPECT_TRUE (rig.key (c.code, c.mods));
        EXPECT_NEAR (rig.get (0, c.field), c.want, 0.001f) << c.field << " x" << c.presses;
        if (c.detail != nullptr)
        {
            EXPECT_EQ (Access::readoutDetail (rig.canvas()),
                       juce::String (juce::CharPointer_UTF8 (c.detail)));
        }
        EXPECT_EQ (rig.gestures.begun, 1) << "one latched gesture for the run";
    }
}

TEST (CanvasKeys, FineNudgesMoveBelowTheFrequencyGrid)
{
    KeysRig rig;
    rig.p.set ("b1_freq", 60.0f);
    // Rounding after each press would give 60 every time, since 60 * 2^(1/96) is 60.43. The
    // unrounded run reaches 60 * 2^(4/96) = 61.76, which is stored as 62.
    for (int i = 0; i < 4; ++i)
        rig.key (juce::KeyPress::rightKey, shift);
    // Four 1/96-octave steps from 60 Hz are 61.7 Hz; each one alone is under half a hertz.
    EXPECT_EQ (rig.get (0, "freq"), 62.0f);
}

TEST (CanvasKeys, SlopesTypesBypassAndModifiedLetters)
{
    KeysRig rig;
    auto& c = rig.canvas();
    // Cmd+T and Cmd+D are left unhandled, so type and delta must not change. Cmd+B further down
    // differs: it toggles bypass just as a plain b does.
    EXPECT_FALSE (rig.key ('T', cmd, 't'));
    EXPECT_FALSE (rig.key ('D', cmd, 'd'));
    EXPECT_FALSE (rig.p.processor.deltaActive.load());
    EXPECT_EQ (rig.get (0, "type"), 2.0f);

    EXPECT_TRUE (rig.typeChar ('t'));
    EXPECT_EQ (rig.get (0, "type"), 3.0f);
    EXPECT_EQ (rig.undoName(), "Cycle filter type");
    // Shift+T steps backwards: 3, 2, 1, then 0, which is Low Cut.
    EXPECT_TRUE (rig.key ('T', shift, 'T'));
    EXPECT_TRUE (rig.key ('T', shift, 'T'));
    EXPECT_TRUE (rig.key ('T', shift, 'T'));
    EXPECT_EQ (rig.get (0, "type"), 0.0f);
    EXPECT_EQ (Access::readoutDetail (c), juce::String::fromUTF8 (" \xc2\xb7 Low Cut"));

    // Up on a Low Cut raises the slope, with or without Shift, and stops at Brickwall.
    rig.p.set ("b1_slope", 5.0f);
    EXPECT_TRUE (rig.key (juce::KeyPress::upKey, shift));
    EXPECT_EQ (rig.get (0, "slope"), 6.0f);
    EXPECT_TRUE (rig.key (juce::KeyPress::upKey));
    EXPECT_EQ (rig.get (0, "slope"), 6.0f);
    EXPECT_EQ (Access::readoutDetail (c), juce::String::fromUTF8 (" \xc2\xb7 Brickwall"));

    EXPECT_TRUE (rig.key ('B', cmd, 'b'));
    EXPECT_GT (rig.get (0, "byp"), 0.5f);
    EXPECT_TRUE (rig.typeChar ('b'));
    EXPECT_LT (rig.get (0, "byp"), 0.5f);

    EXPECT_TRUE (rig.typeChar ('d'));
    EXPECT_TRUE (rig.p.processor.deltaActive.load());
}

TEST (CanvasKeys, TabWalksByFrequencyReadingNonFiniteAs1kHz)
{
    EditingRig rig;
    rig.band (0, 2, 4000.0f, 0.0f);
    rig.band (1, 2, 500.0f, 0.0f);
    rig.band (2, 2, 2000.0f, 0.0f);
    EXPECT_FALSE (rig.key (juce::KeyPress::tabKey)) << "no selection";
    // Writes the raw atomic so that NaN reaches the canvas as it is. NaN compares false with
    // everything, so sorting by it without a substitute frequency would have no defined order.
    rig.p.processor.apvts.getRawParameterValue ("b1_freq")->store (std::nanf (""));
    // Starts at the lowest band. Tab then climbs to 1000 and 2000 Hz and wraps to 500; Shift+Tab
    // goes one step back down.
    rig.canvas().selectImpl (1, false);
    int order[4];
    for (int& b : order)
    {
        rig.key (juce::KeyPress::tabKey);
        b = Access::primaryBand (rig.canvas());
    }
    EXPECT_EQ (order[0], 0); // NaN reads as 1000 Hz: between 500 and 2000
    EXPECT_EQ (order[1], 2);
    EXPECT_EQ (order[2], 1);
    EXPECT_EQ (order[3], 0);
    rig.key (juce::KeyPress::tabKey, shift);
    EXPECT_EQ (Access::primaryBand (rig.canvas()), 1);
    rig.p.processor.apvts.getRawParameterValue ("b1_freq")->store (4000.0f);
}

TEST (CanvasKeys, DeleteGroupsAndNames)
{
    EditingRig rig;
    rig.band (0, 2, 200.0f, 12.0f);
    rig.band (1, 2, 3000.0f, -12.0f);
    rig.band (2, 2, 10000.0f, 12.0f);
    // Memos are state tree properties keyed by the 1-based band number. The null undo manager
    // keeps this setup write out of the history.
    rig.p.processor.apvts.state.setProperty ("b2_memo", "kick", nullptr);
    rig.click (rig.node (0));
    rig.click (rig.node (1), cmd);
    rig.click (rig.node (2), cmd);
    rig.p.set ("b3_on", 0.0f);
    rig.settle();
    EXPECT_TRUE (rig.key (juce::KeyPress::deleteKey));
    EXPECT_EQ (rig.undoName(), "Delete bands");
    EXPECT_LT (rig.get (0, "on"), 0.5f);
    EXPECT_LT (rig.get (1, "on"), 0.5f);
    EXPECT_EQ (rig.canvas().getMemo (1), "");
    EXPECT_EQ (Access::primaryBand (rig.canvas()), -1);
    // The deletion is a single step, so one undo has to restore both the band and its memo.
    rig.key ('Z', cmd, 'z');
    EXPECT_GT (rig.get (1, "on"), 0.5f);
    EXPECT_EQ (rig.canvas().getMemo (1), "kick");
}

TEST (CanvasKeys, UndoRightAfterANudgeTakesTheNudgeBack)
{
    KeysRig rig;
    rig.settle();
    // Nothing settles between this nudge and Cmd+Z, so undo must count the nudge as a step even if
    // its latched gesture is still open.
    rig.key (juce::KeyPress::rightKey);
    EXPECT_EQ (rig.get (0, "freq"), 1029.0f);
    EXPECT_TRUE (rig.key ('Z', cmd, 'z'));
    EXPECT_EQ (rig.get (0, "freq"), 1000.0f);
    EXPECT_TRUE (rig.key ('Z', cmd.withFlags (juce::ModifierKeys::shiftModifier), 'Z'));
    EXPECT_EQ (rig.get (0, "freq"), 1029.0f);
}

TEST (CanvasKeys, EscCascade)
{
    KeysRig rig;
    auto& c = rig.canvas();
    auto& card = Access::inspector (c);
    // The card has to be showing for the cascade to start: it takes the first Esc, the selection
    // takes the second, and the third finds nothing to close.
    ASSERT_TRUE (card.isVisible());
    EXPECT_TRUE (rig.key (juce::KeyPress::escapeKey));
    EXPECT_EQ (card.fadeTarget, 0.0f) << "the first Esc only fades the card";
    EXPECT_EQ (Access::primaryBand (c), 0);
    EXPECT_TRUE (rig.key (juce::KeyPress::escapeKey));
    EXPECT_EQ (Access::primaryBand (c), -1);
    EXPECT_FALSE (rig.key (juce::KeyPress::escapeKey));

    // Esc during a press that has not moved 4 px cancels nothing; the release then does nothing.
    rig.move (rig.node (0));
    rig.press (rig.node (0));
    rig.dragTo (rig.node (0) + juce::Point<float> (2.0f, 0.0f));
    EXPECT_TRUE (rig.key (juce::KeyPress::escapeKey));
    rig.release (rig.node (0) + juce::Point<float> (2.0f, 0.0f));
    EXPECT_EQ (rig.gestures.begun, 0);
}

TEST (CanvasKeys, DrawAndFreeModesUseOnlyEscAndReturn)
{
    KeysRig rig;
    auto& c = rig.canvas();
    c.setDrawMode (true);
    // The rig has a band selected, so this arrow would nudge it in normal mode.
    EXPECT_FALSE (rig.key (juce::KeyPress::rightKey));
    EXPECT_TRUE (rig.key (juce::KeyPress::escapeKey));
    EXPECT_EQ (c.getInteractionMode(), EqDisplay::InteractionMode::Normal);
    c.setFreeMode (true);
    EXPECT_TRUE (rig.key (juce::KeyPress::returnKey));
    EXPECT_EQ (c.getInteractionMode(), EqDisplay::InteractionMode::Normal);
}
