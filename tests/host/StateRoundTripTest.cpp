/*
 * Sets parameters in one hosted instance, saves its state, loads that state into a second instance
 * and compares the normalised values, for VST3 and then LV2. The values compared against are those
 * the first instance reported after a block and a message pump, so rounding on the way in does not
 * count as a difference.
 */
#include "ExpectedParameters.h"
#include "HostFixture.h"

#include <gtest/gtest.h>

using namespace hosttest;

namespace
{
// A value away from the default, on the parameter's own grid.
float nonDefaultPlain (const ExpectedParameter& e, int salt)
{
    const auto& r = e.range;
    if (e.isSwitch)
        return e.defaultPlain > 0.5f ? 0.0f : 1.0f;
    // A range without an interval is cut into 100 steps. One from 0 to 3 by 1 has 3 steps, so its
    // indices run from 0 to 3.
    const int steps = r.interval > 0 ? (int) std::round ((r.end - r.start) / r.interval) : 100;
    for (int k = 1 + salt % 7;; k += 3)
    {
        // The modulus keeps the index within the range: with 3 steps, k = 6 gives index 2.
        const float v = r.snapToLegalValue (r.start + (float) (k % (steps + 1)) * (r.interval > 0 ? r.interval : (r.end - r.start) / 100.0f));
        if (std::abs (v - e.defaultPlain) > 1e-4f)
            return v;
    }
}
} // namespace

TEST (StateRoundTrip, EveryParameterComesBackThroughTheHost)
{
    for (const auto format : { Format::vst3, Format::lv2 })
    {
        SCOPED_TRACE (formatName (format));
        auto source = load (format, 48000.0, 256);
        ASSERT_NE (source, nullptr);
        const auto& expected = expectedParameters();

        std::vector<float> normalisedSet;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            // Bypass stays off: a bypassed plug-in is still saved, but keep the round trip about values.
            const float plain = expected[i].id == "g_bypass" ? 0.0f : nonDefaultPlain (expected[i], (int) i);
            setPlain (*source, expected[i].id, plain);
        }
        // LV2 applies queued parameter values with the next block.
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        source->processBlock (buffer, midi);
        pumpMessages();

        for (const auto& e : expected)
            normalisedSet.push_back (findParameter (*source, e.id)->getValue());

        juce::MemoryBlock state;
        source->getStateInformation (state);
        ASSERT_GT (state.getSize(), 9u);
        source.reset();

        auto restored = load (format, 48000.0, 256);
        ASSERT_NE (restored, nullptr);
        restored->processBlock (buffer, midi); // flush anything queued before restoring
        restored->setStateInformation (state.getData(), (int) state.getSize());
        restored->processBlock (buffer, midi);
        pumpMessages();

        for (size_t i = 0; i < expected.size(); ++i)
        {
            auto* p = findParameter (*restored, expected[i].id);
            ASSERT_NE (p, nullptr);
            EXPECT_NEAR (p->getValue(), normalisedSet[i], 1e-5) << expected[i].id;
            // Equal values alone would also pass if both sides sat at their defaults, so each must
            // have moved. Bypass was left at 0 on purpose and gets 1 added to pass.
            EXPECT_GT (std::abs (p->getValue() - p->getDefaultValue()) + (expected[i].id == "g_bypass" ? 1.0f : 0.0f),
                       1e-6)
                << expected[i].id;
        }
    }
}
