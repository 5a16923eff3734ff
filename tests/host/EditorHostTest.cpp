#include "HostFixture.h"

#include <gtest/gtest.h>

// Hosts open the plug-in's own editor: the chalkboard at its design size, scaled by the stored scale,
// and close it again while audio keeps running.
TEST (EditorInHost, Vst3OpensAndClosesTheChalkboard)
{
    auto plugin = hosttest::load (hosttest::Format::vst3, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    for (int opening = 0; opening < 2; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        hosttest::pumpMessages();
        // The generic editor would be a tall parameter list; ours keeps the 1400 : 680 board.
        EXPECT_EQ (editor->getWidth(), 1400);
        EXPECT_EQ (editor->getHeight(), 680);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 20; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, 0.1f * std::sin (0.05f * (float) (block * 512 + i)));
            plugin->processBlock (buffer, midi);
        }
        hosttest::pumpMessages();
        editor.reset();
        hosttest::pumpMessages();
    }
}
