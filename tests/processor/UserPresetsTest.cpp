/*
 * Tests listing, loading and deleting user presets through the processor, and the PresetReader
 * that turns file text into values. The fixture's tests write files into a sandboxed preset
 * folder, act by name and then check parameters, undo history, the current name and the files on
 * disk. A recurring theme is that a name first matches a listed file exactly and only then its
 * stripped form. The reader tests work on text alone and cover which documents are refused and how
 * odd numbers are converted.
 */
#include "UserPresetSandbox.h"
#include "engine/BandParameters.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetReader.h"
#include "processor/UserPresetFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>

using namespace vellumbrix;
using namespace presettest;

// Asking for the folder and listing it are pure queries. The topmost folder is checked, so none of
// the levels below it can have been created either.
TEST_F (UserPresets, FolderIsInTheXdgMusicFolderAndIsNotCreated)
{
    QuilmoraQAudioProcessor p;
    EXPECT_EQ (p.userPresetDirectory(), presets);
    EXPECT_TRUE (p.scanUserPresets().isEmpty());
    EXPECT_FALSE (maker.exists());
}

TEST_F (UserPresets, ListingHoldsPresetFilesSortedByCodePoint)
{
    // Written out of order on purpose, to show that the listing sorts and does not echo the
    // creation order.
    for (const char* name : {"b", "A", "a", "Z", "Lead bright"})
        writeText (preset (juce::String (name) + ".eqpreset"), presetText ({}));
    writeText (preset (juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9.eqpreset")), presetText ({}));
    writeText (preset ("x.txt"), presetText ({}));
    // A folder with the right extension, a file with the wrong one and a preset in a subfolder are
    // all left out of the listing.
    ASSERT_TRUE (preset ("y.eqpreset").createDirectory());
    writeText (preset ("sub/deep.eqpreset"), presetText ({}));

    // Code point order puts all capitals before small letters, so "Z" comes before "a", and the
    // accented name follows every ASCII one.
    juce::StringArray expected{"A", "Lead bright", "Z", "a", "b"};
    expected.add (juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"));
    QuilmoraQAudioProcessor p;
    EXPECT_EQ (joined (p.scanUserPresets()), joined (expected));
}

TEST_F (UserPresets, LoadSetsWhatTheFileNamesAndKeepsTheRest)
{
    QuilmoraQAudioProcessor p;
    setPlain (p, "b5_freq", 777);
    // Starting at 5 separates the two possible readings of "nan" below: ignoring the entry would
    // keep 5, reading it as 0 gives 0.
    setPlain (p, "b3_gain", 5);
    // A property outside the parameters, which a preset load must carry over.
    p.apvts.state.setProperty ("b2_memo", "kick", nullptr);
    // Flushes the edits above and clears the history and the reset flags, so everything found
    // after the load was caused by the load.
    markCurrent (p);
    const auto before = snapshot (p);

    // The root is not "Parameters"; only the PARAM children count.
    writeText (preset ("Mix.eqpreset"), presetText ({{"b5_gain", "6"},
                                                     {"b5_gain", "-6"},   // the first one wins
                                                     {"b2_gain", "abc"},  // not a number: 0
                                                     {"b3_gain", "nan"},  // not a number either
                                                     {"b4_q", "inf"},     // 0, clamped to the range
                                                     {"b6_freq", "1e30"}, // clamped to the range
                                                     {"b7_gain", "-999"}, // clamped to the range
                                                     {"b8_on", "1"},
                                                     {"g_nosuch", "3"},
                                                     {"g_output", "-4.5"}},
                                                    "Preset"));

    // The steps are: take the first entry per id, turn text that is no finite number into 0, then
    // clamp to the parameter's range. For b4_q "inf" becomes 0 and then 0.1, the lowest value
    // allowed. The unknown id is passed over without spoiling the rest.
    p.loadUserPreset ("Mix");

    EXPECT_FLOAT_EQ (plain (p, "b5_gain"), 6);
    EXPECT_FLOAT_EQ (plain (p, "b2_gain"), 0);
    EXPECT_FLOAT_EQ (plain (p, "b3_gain"), 0);
    EXPECT_FLOAT_EQ (plain (p, "b4_q"), 0.1f);
    EXPECT_FLOAT_EQ (plain (p, "b6_freq"), 40000);
    EXPECT_FLOAT_EQ (plain (p, "b7_gain"), -30);
    EXPECT_FLOAT_EQ (plain (p, "b8_on"), 1);
    EXPECT_FLOAT_EQ (plain (p, "g_output"), -4.5f);
    EXPECT_FLOAT_EQ (plain (p, "b5_freq"), 777); // absent from the file: kept, unlike a state load
    EXPECT_FLOAT_EQ (plain (p, "b1_freq"), 100);
    EXPECT_EQ (p.apvts.state.getProperty ("b2_memo").toString(), "kick");

    EXPECT_EQ (p.currentUserPresetName, "Mix");
    EXPECT_EQ (p.currentPresetIndex, -1);
    // Every band is reset, including those the file does not mention.
    EXPECT_EQ (countBandResets (p), kNumBands);

    // The whole load is a single named transaction, so one undo brings back all values at once.
    EXPECT_EQ (p.undoManager.getUndoDescriptions(), juce::StringArray ("Preset: Mix"));
    ASSERT_TRUE (p.undoManager.undo());
    expectSameValues (before, snapshot (p));
}

TEST_F (UserPresets, LoadWritesInsideHostOrderGesturesAndLeavesNoNamePending)
{
    QuilmoraQAudioProcessor source;
    setPlain (source, "b12_gain", -7);
    ASSERT_TRUE (presets.createDirectory());
    // Uses JUCE's own XML writer instead of saveUserPreset, so a fault in our saving code cannot
    // hide one in loading.
    source.apvts.copyState().createXml()->writeTo (preset ("Saved.eqpreset"));
    ASSERT_TRUE (preset ("Saved.eqpreset").existsAsFile());

    QuilmoraQAudioProcessor p;
    {
        // The recorder lives in its own scope, so the later edit is not recorded and it
        // unregisters while the processor still exists.
        HostEventRecorder recorder (p);
        p.loadUserPreset ("Saved");
        expectAllWritesInsideHostOrderGestures (recorder.events, kNumParameters);
    }
    expectSameValues (snapshot (source), snapshot (p));

    setPlain (p, "b1_gain", 2);
    p.apvts.copyState();
    // Descriptions come newest first. The edit made after the load has an empty name, which shows
    // that the load closed its transaction; otherwise the edit would join "Preset: Saved" and be
    // undone with it.
    EXPECT_EQ (p.undoManager.getUndoDescriptions(), juce::StringArray ({"", "Preset: Saved"}));
}

TEST_F (UserPresets, TypedNameReachesItsLegalFileUnlessAListedFileHasThatName)
{
    writeText (preset ("Lead bright.eqpreset"), presetText ({{"b1_gain", "-3"}}));

    QuilmoraQAudioProcessor p;
    EXPECT_EQ (joined (p.scanUserPresets()), joined (juce::StringArray ("Lead bright")));
    // No file has this exact name, so the lookup falls back to the stripped form "Lead bright".
    // The current name still keeps the typed spelling.
    p.loadUserPreset ("Lead: bright?");
    EXPECT_FLOAT_EQ (plain (p, "b1_gain"), -3);
    EXPECT_EQ (p.currentUserPresetName, "Lead: bright?");

    // A file another program saved under the unconverted name is the one listed under it.
    writeText (preset ("Lead: bright?.eqpreset"), presetText ({{"b1_gain", "3"}}));
    EXPECT_EQ (joined (p.scanUserPresets()), joined (juce::StringArray ({"Lead bright", "Lead: bright?"})));
    // Now both files exist and the exact match wins: the gain is 3, not -3.
    p.loadUserPreset ("Lead: bright?");
    EXPECT_FLOAT_EQ (plain (p, "b1_gain"), 3);
    p.loadUserPreset ("Lead bright");
    EXPECT_FLOAT_EQ (plain (p, "b1_gain"), -3);

    // Deleting follows the same lookup. The first call removes the exact match; the second finds
    // none and removes the stripped form.
    p.deleteUserPreset ("Lead: bright?");
    EXPECT_FALSE (preset ("Lead: bright?.eqpreset").exists());
    EXPECT_TRUE (preset ("Lead bright.eqpreset").existsAsFile());
    p.deleteUserPreset ("Lead: bright?");
    EXPECT_FALSE (preset ("Lead bright.eqpreset").exists());

    // This function only applies the stripping rule, with no look at the listing, and so answers
    // although both files are gone.
    EXPECT_EQ (derivedUserPresetFile (presets, "Lead: bright?"), preset ("Lead bright.eqpreset"));
}

TEST_F (UserPresets, FileOfOnlyStrippedCharactersCanBeLoadedAndDeleted)
{
    // What saving under the name "???" leaves behind.
    writeText (preset (".eqpreset"), presetText ({{"b2_gain", "4"}}));

    QuilmoraQAudioProcessor p;
    const auto listed = p.scanUserPresets();
    // Without its extension this name would be empty, and an empty name loads nothing. The listing
    // therefore shows the full file name, which load and delete accept.
    ASSERT_EQ (listed, juce::StringArray (".eqpreset"));
    p.loadUserPreset (listed[0]);
    EXPECT_FLOAT_EQ (plain (p, "b2_gain"), 4);
    p.deleteUserPreset (listed[0]);
    EXPECT_FALSE (preset (".eqpreset").exists());
    EXPECT_TRUE (p.currentUserPresetName.isEmpty());
}

TEST_F (UserPresets, NamesNeverReachFilesOutsideThePresetFolder)
{
    // Files a name could reach if it were read as a path: the working folder, the home folder,
    // and the folder above the presets.
    writeText (inside (workingDir, "~old.eqpreset"), presetText ({{"b1_gain", "9"}}));
    writeText (home.getChildFile ("old.eqpreset"), presetText ({{"b1_gain", "9"}}));
    writeText (pluginFolder.getChildFile ("up.eqpreset"), presetText ({{"b1_gain", "9"}}));
    ASSERT_TRUE (presets.createDirectory());

    QuilmoraQAudioProcessor p;
    markCurrent (p);
    const auto before = snapshot (p);
    // Read as paths, "~old" would reach the file in the working folder, "~/old" the one in the
    // home folder and "../up" the one above the presets. The last three have no file name of their
    // own.
    for (const char* name : {"~old", "~/old", "../up", "..", "/", "~"})
    {
        SCOPED_TRACE (name);
        p.loadUserPreset (name);
        p.deleteUserPreset (name);
        // Checked after each name, so a failure points at the name that caused it. A gain of 9
        // here would mean an outside file was loaded.
        expectUntouched (p, before);
    }
    EXPECT_TRUE (inside (workingDir, "~old.eqpreset").existsAsFile());
    EXPECT_TRUE (home.getChildFile ("old.eqpreset").existsAsFile());
    EXPECT_TRUE (pluginFolder.getChildFile ("up.eqpreset").existsAsFile());

    // Inside the preset folder "~old" is an ordinary name.
    writeText (inside (presets, "~old.eqpreset"), presetText ({{"b1_gain", "-9"}}));
    // The same "~old" that was refused above works once such a file is in the preset folder, so
    // the refusal depends on the place and not on the character.
    EXPECT_EQ (joined (p.scanUserPresets()), joined (juce::StringArray ("~old")));
    p.loadUserPreset ("~old");
    EXPECT_FLOAT_EQ (plain (p, "b1_gain"), -9);
    p.deleteUserPreset ("~old");
    EXPECT_FALSE (inside (presets, "~old.eqpreset").exists());
    EXPECT_TRUE (inside (workingDir, "~old.eqpreset").existsAsFile());
}

TEST_F (UserPresets, UnreadableFilesAreIgnoredWhole)
{
    const auto nested = [] (int depth)
    { return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth); };
    // A valid preset followed by 4 MiB of spaces, so its size is the only ground for refusing it.
    const auto huge = presetText ({{"b1_gain", "5"}}) + juce::String::repeatedString (" ", 4 * 1024 * 1024);

    struct Case
    {
        const char* what;
        juce::String text;
    };
    // Several of these texts name b1_gain with the value 5. A reader that applied entries before
    // it had checked the whole text would change the gain and fail the comparison.
    const Case cases[] = {
        {"empty", ""},
        {"not xml", "b1_gain=5"},
        {"broken xml", "<Parameters><PARAM id=\"b1_gain\" value=\"5\"></Parameters"},
        {"nested 100000 deep", nested (100000)},
        {"larger than 4 MB", huge},
        {"document type with entities",
         "<!DOCTYPE p [<!ENTITY e \"5\">]><Parameters><PARAM id=\"b1_gain\" value=\"&e;\"/></Parameters>"},
    };

    QuilmoraQAudioProcessor p;
    markCurrent (p);
    const auto before = snapshot (p);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case overwrites the same file, so a verdict remembered by name would show up as
        // well.
        writeText (preset ("Bad.eqpreset"), c.text);
        p.loadUserPreset ("Bad");
        expectUntouched (p, before);
    }
    // An empty name, a missing file and a folder with a preset's name count as nothing to load,
    // and the current preset stays.
    p.loadUserPreset ("");
    p.loadUserPreset ("Missing");
    ASSERT_TRUE (preset ("Folder.eqpreset").createDirectory());
    p.loadUserPreset ("Folder");
    expectUntouched (p, before);
}

TEST_F (UserPresets, DeletingClearsTheCurrentNameOnlyForThatPreset)
{
    writeText (preset ("One.eqpreset"), presetText ({}));
    writeText (preset ("Two.eqpreset"), presetText ({}));

    QuilmoraQAudioProcessor p;
    p.loadUserPreset ("One");
    ASSERT_EQ (p.currentUserPresetName, "One");
    // Deleting another preset, a missing one or an empty name must not clear the current name;
    // only deleting "One" itself does.
    p.deleteUserPreset ("Two");
    EXPECT_EQ (p.currentUserPresetName, "One");
    p.deleteUserPreset ("Missing");
    p.deleteUserPreset ("");
    EXPECT_EQ (p.currentUserPresetName, "One");
    p.deleteUserPreset ("One");
    EXPECT_TRUE (p.currentUserPresetName.isEmpty());
    EXPECT_TRUE (p.scanUserPresets().isEmpty());
}

// The current name is the name typed or loaded, the listing shows the file's name: a delete under either
// name of the one file is a delete of the current preset.
TEST_F (UserPresets, DeletingTheCurrentPresetUnderItsListedNameClearsTheCurrentName)
{
    QuilmoraQAudioProcessor p;
    ASSERT_TRUE (p.saveUserPreset ("Lead: bright?"));
    ASSERT_TRUE (p.saveUserPreset ("Lead dark"));
    // Saves the first name again so that it is current while "Lead dark" also exists. It goes to
    // the same file, hence two entries in the listing and not three.
    ASSERT_TRUE (p.saveUserPreset ("Lead: bright?"));
    ASSERT_EQ (joined (p.scanUserPresets()), "Lead bright|Lead dark");
    p.deleteUserPreset ("Lead dark");
    EXPECT_EQ (p.currentUserPresetName, "Lead: bright?");
    // The current name is "Lead: bright?" and differs from the one deleted, but both lead to one
    // file. Comparing names alone would leave a current preset whose file is gone.
    p.deleteUserPreset ("Lead bright");
    EXPECT_FALSE (preset ("Lead bright.eqpreset").exists());
    EXPECT_TRUE (p.currentUserPresetName.isEmpty());

    // Loaded under its listed name, deleted under the typed one.
    ASSERT_TRUE (p.saveUserPreset ("Lead: bright?"));
    // The reverse direction: the current name is now the listed one and the typed spelling does
    // the deleting.
    p.loadUserPreset ("Lead bright");
    p.deleteUserPreset ("Lead: bright?");
    EXPECT_TRUE (p.currentUserPresetName.isEmpty());
}

TEST_F (UserPresets, LegacyFolderIsMovedOncePerInstance)
{
    const auto legacy = maker.getChildFile ("QUELT EQ 2");
    writeText (legacy.getChildFile ("Presets/Old.eqpreset"), presetText ({{"b1_gain", "2"}}));

    QuilmoraQAudioProcessor p;
    // By the time the first listing returns, the legacy folder has been moved to the new place
    // with its presets, so the old file is listed at once.
    EXPECT_EQ (joined (p.scanUserPresets()), joined (juce::StringArray ("Old")));
    EXPECT_FALSE (legacy.exists());
    EXPECT_TRUE (preset ("Old.eqpreset").existsAsFile());

    // Checked once: a legacy folder appearing later stays where it is for this instance.
    ASSERT_TRUE (pluginFolder.deleteRecursively());
    writeText (legacy.getChildFile ("Presets/Later.eqpreset"), presetText ({}));
    EXPECT_TRUE (p.scanUserPresets().isEmpty());
    EXPECT_TRUE (legacy.isDirectory());

    // A new instance makes its own check and moves the folder.
    QuilmoraQAudioProcessor next;
    EXPECT_EQ (joined (next.scanUserPresets()), joined (juce::StringArray ("Later")));
    EXPECT_FALSE (legacy.exists());
}

TEST_F (UserPresets, LegacyFolderIsLeftAloneWhenTheNewPlaceIsTaken)
{
    const auto legacy = maker.getChildFile ("QUELT EQ 2");
    writeText (legacy.getChildFile ("Presets/Old.eqpreset"), presetText ({}));
    // One preset in the new place is enough to block the move. The two folders are not merged, and
    // the old file stays reachable on disk.
    writeText (preset ("New.eqpreset"), presetText ({}));
    {
        QuilmoraQAudioProcessor p;
        EXPECT_EQ (joined (p.scanUserPresets()), joined (juce::StringArray ("New")));
        EXPECT_TRUE (legacy.getChildFile ("Presets/Old.eqpreset").existsAsFile());
    }

    // A plain file where the plug-in's folder belongs is the user's: neither replaced nor deleted.
    ASSERT_TRUE (pluginFolder.deleteRecursively());
    writeText (pluginFolder, "notes");
    // Needs a second instance, because the first has already made its one check. The listing comes
    // back empty and both the plain file and the legacy folder survive.
    QuilmoraQAudioProcessor p;
    EXPECT_TRUE (p.scanUserPresets().isEmpty());
    EXPECT_EQ (pluginFolder.loadFileAsString(), "notes");
    EXPECT_TRUE (legacy.getChildFile ("Presets/Old.eqpreset").existsAsFile());
}

//==============================================================================
TEST (PresetReader, ReadsWhatTheWriterWrites)
{
    QuilmoraQAudioProcessor p;
    setPlain (p, "b3_gain", -2.5f);
    // The memo holds markup, both kinds of quote, line breaks, a non-ASCII character and a control
    // character. All of them pass through the writer's escaping, and the reader must not refuse a
    // file that our own state can produce.
    p.apvts.state.setProperty (
        "b1_memo", juce::String::fromUTF8 ("<kick> & \"snare\" 'hat'\r\n\t\xe2\x99\xab \x01"), nullptr);
    const auto text = p.apvts.copyState().createXml()->toString();

    const auto values = readPresetValues (text);
    ASSERT_TRUE (values.has_value());
    // The memo is a property of the root and no PARAM, so exactly one value per parameter is
    // expected.
    ASSERT_EQ (values->size(), static_cast<size_t> (p.getParameters().size()));
    for (const auto& value : *values)
        EXPECT_FLOAT_EQ (value.value, plain (p, value.id)) << value.id;
}

TEST (PresetReader, RefusesWhatCouldMisleadTheParser)
{
    // The leaf adds a level of its own: depth 64 puts it on level 65, which is still accepted, and
    // depth 65 puts it on level 66, which is not.
    const auto nested = [] (int depth)
    {
        return juce::String::repeatedString ("<a>", depth) + "<PARAM id=\"x\" value=\"1\"/>" +
               juce::String::repeatedString ("</a>", depth);
    };
    // Each hides real nesting from a count that trusts comments, entities or quotes blindly.
    const auto hidden = [] (const juce::String& trick)
    { return juce::String::repeatedString ("<a>", 40) + trick + juce::String::repeatedString ("<a>", 40); };

    struct Case
    {
        const char* what;
        juce::String text;
        bool accepted;
    };
    const Case cases[] = {
        {"64 levels around a leaf", nested (64), true},
        {"65 levels around a leaf", nested (65), false},
        {"closing tags in a comment", hidden ("<!-- " + juce::String::repeatedString ("</a>", 40) + " -->"),
         false},
        {"closing tags in an unknown entity", hidden ("&" + juce::String::repeatedString ("</a>", 40) + ";"),
         false},
        {"closing tags in CDATA", hidden ("<![CDATA[" + juce::String::repeatedString ("</a>", 40) + "]]>"),
         false},
        {"self-closing text in a value", hidden ("<b v=\"" + juce::String::repeatedString ("/>", 40) + "\">"),
         false},
        {"reference that swallows a quote", "<P><PARAM id=\"x\" value=\"&#x\"/></P>", false},
        {"unknown entity", "<P><PARAM id=\"x\" value=\"&nbsp;\"/></P>", false},
        {"document type", "<!DOCTYPE P><P/>", false},
        {"broken UTF-8 that led the parser past the end",
         juce::String::fromUTF8 ("<?x \xff\xff<?\?m\xf8\xf8\xf8=\"1.\xff\xff<?\?>x"), false},
        {"UTF-8 cut short", juce::String::fromUTF8 ("<P a=\"\xe2\x99\"/>"), false},
        {"space before a tag name", "< P/>", false},
        {"non-ASCII attribute name", juce::String::fromUTF8 ("<P \xc3\xa9=\"1\"/>"), false},
        {"comments, processing instructions and references",
         "<?xml version=\"1.0\"?>\n<!-- saved -->\n"
         "<P a='&amp;&LT;&#65;&#x1F3B5;'><PARAM id=\"x\" value=\"1\"/><!--</P>--></P><?after?>",
         true},
        {"processing instruction inside an element (the parser never ends on it)", "<P><?pi?>text</P>",
         false},
    };
    // Only the verdict matters here: no value at all means the text was refused, while an accepted
    // document without parameters would still give an empty list.
    for (const auto& c : cases)
        EXPECT_EQ (readPresetValues (c.text).has_value(), c.accepted) << c.what;
}

TEST (PresetReader, ValuesAreAlwaysFiniteAndTheFirstPerIdWins)
{
    const auto nines = juce::String::repeatedString ("9", 30);
    // Text that is not a number as a whole gives 0, so "12abc" is 0 and not 12. 1e999 is beyond
    // double and also gives 0, whereas 1e39 fits a double but not a float and is limited to
    // FLT_MAX. Thirty nines read as 1e30, and sixty with a minus sign stop at -FLT_MAX. A PARAM
    // without a value gives 0.
    const auto values = readPresetValues (
        "<x><PARAM id=\"a\" value=\"nan\"/><PARAM id=\"b\" value=\"-inf\"/>"
        "<PARAM id=\"c\" value=\"1e999\"/><PARAM id=\"d\" value=\"12abc\"/>"
        "<PARAM id=\"e\"/><PARAM id=\"a\" value=\"7\"/><NOTPARAM id=\"f\" value=\"1\"/>"
        "<PARAM value=\"1\"/><param id=\"g\" value=\"1\"/><PARAM id=\"h\" value=\"1e39\"/>"
        "<PARAM id=\"i\" value=\"1e39999999999\"/><PARAM id=\"j\" value=\""
        + nines + "\"/><PARAM id=\"k\" value=\"-" + nines + nines + "\"/><PARAM id=\"l\" value=\"1e-400\"/></x>");
    ASSERT_TRUE (values.has_value());
    const struct
    {
        const char* id;
        float value;
    } expected[] = { { "a", 0 },    { "b", 0 },    { "c", 0 }, { "d", 0 },   { "e", 0 },
                     { "h", FLT_MAX }, { "i", 0 }, { "j", 1e30f }, { "k", -FLT_MAX }, { "l", 0 } };
    // Stops on a different count, since the loop indexes both lists together. It also relies on
    // the values keeping the order of the file.
    ASSERT_EQ (values->size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ ((*values)[i].id, expected[i].id);
        EXPECT_EQ ((*values)[i].value, expected[i].value) << expected[i].id;
    }
}
