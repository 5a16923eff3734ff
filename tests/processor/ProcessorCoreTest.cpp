/*
 * Pins down what a host can ask of a newly built processor: its names, buses, programs, tail
 * length and starting state, and how far its undo history reaches. Each test builds its own
 * processor and never prepares it, so the values come from construction or from members the test
 * sets itself. The tail test writes the sample rate and latencies directly to reach cases that are
 * awkward to produce through playback.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// Builds a layout with one input and one output bus, the shape that the support check is asked
// about.
juce::AudioProcessor::BusesLayout layoutOf (const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

TEST (ProcessorCore, HostFacingIdentity)
{
    QuilmoraQAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Vellumbrix EQ");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBypassParameter(), processor.apvts.getParameter ("g_bypass"));
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

TEST (ProcessorCore, BusLayouts)
{
    QuilmoraQAudioProcessor processor;
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::mono())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layoutOf (Set::create5point1(), Set::create5point1())));

    // The output list is empty here, so the check has to cope with a missing main bus as well as
    // with a wrong channel set.
    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add (Set::stereo());
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noOutput));
}

TEST (ProcessorCore, OneNamelessProgram)
{
    QuilmoraQAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // There is a single program, so selecting another index and renaming must both leave no trace,
    // and a name query past the end returns an empty string.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.changeProgramName (0, "Mine");
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    EXPECT_TRUE (processor.getProgramName (7).isEmpty());
}

TEST (ProcessorCore, TailAddsLatencyToTwoHundredMilliseconds)
{
    QuilmoraQAudioProcessor processor;
    // Uses whatever latencies the constructor left, so this line holds even if those defaults
    // change.
    EXPECT_NEAR (processor.getTailLengthSeconds(),
                 0.2 + (processor.reportedFirLatency + processor.maxOversamplingLatency) / 48000.0, 1e-12);

    // With no sample rate yet, latency in samples cannot be turned into seconds; the tail must
    // stay finite and fall back to 0.2 s.
    processor.sampleRate = 0.0;
    processor.reportedFirLatency = 0;
    processor.maxOversamplingLatency = 0;
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.2);

    processor.sampleRate = 48000.0;
    processor.reportedFirLatency = 8704;
    processor.maxOversamplingLatency = 2;
    // 8704 + 2 samples at 48 kHz last 0.181375 s, so the tail is 0.381375 s.
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 8706.0 / 48000.0 + 0.2);
}

TEST (ProcessorCore, InitialMembers)
{
    QuilmoraQAudioProcessor processor;
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_EQ (processor.currentPresetIndex, -1);
    EXPECT_TRUE (processor.currentUserPresetName.isEmpty());
    EXPECT_EQ (processor.activeAbSlot, 0);
    // Every comparison slot starts as a copy of the initial state, so switching to an untouched
    // slot has real content to show.
    for (auto& slot : processor.abSlots)
        EXPECT_TRUE (slot.isEquivalentTo (processor.apvts.copyState()));
    EXPECT_EQ (processor.apvts.state.getType().toString(), "Parameters");
    EXPECT_FLOAT_EQ (processor.correlation.load(), 1.0f);
    EXPECT_EQ (processor.oversamplingFactor.load(), 1);
    EXPECT_DOUBLE_EQ (processor.sampleRate.load(), 48000.0);
    // Compares pointers, not values: the engine must read the very atomics that the parameter tree
    // updates, otherwise edits would never reach it.
    for (int band = 0; band < 24; ++band)
        EXPECT_EQ (processor.eqEngine.bandParams[band][vellumbrix::fieldFreq],
                   processor.apvts.getRawParameterValue (vellumbrix::bandParameterId (band, vellumbrix::fieldFreq)));
    EXPECT_EQ (processor.eqEngine.proportionalQParam, processor.apvts.getRawParameterValue ("g_propq"));
}

TEST (ProcessorCore, UndoKeepsTheNewest200Transactions)
{
    QuilmoraQAudioProcessor processor;
    auto* gain = processor.apvts.getParameter ("b1_gain");
    for (int i = 0; i < 230; ++i)
    {
        processor.undoManager.beginNewTransaction ("Edit " + juce::String (i));
        // The gain climbs from -10 to 14.5 in steps of 0.5 and then wraps, so neighbouring edits
        // always differ and no later transaction ends up empty.
        gain->setValueNotifyingHost (gain->convertTo0to1 ((float) (i % 50) * 0.5f - 10.0f));
        processor.apvts.copyState(); // hands the pending change to the undo manager
    }
    // Undoing until it fails counts the stored steps: of the 230 transactions the oldest 30 have
    // been dropped.
    int steps = 0;
    while (processor.undoManager.undo())
        ++steps;
    EXPECT_EQ (steps, 200);
}
