/*
 * Opens real editors on a settings file in a known state and checks when the lesson shows, how
 * clicks, Escape and another overlay move or end it, and what is left on disk. The flag is read as
 * an editor is built and written when the lesson ends, so the file has to be prepared before the
 * editor exists. The tests share the one file that UserSettings::file() names, hence each sets up
 * its own starting state. Clicks meant to count singly must be spaced beyond the double-click
 * time.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vellumbrix::ui;
using namespace vellumbrix::ui::test;

namespace
{
// Compared as a whole, so a change in the writer's spacing or its CR LF line ends shows up too,
// not just a wrong flag.
const char* const doneBytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                              "  <VALUE name=\"lessonDone\" val=\"1\"/>\r\n</PROPERTIES>\r\n";

// A failed ASSERT returns from this helper only, and the calling test runs on. The folder is
// created first because replaceWithText needs it to exist.
void writeSettings (const juce::String& text)
{
    ASSERT_TRUE (UserSettings::file().getParentDirectory().createDirectory());
    ASSERT_TRUE (UserSettings::file().replaceWithText (text));
}

// A click after the double-click time has passed, so it is no second click of a double-click.
void clickOnItsOwn (EditorOnScreen& screen, juce::Point<float> at)
{
    pump (juce::MouseEvent::getDoubleClickTimeout() + 50);
    screen.click (at);
}

// The editor is never put on screen: its constructor has already decided. Step 0 is required as
// well, so a lesson resumed halfway does not count.
bool lessonShowsOnOpening()
{
    PreparedProcessor p;
    QuilmoraQAudioProcessorEditor editor (p.processor);
    return editor.getLesson().isVisible() && editor.getLesson().getCurrentStep() == 0;
}
} // namespace

TEST (Lesson, FirstRunEndsWithTheFlagWrittenAndTheNextOpeningShowsNone)
{
    // Outlives the inner block, so the file can be checked once the editor is gone.
    FirstRun firstRun;
    {
        EditorOnScreen screen;
        auto& lesson = screen.editor->getLesson();
        ASSERT_TRUE (lesson.isVisible());
        EXPECT_TRUE (pumpUntil ([&] { return screen.focused() == &lesson; }))
            << "the lesson takes the keys once it is on screen";
        pump (300); // long enough for a late focus of the window to have passed

        for (int step = 1; step < 4; ++step)
        {
            clickOnItsOwn (screen, {700.0f, 300.0f});
            EXPECT_EQ (lesson.getCurrentStep(), step);
            EXPECT_TRUE (lesson.isVisible());
        }
        // Three clicks lead from step 0 to step 3, the last one; nothing is written until the
        // fourth click ends the lesson.
        EXPECT_FALSE (UserSettings::file().exists());
        clickOnItsOwn (screen, {700.0f, 300.0f});
        EXPECT_FALSE (lesson.isVisible());
        EXPECT_EQ (screen.focused(), &screen.editor->getCanvas()) << "the board gets the keys back";
    }
    EXPECT_EQ (UserSettings::file().loadFileAsString(), doneBytes);
    EXPECT_FALSE (lessonShowsOnOpening());
}

TEST (Lesson, EscapeOnFirstDisplayEndsItBeforeAnyClick)
{
    for (const float scale : {1.0f, 1.6f})
    {
        // Made anew for each scale, as the pass before has written the flag.
        FirstRun firstRun;
        EditorOnScreen screen (scale);
        auto& lesson = screen.editor->getLesson();
        ASSERT_TRUE (lesson.isVisible());
        pumpUntil ([&] { return screen.focused() == &lesson; });
        pump (300);

        EXPECT_FALSE (screen.key (juce::KeyPress ('f', 0, 'f'))) << "other keys pass on";
        EXPECT_TRUE (lesson.isVisible());
        EXPECT_TRUE (screen.escape());
        EXPECT_FALSE (lesson.isVisible());
        EXPECT_EQ (UserSettings::file().loadFileAsString(), doneBytes);
    }
}

TEST (Lesson, OnlyAStoredNonZeroNumberCountsAsDone)
{
    struct Case
    {
        const char* content; // nullptr: no file at all
        bool shows;
    };
    // The value must be a whole number other than 0: the 20-digit one exceeds 64 bits and is
    // refused, while " 2 " passes despite its spaces. The entity would expand to 1 if the document
    // type were honoured, and the wrong root tag hides a valid flag; both still show the lesson.
    const Case cases[] = {
        {nullptr, true},
        {"<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"lessonDone\" val=\"0\"/></PROPERTIES>", true},
        {"<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"other\" val=\"1\"/></PROPERTIES>", true},
        {"<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"lessonDone\" val=\"yes please\"/></PROPERTIES>",
         true},
        {"<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"lessonDone\" "
         "val=\"99999999999999999999\"/></PROPERTIES>",
         true},
        {"garbled \x01\x02 <PROPERTIES", true},
        {"<!DOCTYPE x [<!ENTITY a \"1\">]><PROPERTIES><VALUE name=\"lessonDone\" val=\"&a;\"/></PROPERTIES>",
         true},
        {"<OTHER><VALUE name=\"lessonDone\" val=\"1\"/></OTHER>", true},
        {"<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"lessonDone\" val=\"1\"/></PROPERTIES>", false},
        {"<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"lessonDone\" val=\" 2 \"/></PROPERTIES>", false},
    };
    FirstRun firstRun;
    for (const auto& c : cases)
    {
        // Clears the case before, so that "no file" really means none.
        UserSettings::file().deleteFile();
        if (c.content != nullptr)
            writeSettings (c.content);
        EXPECT_EQ (lessonShowsOnOpening(), c.shows) << (c.content != nullptr ? c.content : "no file");
    }

    // Deep nesting is refused before the parser sees it.
    writeSettings (juce::String::repeatedString ("<a>", 200000));
    // 200000 open tags would cost a recursive parser a stack frame each.
    EXPECT_TRUE (lessonShowsOnOpening());
    // A file we could not read is replaced when the lesson ends.
    EXPECT_TRUE (UserSettings::markLessonDone());
    EXPECT_EQ (UserSettings::file().loadFileAsString(), doneBytes);
}

TEST (Lesson, ReplayingAfterItWasDoneLeavesTheFileAlone)
{
    writeSettings ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"theme\" val=\"dark\"/>"
                   "<VALUE name=\"lessonDone\" val=\"1\"/></PROPERTIES>");
    // An old time stamp gives away a rewrite even if it produced the same text.
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (2);
    ASSERT_TRUE (UserSettings::file().setLastModificationTime (old));
    const auto before = UserSettings::file().loadFileAsString();

    EditorOnScreen screen;
    auto& lesson = screen.editor->getLesson();
    EXPECT_FALSE (lesson.isVisible());
    screen.editor->toggleCheatSheet();
    screen.click ({20.0f, 649.0f});
    ASSERT_TRUE (lesson.isVisible());
    EXPECT_EQ (lesson.getCurrentStep(), 0);
    EXPECT_EQ (screen.focused(), &lesson);
    for (int i = 0; i < 4; ++i)
        clickOnItsOwn (screen, {700.0f, 300.0f});
    EXPECT_FALSE (lesson.isVisible());

    EXPECT_EQ (UserSettings::file().loadFileAsString(), before);
    // Whole seconds, since a file system may not keep the milliseconds.
    EXPECT_EQ (UserSettings::file().getLastModificationTime().toMilliseconds() / 1000,
               old.toMilliseconds() / 1000);
    // Leaves the flag set for whichever test opens an editor next.
    writeSettings (doneBytes);
}

// Step 1 asks for a double-click: its second press counted as another "click to continue", so a user
// who did as told never saw step 2.
TEST (Lesson, ADoubleClickAdvancesOneStep)
{
    FirstRun firstRun;
    EditorOnScreen screen;
    auto& lesson = screen.editor->getLesson();
    ASSERT_TRUE (lesson.isVisible());
    pumpUntil ([&] { return screen.focused() == &lesson; });
    pump (300);

    // With no wait between them the two clicks form a double-click: the first moves step 0 to 1
    // and the second must not move it to 2.
    screen.click ({700.0f, 300.0f});
    screen.click ({700.0f, 300.0f});
    EXPECT_EQ (lesson.getCurrentStep(), 1);
    for (int step = 2; step < 4; ++step)
    {
        clickOnItsOwn (screen, {700.0f, 300.0f});
        EXPECT_EQ (lesson.getCurrentStep(), step);
    }
    EXPECT_TRUE (lesson.isVisible());
}

TEST (Lesson, HiddenByAnotherOverlayItReturnsAtTheNextOpening)
{
    FirstRun firstRun;
    {
        EditorOnScreen screen;
        screen.click ({700.0f, 300.0f});
        ASSERT_EQ (screen.editor->getLesson().getCurrentStep(), 1);
        screen.editor->openSavePrompt ({});
        EXPECT_FALSE (screen.editor->getLesson().isVisible());
        EXPECT_TRUE (screen.editor->getSavePrompt().isVisible());
    }
    EXPECT_FALSE (UserSettings::file().exists());
    // Being hidden is not being finished, so no flag is written, and the next opening begins at
    // step 0 again, not at step 1 where it was left.
    EXPECT_TRUE (lessonShowsOnOpening());
}

TEST (Lesson, FlagLivesOnlyInTheConfigFolderBesideTheStandalonesFile)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto keptConfig = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto standaloneFile = home.getChildFile (".config/Vellumbrix EQ.settings");
    ASSERT_TRUE (standaloneFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (standaloneFile.replaceWithText (
        "<PROPERTIES><VALUE name=\"filterState\" val=\"abc\"/></PROPERTIES>"));
    const auto standaloneBefore = standaloneFile.loadFileAsString();

    struct Case
    {
        juce::String configHome;
        juce::File expected;
    };
    // An absolute XDG_CONFIG_HOME is used as it is; a relative or empty one is ignored in favour
    // of .config in the home folder, as the XDG base directory rules ask. The first case needs the
    // run to start with an absolute path in that variable.
    const Case cases[] = {
        {keptConfig, juce::File (keptConfig).getChildFile ("Quilmora/Vellumbrix EQ.settings")},
        {"relative/config", home.getChildFile (".config/Quilmora/Vellumbrix EQ.settings")},
        {"", home.getChildFile (".config/Quilmora/Vellumbrix EQ.settings")},
    };
    for (const auto& c : cases)
    {
        ::setenv ("XDG_CONFIG_HOME", c.configHome.toRawUTF8(), 1);
        // Holds only if file() looks at the environment on each call; a path kept from the first
        // call would fail the second case.
        EXPECT_EQ (UserSettings::file(), c.expected) << c.configHome;
        {
            FirstRun firstRun;
            EditorOnScreen screen;
            pumpUntil ([&] { return screen.focused() == &screen.editor->getLesson(); });
            screen.escape();
            EXPECT_EQ (c.expected.loadFileAsString(), doneBytes) << c.configHome;
        }
    }
    ::setenv ("XDG_CONFIG_HOME", keptConfig.toRawUTF8(), 1);

    EXPECT_FALSE (home.getChildFile ("Quilmora").exists());
    EXPECT_EQ (standaloneFile.loadFileAsString(), standaloneBefore);
    // Removes the whole .config folder, with the standalone's file written above, so the home
    // folder has to be one made for the run.
    home.getChildFile (".config").deleteRecursively();
}
