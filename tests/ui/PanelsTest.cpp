/*
 * Checks the editor's bars and meter three ways: the hover texts of the bars' controls, the paint
 * counts while silence plays, and the number of steps the meter takes to come to rest. The first
 * two tests build a whole editor over a prepared processor and look at its panels from outside.
 * The last needs no window: it feeds IOMeter::advance one loud value, then zeros until the state
 * stops changing.
 */
#include "PanelTestSupport.h"

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;

TEST (Panels, TitlesAndTooltipsAsTheUserReadsThem)
{
    PreparedProcessor p;
    QuilmoraQAudioProcessorEditor editor (p.processor);
    std::map<juce::String, juce::String> tips;
    for (auto* panel : std::initializer_list<juce::Component*>{&editor.getTopBar(), &editor.getContextBar()})
        for (auto* child : panel->getChildren())
            if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (child))
                tips[child->getTitle()] = client->getTooltip();

    const std::pair<const char*, const char*> expected[] = {
        {"Undo", "Undo (long-press: history)"},
        {"Redo", "Redo"},
        {"Previous preset", "Previous preset"},
        {"Preset browser", "Presets - factory & user (long-press: timetable view)"},
        {"Next preset", "Next preset"},
        {"A/B compare", "A/B compare - hold to audition, right-click: copy A/B"},
        {"Help", "Show gesture cheat sheet (Esc to close)"},
        {"Output gain", "Output trim - double-click to reset, shift = fine"},
        {"Oversampling", "Oversampling - Off/2x/4x (latency stays constant)"},
        {"Analyzer mode", "Analyzer - Off/Pre/Post/Pre+Post"},
        {"Linear-phase resolution", "Linear-phase resolution - longer = better bass accuracy, more latency"},
        {"Master bypass", "Bypass - plugin passes audio through unprocessed"},
        {"Proportional Q", "Proportional Q - bells get narrower as gain grows (console-style)"},
        {"Draw EQ curve", "Draw mode - sketch the curve; strokes apply the instant you lift the pen"},
        {"Free draw", "Free draw - doodle on the board in yellow chalk; saved with the session"},
        {"Clear all bands", "Wipe all bands - one undo step"},
    };
    // operator[] gives an empty string for an absent title, so a renamed or removed control fails
    // the comparison and is named in the message.
    for (const auto& [title, tip] : expected)
        EXPECT_EQ (tips[title], tip) << title;
    EXPECT_TRUE (tips["Phase mode"].startsWith ("Phase mode - Zero Latency (analog-style minimum phase)"));
    EXPECT_TRUE (tips["Delta monitor"].endsWith ("right-click: reset trim"));
    EXPECT_EQ (TopBarTestAccess::undo (editor.getTopBar()).getButtonText(),
               juce::String (juce::CharPointer_UTF8 ("\xe2\x86\xb6")));
    EXPECT_EQ (TopBarTestAccess::redo (editor.getTopBar()).getButtonText(),
               juce::String (juce::CharPointer_UTF8 ("\xe2\x86\xb7")));
}

TEST (Panels, AnIdleEditorWithSilentInputRepaintsNoPanel)
{
    PreparedProcessor p;
    WindowedEditor w (p.processor, 1.6f);
    PaintProbe top (w.editor.getTopBar()), bar (w.editor.getContextBar()), meter (w.editor.getMeter());
    // This first silent run and pump let the paints of the newly opened window pass; after the
    // reset just the second run counts.
    p.run (4800, [] (int, int) { return 0.0f; });
    pump (1500);
    for (auto* probe : {&top, &bar, &meter})
        probe->reset();
    p.run (4800, [] (int, int) { return 0.0f; });
    pump (1500);
    EXPECT_EQ (top.paints, 0);
    EXPECT_EQ (bar.paints, 0);
    EXPECT_EQ (meter.paints, 0);
}

// After a full-scale hit the meter moves (and repaints) for the hold and the fall: about 11 s.
TEST (Panels, TheMeterSettlesAboutElevenSecondsAfterAudioStops)
{
    IOMeter::BarState s;
    IOMeter::advance (s, 1.0f);
    int ticks = 0;
    for (IOMeter::BarState before{}; ticks < 1000; ++ticks)
    {
        before = s;
        IOMeter::advance (s, 0.0f);
        // Rest means an exact repeat of all three fields, so a tick that changes only holdTicks
        // still counts as movement.
        if (before.level == s.level && before.hold == s.hold && before.holdTicks == s.holdTicks)
            break;
    }
    // At 33 ms a tick, 319 to 336 ticks pass: 319 gives 10.527 s, while 318 gives 10.494 s, just
    // below the 10.5 s limit.
    EXPECT_NEAR (ticks * 33 / 1000.0, 10.8, 0.3);
}
