/*
 * Checks the panels' logic as plain calls, without opening an editor: press gestures, menu ids,
 * label texts and meter movement. Times are passed in as numbers, so limits are tested to the
 * millisecond without waiting. The cases sit on both sides of each limit and include the wrap of
 * the 32-bit clock, NaN, infinity and unusable sample rates.
 */
#include "ui/editor/ContextBar.h"
#include "ui/editor/IOMeter.h"
#include "ui/editor/PanelGestures.h"
#include "ui/editor/PresetMenuIds.h"
#include "ui/editor/TopBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace vellumbrix::ui;

namespace
{
// A start 100 ms before the counter's maximum, so the waits tested from here pass through zero:
// nearWrap + 400 is 299. Code that compared the times directly, instead of subtracting them
// unsigned, would fail.
constexpr juce::uint32 nearWrap = std::numeric_limits<juce::uint32>::max() - 100u;

// The literals hold UTF-8 bytes, which juce::String's plain char constructor does not decode; the
// pointer type makes it do so.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

TEST (PanelGestures, LongPressFiresAt400MsOnceAndSwallowsItsRelease)
{
    for (const juce::uint32 start : {1000u, nearWrap})
    {
        LongPressGesture g;
        g.press (start);
        EXPECT_FALSE (g.poll (start + 399u, true)) << start;
        EXPECT_TRUE (g.poll (start + 400u, true)) << start;
        EXPECT_FALSE (g.poll (start + 900u, true)) << "fires once";
        // Taking the click also clears the swallowed state, which is why the same call one line
        // later gives true.
        EXPECT_FALSE (g.takeClick()) << "the release that ends a hold does not click";
        EXPECT_TRUE (g.takeClick());

        // The same gesture object is pressed again, so this also shows that a finished hold leaves
        // nothing behind for the next press.
        g.press (start);
        EXPECT_FALSE (g.poll (start + 450u, false)) << "released before the poll: no hold";
        EXPECT_TRUE (g.takeClick()) << "a quick click acts";
    }
}

TEST (PanelGestures, AbHoldSwitchesBackOnlyAfterMoreThan300Ms)
{
    // The limit is exclusive: 300 ms held keeps the new half, 301 ms goes back to the old one.
    struct Case
    {
        juce::uint32 start, held;
        bool back;
    };
    for (const auto& c : {Case{5000u, 300u, false}, Case{5000u, 301u, true}, Case{nearWrap, 300u, false},
                          Case{nearWrap, 301u, true}, Case{nearWrap, 5000u, true}})
    {
        AbHoldGesture g;
        EXPECT_TRUE (g.press (c.start, 1, 0));
        EXPECT_EQ (g.release (c.start + c.held), c.back) << c.start << " held " << c.held;
    }
    // A refused press must not start a hold, so even a release 10 seconds later asks for no switch
    // back.
    AbHoldGesture g;
    EXPECT_FALSE (g.press (0u, 0, 0)) << "the active half does nothing";
    EXPECT_FALSE (g.release (10000u));
}

TEST (PanelGestures, UnnamedEditsCloseAfter500QuietMsAcrossTheWrap)
{
    for (const juce::uint32 last : {20000u, nearWrap})
    {
        // The limit is inclusive, unlike the A/B hold: 499 quiet ms leave the step open and 500
        // close it. From nearWrap the closing time is 399, a smaller number than the last edit's.
        EXPECT_FALSE (UndoCoalescing::closesStep (1, last + 499u, last));
        EXPECT_TRUE (UndoCoalescing::closesStep (1, last + 500u, last));
        EXPECT_FALSE (UndoCoalescing::closesStep (0, last + 5000u, last)) << "nothing to close";
    }
    // Replaces the clock's source while this object lives, so the reading is exact.
    PanelClock::ScopedSource fixed ([] { return 1234u; });
    EXPECT_EQ (PanelClock::nowMs(), 1234u);
}

// Every id of a menu with this many user presets means exactly one thing, the one it was made for.
TEST (PresetMenu, IdRangesNeverMeetWhateverTheUserPresetCount)
{
    // The counts lie on and around multiples of 1000, where id blocks of a fixed size would run
    // into each other.
    for (const int users : {0, 3, 1000, 1001, 1101, 2001})
    {
        const PresetMenuIds ids (19, users);
        std::set<int> seen;
        // Two checks work together: the set catches an id handed out twice, and decoding catches
        // an id that leads to another action or row. Save and timetable have no row, so their
        // index is -1.
        auto expect = [&] (int id, PresetMenuIds::Action action, int index)
        {
            EXPECT_TRUE (seen.insert (id).second) << "id " << id << " used twice with " << users << " names";
            const auto choice = ids.decode (id);
            EXPECT_EQ (choice.action, action) << "id " << id << " with " << users << " names";
            EXPECT_EQ (choice.index, index) << "id " << id;
        };
        for (int i = 0; i < 19; ++i)
            expect (ids.factoryId (i), PresetMenuIds::Action::LoadFactory, i);
        expect (PresetMenuIds::saveId, PresetMenuIds::Action::Save, -1);
        expect (PresetMenuIds::timetableId, PresetMenuIds::Action::Timetable, -1);
        for (int i = 0; i < users; ++i)
        {
            expect (ids.loadId (i), PresetMenuIds::Action::LoadUser, i);
            expect (ids.deleteId (i), PresetMenuIds::Action::DeleteUser, i);
        }
        for (const int unknown : {-1, 0, 20, 999, 1999, 2001, 2099, 2999, 3000 + 2 * users})
        {
            // Some of these numbers are real ids for some preset counts, so those already handed
            // out are skipped and only the rest must decode to None.
            if (seen.count (unknown) == 0)
            {
                EXPECT_EQ (ids.decode (unknown).action, PresetMenuIds::Action::None) << unknown;
            }
        }
    }
}

TEST (PanelTexts, CorrelationLatencyDeltaAndHistory)
{
    EXPECT_EQ (TopBar::correlationText (1.0f), "+1.00");
    EXPECT_EQ (TopBar::correlationText (-0.35f), "-0.35");
    // The sign comes from the value before rounding, so -0.004 keeps its minus at two decimals,
    // while NaN and infinity read as plus zero.
    EXPECT_EQ (TopBar::correlationText (-0.004f), "-0.00");
    EXPECT_EQ (TopBar::correlationText (0.0f), "+0.00");
    EXPECT_EQ (TopBar::correlationText (std::nanf ("")), "+0.00");
    EXPECT_EQ (TopBar::correlationText (std::numeric_limits<float>::infinity()), "+0.00");

    // 4608 samples / 48000 Hz = 0.096 s, shown as 96.0 ms. A rate of zero or below gives 0.0 ms
    // instead of a division, and the sample count is still shown.
    EXPECT_EQ (ContextBar::formatLatency (4608, 48000.0), utf8 ("PDC 4608 smp \xc2\xb7 96.0 ms"));
    EXPECT_EQ (ContextBar::formatLatency (0, 48000.0), utf8 ("PDC 0 smp \xc2\xb7 0.0 ms"));
    EXPECT_EQ (ContextBar::formatLatency (100, 0.0), utf8 ("PDC 100 smp \xc2\xb7 0.0 ms"));
    EXPECT_EQ (ContextBar::formatLatency (100, -44100.0), utf8 ("PDC 100 smp \xc2\xb7 0.0 ms"));

    EXPECT_EQ (ContextBar::deltaHint (3.0f), "DELTA monitor +3 dB");
    EXPECT_EQ (ContextBar::deltaHint (0.0f), "DELTA monitor +0 dB");
    EXPECT_EQ (ContextBar::deltaHint (-12.0f), "DELTA monitor -12 dB");

    EXPECT_EQ (TopBar::historyItemText ("Draw EQ", 1), "Draw EQ");
    // An unnamed entry falls back to the number of steps, with the singular for 1.
    EXPECT_EQ (TopBar::historyItemText ({}, 1), "Undo 1 step");
    EXPECT_EQ (TopBar::historyItemText ({}, 7), "Undo 7 steps");
}

TEST (MeterBallistics, RiseFallHoldAndReadout)
{
    IOMeter::BarState s;
    // One tick at full level raises the bar to 0.75 rather than 1, while the hold line jumps to
    // the peak at once and starts its 45 ticks.
    IOMeter::advance (s, 1.0f);
    EXPECT_FLOAT_EQ (s.level, 0.75f);
    EXPECT_EQ (s.holdTicks, 45);
    // Each silent tick multiplies the level by 0.93, leaving about 0.029 after 45. The hold line
    // has not moved by then; the 46th tick is the first to lower it, to 0.96.
    for (int i = 0; i < 45; ++i)
        IOMeter::advance (s, 0.0f);
    EXPECT_FLOAT_EQ (s.hold, 1.0f) << "the hold stays 45 ticks";
    EXPECT_NEAR (s.level, 0.75f * std::pow (0.93f, 45.0f), 1e-6f);
    IOMeter::advance (s, 0.0f);
    EXPECT_FLOAT_EQ (s.hold, 0.96f);

    // A bad value in the state would survive multiplication for ever, so one tick must bring both
    // fields back to zero even when the input is NaN too.
    IOMeter::BarState broken{std::nanf (""), std::numeric_limits<float>::infinity(), 0};
    IOMeter::advance (broken, std::nanf (""));
    EXPECT_EQ (broken.level, 0.0f);
    EXPECT_EQ (broken.hold, 0.0f);

    const auto minusInfinity = utf8 ("-\xe2\x88\x9e");
    EXPECT_EQ (IOMeter::readout (0.0f), minusInfinity);
    // The readout turns to minus infinity at -59.5 dB, the limit included, and -59.4 dB is still a
    // number. The next line reaches the same gain by another formula, so a rounding difference in
    // the last bit must not change the text.
    EXPECT_EQ (IOMeter::readout (juce::Decibels::decibelsToGain (-59.5f)), minusInfinity);
    EXPECT_EQ (IOMeter::readout (std::pow (10.0f, -59.5f / 20.0f)), minusInfinity);
    EXPECT_EQ (IOMeter::readout (juce::Decibels::decibelsToGain (-59.4f)), "-59.4");
    EXPECT_EQ (IOMeter::readout (juce::Decibels::decibelsToGain (-6.2f)), "-6.2");
    EXPECT_EQ (IOMeter::readout (1.0f), "0.0");
    // Full scale sits at 60/63, about 0.952 of the bar, which leaves room above it for levels over
    // 0 dB.
    EXPECT_FLOAT_EQ (IOMeter::fraction (1.0f), 60.0f / 63.0f);
    EXPECT_FLOAT_EQ (IOMeter::fraction (0.0f), 0.0f);
}
