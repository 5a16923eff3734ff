/*
 * Switches bands on and off through the processor and checks what lands in the parameters, the
 * host's event stream, the undo history and the engine's reset flags. Activation picks the first
 * free band, derives type and Q from the frequency and puts the other fields back to their
 * defaults; deactivation clears the switch and the gain and leaves the rest. Bands are counted
 * from 0 here, and setup edits are followed by a snapshot or a cleared flag set where a test must
 * tell them from the effects of the call.
 */
#include "PresetTestSupport.h"
#include "engine/BandParameters.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vellumbrix;
using namespace presettest;

namespace
{
float field (QuilmoraQAudioProcessor& p, int band, int f)
{
    return plain (p, bandParameterId (band, f));
}
void setField (QuilmoraQAudioProcessor& p, int band, int f, float v)
{
    setPlain (p, bandParameterId (band, f), v);
}

// Bands 1 and 2 on, 3 off, as a fresh instance has bands 1-4 on.
void onlyFirstTwoBandsOn (QuilmoraQAudioProcessor& p)
{
    // Indices count from 0, so these are the third and fourth band, and index 2 becomes the first
    // free one.
    setField (p, 2, fieldOn, 0);
    setField (p, 3, fieldOn, 0);
}
} // namespace

TEST (BandActivation, TypeAndQFollowTheFrequency)
{
    struct Case
    {
        float freq;
        FilterType type;
        float q;
    };
    // Both limits belong to the bell: 79.9 Hz gives a low cut and 80 a bell, 16000 a bell and
    // 16001 a high cut.
    const Case cases[] = {
        {60.0f, FilterType::LowCut, 0.71f}, // Q parameter snaps to 0.01
        {79.9f, FilterType::LowCut, 0.71f}, {80.0f, FilterType::Bell, 1.0f},
        {16000.0f, FilterType::Bell, 1.0f}, {16001.0f, FilterType::HighCut, 0.71f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.freq);
        QuilmoraQAudioProcessor p;
        onlyFirstTwoBandsOn (p);
        // Clears the flags so that the single reset counted below comes from the activation.
        clearBandResets (p);

        ASSERT_EQ (p.activateNextBand (c.freq, 3.0f), 2);
        EXPECT_EQ (field (p, 2, fieldOn), 1.0f);
        EXPECT_NEAR (field (p, 2, fieldFreq), c.freq, 0.5f);
        EXPECT_NEAR (field (p, 2, fieldGain), 3.0f, 1e-5f); // kept even on a cut
        EXPECT_EQ (field (p, 2, fieldType), static_cast<float> (static_cast<int> (c.type)));
        EXPECT_NEAR (field (p, 2, fieldQ), c.q, 1e-4f);
        EXPECT_TRUE (p.eqEngine.bandResetRequested[2].load());
        EXPECT_EQ (countBandResets (p), 1);
    }
}

TEST (BandActivation, ReturningBandStartsFromDefaults)
{
    QuilmoraQAudioProcessor p;
    onlyFirstTwoBandsOn (p);
    // In field order, starting with the switch at 0 so that the band is free; the other values are
    // leftovers that must not survive.
    const float used[] = {
        0, 1, 500, -4, 5,  4,   3,    static_cast<float> (static_cast<int> (ChannelMode::Side)),
        1, 0, -40, 12, 80, 900, 0.7f, 0.9f};
    for (int f = 0; f < kFieldsPerBand; ++f)
        setField (p, 2, f, used[f]);

    ASSERT_EQ (p.activateNextBand (1000.0f, -2.0f), 2);
    // Frequency and gain are those of the call, and type 2 is the bell that 1000 Hz selects; the
    // others are defaults.
    const float expected[] = {1, 0, 1000, -2, 1, 2, 0, 0, 0, 1, -20, -6, 2, 100, 0, 0.5f};
    for (int f = 0; f < kFieldsPerBand; ++f)
        EXPECT_NEAR (field (p, 2, f), expected[f], 1e-4f) << bandFieldSuffix (f);
}

TEST (BandActivation, EachWriteInItsOwnGestureInOrder)
{
    QuilmoraQAudioProcessor p;
    onlyFirstTwoBandsOn (p);
    using Kind = HostEventRecorder::Kind;
    // The host's parameter index: bands come one after another with 16 fields each, so the switch
    // of band 2 is 2 * 16 + 0 = 32.
    const auto host = [] (int band, int f) { return band * kFieldsPerBand + f; };

    {
        HostEventRecorder recorder (p);
        ASSERT_EQ (p.activateNextBand (200.0f, 1.0f), 2);
        const int order[] = {fieldOn,        fieldFreq,       fieldGain,         fieldType,
                             fieldQ,         fieldBypass,     fieldChannel,      fieldSlope,
                             fieldDynOn,     fieldDynAuto,    fieldDynThreshold, fieldDynRange,
                             fieldDynAttack, fieldDynRelease, fieldSatDrive,     fieldSatCharacter};
        std::vector<HostEventRecorder::Event> expected;
        // Three events for each of the 16 fields, 48 in all, with no gesture overlapping another.
        for (int f : order)
            for (auto kind : {Kind::begin, Kind::change, Kind::end})
                expected.push_back ({kind, host (2, f)});
        EXPECT_EQ (recorder.events, expected);
    }
    {
        HostEventRecorder recorder (p);
        p.deactivateBand (2);
        std::vector<HostEventRecorder::Event> expected;
        // The switch goes first and the gain second, six events in all.
        for (int f : {fieldOn, fieldGain})
            for (auto kind : {Kind::begin, Kind::change, Kind::end})
                expected.push_back ({kind, host (2, f)});
        EXPECT_EQ (recorder.events, expected);
    }
}

TEST (BandActivation, WritesLandInTheCallersStep)
{
    QuilmoraQAudioProcessor p;
    onlyFirstTwoBandsOn (p);
    // Flushes the setup edits into the state tree before the history is cleared; left pending,
    // they would slip into the step under test.
    p.apvts.copyState();
    p.undoManager.clearUndoHistory();
    const auto before = snapshot (p);

    p.undoManager.beginNewTransaction ("Fit curve");
    EXPECT_EQ (p.activateNextBand (120.0f, 2.0f), 2);
    EXPECT_EQ (p.activateNextBand (40.0f, 0.0f), 3);
    p.deactivateBand (0);

    // A transaction opened inside either method would show up as a further entry, and one undo
    // would no longer restore everything.
    EXPECT_EQ (p.undoManager.getUndoDescriptions(), juce::StringArray ("Fit curve"));
    ASSERT_TRUE (p.undoManager.undo());
    expectSameValues (before, snapshot (p));
}

TEST (BandActivation, FreeBandIsTheFirstBelowHalf)
{
    QuilmoraQAudioProcessor p;
    for (int b = 0; b < kNumBands; ++b)
        setField (p, b, fieldOn, 1);
    setField (p, 9, fieldOn, 0.4f); // a host may leave a switch between its ends
    setField (p, 12, fieldOn, 0);
    // The first call switches band 9 fully on, so the second passes it and finds 12.
    EXPECT_EQ (p.activateNextBand (1000.0f, 0.0f), 9);
    EXPECT_EQ (p.activateNextBand (1000.0f, 0.0f), 12);
}

TEST (BandActivation, NothingChangesWhenNoBandIsFreeOrInputIsNotFinite)
{
    QuilmoraQAudioProcessor p;
    for (int b = 0; b < kNumBands; ++b)
        setField (p, b, fieldOn, 1);
    const auto full = snapshot (p);
    clearBandResets (p);
    {
        HostEventRecorder recorder (p);
        // A full set of bands answers -1 and doesn't open even an empty gesture towards the host.
        EXPECT_EQ (p.activateNextBand (1000.0f, 3.0f), -1);
        EXPECT_TRUE (recorder.events.empty());
    }
    expectSameValues (full, snapshot (p));

    // With a band free, the refusals below can only be due to the NaN and the infinity.
    setField (p, 5, fieldOn, 0);
    const auto withFreeBand = snapshot (p);
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (p.activateNextBand (nan, 0.0f), -1);
    EXPECT_EQ (p.activateNextBand (1000.0f, inf), -1);
    expectSameValues (withFreeBand, snapshot (p));
    // Counts since the flags were cleared above, so it covers the full set and the bad input
    // alike.
    EXPECT_EQ (countBandResets (p), 0);
}

TEST (BandActivation, DeactivateKeepsTheBandButSilencesIt)
{
    QuilmoraQAudioProcessor p;
    setField (p, 5, fieldOn, 1);
    setField (p, 5, fieldFreq, 4321);
    setField (p, 5, fieldType, 5);
    setField (p, 5, fieldGain, 7);
    const auto before = snapshot (p);
    clearBandResets (p);

    // Valid indices run from 0 to 23; one step outside at either end must be ignored.
    for (int outside : {-1, 24})
        p.deactivateBand (outside);
    expectSameValues (before, snapshot (p));
    EXPECT_EQ (countBandResets (p), 0);

    p.deactivateBand (5);
    EXPECT_EQ (field (p, 5, fieldOn), 0.0f);
    EXPECT_EQ (field (p, 5, fieldGain), 0.0f);
    EXPECT_EQ (field (p, 5, fieldFreq), 4321.0f);
    EXPECT_EQ (field (p, 5, fieldType), 5.0f);
    EXPECT_TRUE (p.eqEngine.bandResetRequested[5].load());
    EXPECT_EQ (countBandResets (p), 1);
}
