#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The in-process processor that names the plug-in's values needs JUCE's message manager, as in a host.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
