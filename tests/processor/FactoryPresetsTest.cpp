/*
 * Loads the factory presets and compares the result field by field with a table written out by
 * hand, independent of the processor's own list. Before a load, the parameters are moved to
 * unusual values, so that a field the load leaves alone keeps a value that gives it away. Further
 * tests follow the host's gestures, indices outside the list and the undo history. Edits made by
 * the tests reach that history when the state tree is flushed, so the order of edit, flush and
 * load decides which step they belong to.
 */
#include "PresetTestSupport.h"
#include "engine/BandParameters.h"
#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <map>

using namespace vellumbrix;
using namespace presettest;

namespace
{
// Plain values of the type parameter, as they are compared in the field check.
constexpr int LC = 0, LS = 1, BELL = 2, HS = 5, HC = 6;

struct BandRow
{
    // Counted from 1, as in parameter ids such as b8_on, unlike the band index used by the
    // processor's methods.
    int number, type;
    float freq, gain, q;
};

// Lists just what a preset sets. A band without a row is expected off, and one without an entry in
// the maps is expected with neutral saturation, dynamics and channel.
struct Expected
{
    const char* name;
    std::vector<BandRow> bands;
    std::map<int, std::pair<float, float>> saturation{}; // band number -> drive, character
    std::map<int, std::pair<float, float>> dynamics{};   // band number -> threshold, range
    std::map<int, int> channels{};                       // band number -> channel mode
};

// The 19 factory presets as the user knows them. "Warmth" saturates its low-mid lift (band 3).
const std::vector<Expected>& factoryTable()
{
    // Rows are found by band number, so their order is free, as in "Lo-Fi Telephone" with 1, 8, 4.
    // The empty braces in some entries keep the later maps in their positions.
    static const std::vector<Expected> table = {
        {"Default",
         {{1, BELL, 100, 0, 1}, {2, BELL, 500, 0, 1}, {3, BELL, 3000, 0, 1}, {4, BELL, 10000, 0, 1}}},
        {"Vocal Air", {{1, LC, 100, 0, 0.7f}, {7, BELL, 3000, 2, 0.7f}, {8, HS, 12000, 4.5f, 0.6f}}},
        {"Kick Punch", {{1, BELL, 60, 4, 1.2f}, {3, BELL, 300, -3, 1.5f}, {7, BELL, 4000, 3, 0.8f}}},
        {"Bass Body", {{1, LS, 80, 3, 0.8f}, {3, BELL, 250, -2, 1}}, {{1, {0.3f, 0.5f}}}},
        {"Snare Snap", {{1, LC, 80, 0, 0.7f}, {2, BELL, 200, 2, 1}, {7, BELL, 5000, 3, 0.8f}}},
        {"Mastering Clarity",
         {{1, LC, 30, 0, 0.7f}, {3, BELL, 350, -1.5f, 0.7f}, {8, HS, 10000, 1.5f, 0.5f}}},
        {"Warmth", {{3, BELL, 400, 2, 0.6f}, {8, HC, 8000, -2, 0.6f}}, {{3, {0.2f, 1.0f}}}},
        {"Lo-Fi Telephone",
         {{1, LC, 400, 0, 0.7f}, {8, HC, 3000, 0, 0.7f}, {4, BELL, 1000, 6, 2}},
         {{4, {0.8f, 0.5f}}}},
        {"Brighten", {{8, HS, 8000, 3, 0.6f}}},
        {"Scoop (Smiley)", {{1, LS, 100, 3, 0.8f}, {4, BELL, 1000, -4, 0.5f}, {8, HS, 10000, 3, 0.8f}}},
        {"De-Harsh", {{7, BELL, 3500, -3, 1.5f}}},
        {"Sub Boost", {{1, LS, 60, 4, 1}, {2, BELL, 40, 2, 1}}},
        {"Acoustic Gtr", {{1, LC, 100, 0, 0.7f}, {3, BELL, 300, -2, 1}, {8, HS, 12000, 3, 0.6f}}},
        {"Elec Gtr Crunch", {{1, LC, 80, 0, 0.7f}, {5, BELL, 2500, 3, 0.8f}}},
        {"Piano Presence", {{4, BELL, 800, -2, 1}, {7, BELL, 4000, 2, 0.8f}}},
        {"Drum Bus Glue",
         {{1, LS, 60, 2, 0.7f}, {8, HS, 10000, 2, 0.6f}, {3, BELL, 300, 0, 1}},
         {},
         {{3, {-24.0f, -3.0f}}}},
        {"EDM Lead", {{5, BELL, 1000, 3, 0.8f}, {8, HS, 8000, 3, 1}}},
        {"Vocal De-Esser", {{7, BELL, 7000, 0, 2}}, {}, {{7, {-18.0f, -6.0f}}}},
        {"Wide Air (M/S)",
         {{8, HS, 12000, 4, 0.6f}, {1, LC, 40, 0, 0.7f}},
         {},
         {},
         {{8, static_cast<int> (ChannelMode::Side)}, {1, static_cast<int> (ChannelMode::Mid)}}},
    };
    return table;
}

// Moves every parameter away from both its default and the presets' neutral values, so a load that
// forgets a field shows up.
void dirtyEverything (QuilmoraQAudioProcessor& p)
{
    // In field order: switch, bypass, frequency, gain, Q, type, slope, channel, four dynamics
    // fields up to the range, attack, release, drive and character.
    static constexpr float dirty[kFieldsPerBand] = {1, 1, 234, 7,  3,  4,   3,    2,
                                                    1, 0, -40, 10, 50, 500, 0.9f, 0.1f};
    for (int b = 0; b < kNumBands; ++b)
        for (int field = 0; field < kFieldsPerBand; ++field)
            setPlain (p, bandParameterId (b, field), dirty[field]);
    setPlain (p, ids::output, 6);
    setPlain (p, ids::proportionalQ, 1);
    setPlain (p, ids::oversampling, 2);
    setPlain (p, ids::phase, 1);
    setPlain (p, ids::linearResolution, 3);
    setPlain (p, ids::bypass, 1);
    setPlain (p, ids::analyzer, 0);
    // Flush first, clear second: the dirty values become the base that undo returns to, and no
    // step of their own remains.
    p.apvts.copyState();
    p.undoManager.clearUndoHistory();
}

float field (QuilmoraQAudioProcessor& p, int number, int f)
{
    // Turns the band number into an index: number 8 reads index 7.
    return plain (p, bandParameterId (number - 1, f));
}
} // namespace

TEST (FactoryPresets, ListAndHostView)
{
    QuilmoraQAudioProcessor processor;
    ASSERT_EQ (processor.presets.size(), factoryTable().size());
    for (size_t i = 0; i < factoryTable().size(); ++i)
        EXPECT_EQ (processor.presets[i].name, factoryTable()[i].name);

    // Presets stay inside the plug-in: hosts see one nameless program and the parameters only.
    EXPECT_EQ (processor.currentPresetIndex, -1);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getParameters().size(), kNumParameters);
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST (FactoryPresets, EachGivesExactlyItsBandsAndUndoesInOneStep)
{
    for (size_t index = 0; index < factoryTable().size(); ++index)
    {
        const auto& expected = factoryTable()[index];
        SCOPED_TRACE (expected.name);

        QuilmoraQAudioProcessor p;
        dirtyEverything (p);
        const auto before = snapshot (p);
        // A user preset name is set beforehand so that the load has something to clear.
        p.currentUserPresetName = "Mine";
        clearBandResets (p);

        p.loadPreset (static_cast<int> (index));

        EXPECT_EQ (p.currentPresetIndex, static_cast<int> (index));
        EXPECT_TRUE (p.currentUserPresetName.isEmpty());
        EXPECT_EQ (countBandResets (p), kNumBands);

        for (int number = 1; number <= kNumBands; ++number)
        {
            SCOPED_TRACE ("band " + std::to_string (number));
            // The expectation for a band the preset doesn't mention: off, a bell at 1000 Hz with 0
            // dB and Q 1. All bands are checked, so leftovers in unused ones are found as well.
            BandRow band{number, BELL, 1000, 0, 1};
            bool on = false;
            for (const auto& row : expected.bands)
                if (row.number == number)
                {
                    band = row;
                    on = true;
                }
            const auto sat =
                expected.saturation.count (number) ? expected.saturation.at (number) : std::pair{0.0f, 0.5f};
            // A band with its own threshold and range has dynamics on and the automatic threshold
            // off; for the others it is the reverse, with -20 and -6 in place.
            const bool dynOn = expected.dynamics.count (number) > 0;
            const auto dyn = dynOn ? expected.dynamics.at (number) : std::pair{-20.0f, -6.0f};
            const int chan = expected.channels.count (number) ? expected.channels.at (number) : 0;

            // In field order again. Band 3 of "Drum Bus Glue", for example, expects 1, 0, 300, 0,
            // 1, 2, 0, 0, 1, 0, -24, -3, 2, 100, 0, 0.5.
            const float want[kFieldsPerBand] = {on ? 1.0f : 0.0f,
                                                0,
                                                band.freq,
                                                band.gain,
                                                band.q,
                                                static_cast<float> (band.type),
                                                0,
                                                static_cast<float> (chan),
                                                dynOn ? 1.0f : 0.0f,
                                                dynOn ? 0.0f : 1.0f,
                                                dyn.first,
                                                dyn.second,
                                                2,
                                                100,
                                                sat.first,
                                                sat.second};
            for (int f = 0; f < kFieldsPerBand; ++f)
                EXPECT_NEAR (field (p, number, f), want[f], 1e-4f) << bandFieldSuffix (f);
        }

        // These four were dirtied to 2, 6, 1 and 1, so the load must have written them.
        EXPECT_EQ (plain (p, ids::oversampling), 1.0f);
        EXPECT_EQ (plain (p, ids::output), 0.0f);
        EXPECT_EQ (plain (p, ids::proportionalQ), 0.0f);
        EXPECT_EQ (plain (p, ids::bypass), 0.0f);
        // The working setup is not part of a preset.
        EXPECT_EQ (plain (p, ids::phase), 1.0f);
        // Still the value from dirtyEverything, as with phase above and analyzer below.
        EXPECT_EQ (plain (p, ids::linearResolution), 3.0f);
        EXPECT_EQ (plain (p, ids::analyzer), 0.0f);

        EXPECT_EQ (p.undoManager.getUndoDescriptions(),
                   juce::StringArray ("Preset: " + juce::String (expected.name)));
        // One undo must bring back the whole dirty state, and since the history was cleared before
        // the load, nothing is left to undo after it.
        ASSERT_TRUE (p.undoManager.undo());
        expectSameValues (before, snapshot (p));
        EXPECT_FALSE (p.undoManager.canUndo());
    }
}

TEST (FactoryPresets, HostsSeeEveryWriteInsideGesturesInHostOrder)
{
    QuilmoraQAudioProcessor p;
    dirtyEverything (p);
    HostEventRecorder recorder (p);
    // Index 15 is "Drum Bus Glue", loaded over dirty values so that many parameters have to move.
    p.loadPreset (15);
    expectAllWritesInsideHostOrderGestures (recorder.events, kNumParameters);
}

TEST (FactoryPresets, IndexOutsideListChangesNothing)
{
    QuilmoraQAudioProcessor p;
    const auto before = snapshot (p);
    clearBandResets (p);
    // The list has 19 entries, so 19 is the first index past its end.
    for (int index : {-1, 19, 1000})
        p.loadPreset (index);

    expectSameValues (before, snapshot (p));
    EXPECT_EQ (p.currentPresetIndex, -1);
    EXPECT_EQ (countBandResets (p), 0);
    EXPECT_FALSE (p.undoManager.canUndo());

    // No step was left waiting for a name: the next edit is not called a preset.
    setPlain (p, "b2_gain", 4);
    // The flush carries the edit into the tree, where it becomes an undo step with whatever name
    // was pending.
    p.apvts.copyState();
    EXPECT_FALSE (p.undoManager.getUndoDescription().startsWith ("Preset:"));
}

TEST (FactoryPresets, NamedStepHoldsExactlyItsOwnChanges)
{
    QuilmoraQAudioProcessor p;

    // An edit still waiting in the tree when the preset loads belongs to the step before it.
    p.undoManager.beginNewTransaction ("Drag band 10");
    // Not flushed here on purpose: the load has to flush it into the open transaction before it
    // starts its own step. Otherwise the drag would end up inside "Preset: Brighten". Descriptions
    // are listed newest first.
    setPlain (p, "b10_gain", 5);
    p.loadPreset (8); // Brighten
    EXPECT_EQ (p.undoManager.getUndoDescriptions(), juce::StringArray ({"Preset: Brighten", "Drag band 10"}));

    // Loading it again changes nothing, so no step appears and no name waits for the next edit.
    p.loadPreset (8);
    EXPECT_EQ (p.undoManager.getUndoDescriptions().size(), 2);

    setPlain (p, "b2_gain", 4);
    p.apvts.copyState();
    const auto descriptions = p.undoManager.getUndoDescriptions();
    ASSERT_EQ (descriptions.size(), 3);
    // The new step is unnamed; a name left over from the second load would show here.
    EXPECT_EQ (descriptions[0], "");

    // Takes back the last edit alone: band 8, which Brighten switched on, stays on.
    ASSERT_TRUE (p.undoManager.undo());
    EXPECT_EQ (plain (p, "b2_gain"), 0.0f);
    EXPECT_EQ (plain (p, "b8_on"), 1.0f);
    // Takes back the preset: the dragged gain of 5 returns, and so does band 1, which Brighten had
    // switched off.
    ASSERT_TRUE (p.undoManager.undo());
    EXPECT_EQ (plain (p, "b10_gain"), 5.0f);
    EXPECT_EQ (plain (p, "b1_on"), 1.0f);
    // The drag is the oldest step, and undoing it leads to the fresh instance's gain of 0.
    ASSERT_TRUE (p.undoManager.undo());
    EXPECT_EQ (plain (p, "b10_gain"), 0.0f);
}
