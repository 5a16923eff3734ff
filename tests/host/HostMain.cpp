#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// Declared by hand: Xlib's header defines macros (None, Status) that break JUCE's headers.
extern "C" int (*XSetErrorHandler (int (*handler) (void*, void*))) (void*, void*);

// Opening an editor needs a display (the suites run under Xvfb); like an application, the host must
// survive an X error instead of exiting on it.
int main (int argc, char** argv)
{
    XSetErrorHandler ([] (void*, void*) { return 0; });
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
