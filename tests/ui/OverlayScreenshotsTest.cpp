/*
 * Opens the editor's overlays one after another at two scales, writes pictures of them and checks
 * at least one picture of each against a snapshot of the bare editor. One editor and one snapshot
 * serve a whole scale, so each overlay is put away before the next kind opens; one left visible
 * would count as a difference by itself. The timetable also needs user presets on disk, which are
 * written just before it opens and deleted at the end of the scale.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;

// Pictures of every overlay at 1.0 and 1.6 for reviewers, written next to the build; each also checks
// that the overlay drew over the editor rather than leaving it as it was.
namespace
{
// Empties the preset folder first, so files from the previous scale cannot add to the count. The
// names repeat after 13: i = 13 gives "Warm vox" again and overwrites the first file, so a larger
// count adds no presets.
void writeUserPresets (QuilmoraQAudioProcessor& p, int count)
{
    auto folder = p.userPresetDirectory();
    folder.deleteRecursively();
    folder.createDirectory();
    const char* const names[] = {"Warm vox",  "Kick knock", "Air & sparkle", "Bass tidy", "Snare crack",
                                 "Room tame", "Piano body", "Guitar bite",   "Podcast",   "Mastering glue",
                                 "Synth pad", "Overheads",  "Last resort"};
    for (int i = 0; i < count; ++i)
    {
        juce::XmlElement root ("Parameters");
        root.writeTo (folder.getChildFile (juce::String (names[i % 13]) + ".eqpreset"));
    }
}

// The limit is exclusive: a difference of exactly 40 still fails, which keeps faint changes from
// passing as an overlay.
void expectDrawnOver (const juce::Image& bare, const juce::Image& shot, const juce::String& name)
{
    EXPECT_GT (maxChannelDifference (bare, shot), 40) << name;
}
} // namespace

TEST (OverlayScreens, EveryOverlayAtBothScales)
{
    for (const float scale : {1.0f, 1.6f})
    {
        EditorOnScreen screen (scale);
        auto& editor = *screen.editor;
        screen.p.band (2, 2, 1000.0f, 4.0f);
        screen.p.runNoise (48000);
        tick (editor.getCanvas(), 10);
        // Taken after the band, the noise and the ticks, so the curve and the analysed audio are
        // already in the reference.
        const auto bare = snapshot (editor);

        editor.openSavePrompt ("Lead vocal, bright");
        expectDrawnOver (bare, screenshot (editor, scale, "overlay-save-prompt"), "prompt");
        editor.openSavePrompt (juce::String::fromUTF8 (
            "\xc3\x89t\xc3\xa9 \xce\xb1\xce\xb2\xce\xb3 \xd0\x9c\xd0\xb8\xd1\x80 \xe2\x86\x92 \xe2\x82\xac"));
        expectDrawnOver (bare, screenshot (editor, scale, "overlay-save-prompt-non-latin"), "prompt");
        editor.openSavePrompt ("???");
        // This picture is only written, not compared with the bare editor.
        editor.getSavePrompt().showFailure ("Not saved - nothing was written");
        screenshot (editor, scale, "overlay-save-prompt-failed");
        editor.getSavePrompt().setVisible (false);

        editor.toggleCheatSheet();
        expectDrawnOver (bare, screenshot (editor, scale, "overlay-cheat-sheet"), "cheat sheet");
        editor.toggleCheatSheet();

        editor.replayLesson();
        for (int step = 0; step < 4; ++step)
        {
            // Steps count from 0 but the file names from 1, so step 3 is written as
            // "overlay-lesson-4".
            editor.getLesson().setCurrentStep (step);
            expectDrawnOver (bare, screenshot (editor, scale, "overlay-lesson-" + juce::String (step + 1)),
                             "lesson");
        }
        editor.getLesson().setVisible (false);

        writeUserPresets (screen.p.processor, 13);
        editor.toggleTimetable();
        auto& browser = editor.getTimetable();
        screen.click (browser.getCells()[6].area().getCentre());   // ringed: a factory preset in use
        screen.moveTo (browser.getCells()[12].area().getCentre()); // hovered
        expectDrawnOver (bare, screenshot (editor, scale, "overlay-timetable"), "timetable");
        screen.click (browser.getCells()[22].area().getCentre()); // a user preset in use
        screen.moveTo (browser.getCells()[30].area().getCentre());
        screenshot (editor, scale, "overlay-timetable-user");
        editor.toggleTimetable();
        screen.p.processor.userPresetDirectory().deleteRecursively();
    }
}
