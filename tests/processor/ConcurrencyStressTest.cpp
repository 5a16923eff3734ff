/*
 * Drives the processor from several threads at once and counts what must not happen. One test runs
 * audio blocks back to back while the main thread moves parameters and calls the timer by hand;
 * the other loads states on a second thread while the main thread reads the preset index. Threads
 * share results through atomics, or read them after a join.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <thread>

// The audio thread, the kernel worker and the message thread's timer together under random automation:
// run under ThreadSanitizer in CI. The audio thread must stay real-time: no allocation in any block.
TEST (ConcurrencyStress, AudioWorkerAndTimerUnderRandomAutomation)
{
    ProcessorHarness h (48000.0, 128);
    h.set ("g_phase", 1);
    h.prepare();

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, allocations { 0 }, nonFinite { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        juce::Random random (5);
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 128; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            {
                // Lives just around processBlock and counts for its own thread, so allocations
                // made by the worker or the timer don't enter the total.
                ScopedAllocationCount counter;
                h.processor.processBlock (buffer, midi);
                allocations += counter.count();
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 128; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        ++nonFinite;
            ++blocks;
        }
    });

    juce::Random random (9);
    const char* ids[] = { "b1_freq", "b2_gain", "b3_q", "b2_chan", "b4_dyn_on", "b5_on", "g_linres", "g_os", "g_phase" };
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        // The bound 9 is the number of ids and has to change with the list.
        auto* param = h.processor.apvts.getParameter (ids[random.nextInt (9)]);
        param->setValueNotifyingHost (random.nextFloat());
        h.processor.timerCallback();
        juce::Thread::sleep (1);
    }
    // The thread leaves its loop after the current block, and the join makes the totals final
    // before they are read.
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (nonFinite.load(), 0);
}

// Hosts load state from threads of their own while the editor reads what a load sets: run under
// ThreadSanitizer in CI.
TEST (ConcurrencyStress, StateLoadsOnAnotherThreadWhileTheEditorReads)
{
    QuilmoraQAudioProcessor processor;
    const int presetIndices[] = { 3, 11 };
    juce::MemoryBlock states[2];
    for (int i = 0; i < 2; ++i)
    {
        // The index is saved with the state, which is how each load makes itself visible. The loop
        // leaves 11 behind, so a read before the first load also finds one of the two values.
        processor.currentPresetIndex = presetIndices[i];
        processor.getStateInformation (states[i]);
    }

    std::atomic<bool> loading { true };
    std::thread host ([&]
    {
        for (int load = 0; load < 200; ++load)
            processor.setStateInformation (states[load % 2].getData(), (int) states[load % 2].getSize());
        loading = false;
    });

    long reads = 0, unexpected = 0;
    while (loading.load())
    {
        const int index = processor.currentPresetIndex;
        unexpected += index == presetIndices[0] || index == presetIndices[1] ? 0 : 1;
        ++reads;
    }
    host.join();

    EXPECT_GT (reads, 0);
    EXPECT_EQ (unexpected, 0);
    // The last load is number 199, and 199 % 2 picks the second state.
    EXPECT_EQ (processor.currentPresetIndex, presetIndices[1]);
}
