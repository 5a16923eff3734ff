/*
 * Writes pictures of the panels and their menus at two scales, from an editor in a real window
 * that is driven by simulated mouse and keyboard input. Presets go into a sandbox folder and are
 * saved before the editor is built. Audio is run in chunks and the panels' timer callbacks are
 * called by hand, so what the pictures show does not wait for the real timers. Little is asserted
 * here; the pictures are the result.
 */
#include "PanelTestSupport.h"

#include <cmath>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Loud, phase-opposed audio: all three hatch colours, a clip on both sides and a negative correlation.
void playLoudOpposedSine (PreparedProcessor& p, QuilmoraQAudioProcessorEditor& editor)
{
    // The meters, the top bar, the strip and the canvas are updated after each chunk, so they
    // follow the sound in steps instead of seeing only its end.
    for (int chunk = 0; chunk < 8; ++chunk)
    {
        p.run (1600,
               [] (int channel, int i)
               {
                   const float s = 1.05f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f *
                                                     (float)i / 48000.0f);
                   return channel == 0 ? s : -0.9f * s;
               });
        editor.getMeter().timerCallback();
        editor.getTopBar().timerCallback();
        editor.getContextBar().timerCallback();
        tick (editor.getCanvas());
    }
    // Quieter now: the hold lines stand above the falling bars.
    for (int chunk = 0; chunk < 6; ++chunk)
    {
        // Six updates are far fewer than the meter's 45 hold ticks, so the lines stay at the loud
        // peak while the bars sink.
        p.run (1600, [] (int channel, int i)
               { return (channel == 0 ? 0.3f : -0.25f) * std::sin ((float)i * 0.05f); });
        editor.getMeter().timerCallback();
    }
}
} // namespace

TEST (PanelScreenshots, EditorWithAudioBActiveLinearPhaseAndDeltaHint)
{
    // Created before any processor, so preset paths are looked up with the redirected HOME and
    // music folder, and kept until both scales are done.
    UserPresetSandbox sandbox;
    for (const float scale : {1.0f, 1.6f})
    {
        PreparedProcessor p;
        p.band (0, 0, 1000.0f, 4.0f);
        p.band (1, 0, 120.0f, -3.0f);
        sandbox.save (
            p.processor,
            utf8 ("\xd0\x9a\xd0\xbe\xd0\xbc\xd0\xbd\xd0\xb0\xd1\x82\xd0\xb0 \xce\xb1\xce\xb2\xce\xb3"));
        // Declared after the processor, so the window and editor are destroyed first, while the
        // processor they refer to still exists.
        WindowedEditor w (p.processor, scale, true);
        auto& top = w.editor.getTopBar();
        auto& bar = w.editor.getContextBar();

        TopBarTestAccess::presetMenuResult (top, -1);
        p.processor.loadUserPreset (
            utf8 ("\xd0\x9a\xd0\xbe\xd0\xbc\xd0\xbd\xd0\xb0\xd1\x82\xd0\xb0 \xce\xb1\xce\xb2\xce\xb3"));
        // An explicit point, because the centre would fall between the two halves. The release
        // follows at once, so this counts as a click and not as a hold that switches back.
        w.click (TopBarTestAccess::ab (top), {42.0f, 12.0f});
        p.set ("g_phase", 1.0f);
        p.set ("g_linres", 2.0f);
        w.wheel (ContextBarTestAccess::delta (bar), 0.5f);
        w.wheel (ContextBarTestAccess::delta (bar), 0.5f);

        // Linear phase reports its latency once its first kernel is in use; the strip shows it a tick later.
        for (int i = 0; i < 200 && p.processor.reportedFirLatency.load() == 0; ++i)
        {
            // The wait is bounded: at most 200 rounds, or 96000 silent samples. Pumping between
            // the blocks gives work outside the audio call time to finish.
            p.run (480, [] (int, int) { return 0.0f; });
            pump (5);
        }
        // If the wait ran out, this fails instead of letting a picture with no latency pass
        // unnoticed.
        EXPECT_GT (p.processor.reportedFirLatency.load(), 0);
        playLoudOpposedSine (p, w.editor);
        for (int i = 0; i < 10; ++i)
        {
            top.timerCallback();
            bar.timerCallback();
        }
        screenshot (w.editor, scale, "panels-audio-b-linear-delta");
    }
}

TEST (PanelScreenshots, PresetHistoryAndCopyMenusAtTheEditorsScale)
{
    UserPresetSandbox sandbox;
    for (const float scale : {1.0f, 1.6f})
    {
        PreparedProcessor p;
        for (const auto* name : {"Warm vocal", "Kick \xe2\x86\x92 tight",
                                 "\xce\x9c\xce\xb5\xce\xbb\xcf\x89\xce\xb4\xce\xaf\xce\xb1"})
            sandbox.save (p.processor, utf8 (name));
        WindowedEditor w (p.processor, scale, true);
        auto& top = w.editor.getTopBar();

        w.click (TopBarTestAccess::presets (top));
        auto* menu = w.openMenu();
        // The steps below use the menu pointer, so the test must stop here if no menu opened.
        ASSERT_NE (menu, nullptr);
        // Down to "Delete user preset" (timetable, 19 factory, 3 user, save, delete) and open it.
        for (int i = 0; i < 25; ++i)
            menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
        pump (50);
        screenshot (w.editor, scale, "panels-preset-menu");
        // The menu must be gone before the next one opens, or it would stand in the following
        // picture; the pump lets the window finish closing it.
        juce::PopupMenu::dismissAllActiveMenus();
        pump (50);

        // Twelve separate undo steps, of which only the last has a name, so the history holds both
        // a named entry and unnamed ones that show a count of steps.
        for (int step = 0; step < 12; ++step)
        {
            vellumbrix::ScopedNamedUndoStep named (p.processor.apvts, p.processor.undoManager,
                                                   step == 11 ? "Draw EQ" : "");
            p.set ("g_output", (float)step * 0.5f);
        }
        top.timerCallback();
        // Must exist before the press, so that the press and the later poll read the same clock.
        // It starts at 100000, and adding 400 reaches the long-press limit exactly, with no real
        // waiting.
        TestClock clock;
        w.press (TopBarTestAccess::undo (top));
        clock.now += 400;
        // Polls the hold by hand while the button is still down; after the release the same poll
        // would find no hold and the menu would not open.
        TopBarTestAccess::undo (top).timerCallback();
        w.release();
        pump (30);
        screenshot (w.editor, scale, "panels-history-menu");
        juce::PopupMenu::dismissAllActiveMenus();
        pump (50);

        // Opened last and not dismissed here; the window's destructor closes any menu still open.
        w.rightClick (TopBarTestAccess::ab (top));
        pump (30);
        screenshot (w.editor, scale, "panels-ab-copy-menu");
    }
}
