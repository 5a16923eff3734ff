#include "ProcessorHarness.h"
#include "ui/editor/PluginEditor.h"

#include <gtest/gtest.h>

// Every road of the audio block runs without touching the heap: plain, oversampled, switching factor,
// bypass and its crossfades, delta, mono, with dynamics, saturation and audition at work.
TEST (AudioBlockAllocations, NoRoadAllocates)
{
    for (const int channels : { 1, 2 })
    {
        ProcessorHarness h (48000.0, 256, channels);
        h.set ("b1_dyn_on", 1.0f);
        h.set ("b2_sat_drv", 0.5f);
        h.set ("b3_type", 0.0f);
        h.set ("b3_slope", 5.0f);
        h.set ("b4_chan", 4.0f);
        h.prepare();
        h.processor.eqEngine.listenBand = 1;
        auto signal = noise();
        h.run (2048, signal); // first blocks of a prepared processor
        const std::function<void()> roads[] = {
            [&] { h.set ("g_os", 0); },
            [&] { h.set ("g_os", 2); },
            [&] { h.set ("g_os", 1); },
            [&] { h.set ("g_bypass", 1); },
            [&] { h.set ("g_bypass", 0); },
            [&] { h.processor.deltaActive = true; },
            [&] { h.set ("g_os", 0); },
            [&] { h.processor.deltaActive = false; },
            [&] { h.set ("b5_on", 1); },
        };
        for (auto& road : roads)
        {
            road();
            h.run (4096, signal);
        }
        EXPECT_EQ (h.allocationsInProcess, 0) << channels << " channel(s)";
    }
}

// An open editor takes analyzer frames, meters and band gains through the processor's queues and
// atomics only: the audio block still never touches the heap while the canvas ticks and paints.
TEST (AudioBlockAllocations, NoneWithTheEditorOpen)
{
    ProcessorHarness h (48000.0, 256, 2);
    h.set ("b1_dyn_on", 1.0f);
    h.set ("g_analyzer", 3.0f);
    std::unique_ptr<juce::AudioProcessorEditor> editor (h.processor.createEditor());
    auto* chalkboard = dynamic_cast<QuilmoraQAudioProcessorEditor*> (editor.get());
    ASSERT_NE (chalkboard, nullptr);
    auto signal = noise();
    for (int tick = 0; tick < 40; ++tick)
    {
        h.run (1536, signal);
        chalkboard->getCanvas().timerCallback();
        if (tick % 10 == 0)
            (void) chalkboard->createComponentSnapshot (chalkboard->getLocalBounds());
        if (tick == 20)
            h.set ("g_phase", 1.0f);
    }
    EXPECT_EQ (h.allocationsInProcess, 0);
}
