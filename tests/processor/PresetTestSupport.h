/*
 * Gives the preset tests a common way to write parameters, compare whole parameter sets and watch
 * what a host is told. Values travel in plain units here, while JUCE's host interface works in
 * 0..1, so the helpers convert in both directions. A test takes a snapshot before an action and
 * compares it with one taken afterwards, or clears the band reset flags first and counts them
 * later.
 */
#pragma once

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace presettest
{

// An unknown id records a failure and returns 0, so the calling test carries on instead of
// dereferencing null.
inline float plain (QuilmoraQAudioProcessor& p, const juce::String& id)
{
    auto* value = p.apvts.getRawParameterValue (id);
    EXPECT_NE (value, nullptr) << id;
    return value != nullptr ? value->load() : 0.0f;
}

// Goes through the host notification path, so listeners hear the write as they would an automation
// move. The assertion leaves only this helper: after an unknown id the test itself continues.
inline void setPlain (QuilmoraQAudioProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Every parameter's plain value, in host order.
inline std::vector<float> snapshot (QuilmoraQAudioProcessor& p)
{
    // Parameters that are not ranged are skipped, so an index in the result is a position in this
    // list.
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values.push_back (ranged->convertFrom0to1 (ranged->getValue()));
    return values;
}

inline void expectSameValues (const std::vector<float>& expected, const std::vector<float>& actual)
{
    // Must stop here on a size mismatch, since the loop indexes both vectors by the first one's
    // size.
    ASSERT_EQ (expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ (expected[i], actual[i]) << "parameter " << i;
}

// Call this after the setup edits and before the action under test, so that countBandResets sees
// only the flags the action raised.
inline void clearBandResets (QuilmoraQAudioProcessor& p)
{
    for (auto& flag : p.eqEngine.bandResetRequested)
        flag.store (false);
}

inline int countBandResets (QuilmoraQAudioProcessor& p)
{
    // Reads the flags without clearing them, so counting twice gives the same answer.
    int raised = 0;
    for (auto& flag : p.eqEngine.bandResetRequested)
        raised += flag.load() ? 1 : 0;
    return raised;
}

// What a host hears of parameter writes, in order.
class HostEventRecorder : private juce::AudioProcessorListener
{
public:
    enum class Kind
    {
        begin,
        change,
        end
    };

    struct Event
    {
        Kind kind;
        int index;
        bool operator== (const Event& other) const { return kind == other.kind && index == other.index; }
    };

    // Registers itself by address, so the watched processor has to outlive the recorder; the
    // destructor takes the registration back.
    explicit HostEventRecorder (juce::AudioProcessor& processorToWatch) : processor (processorToWatch)
    {
        processor.addListener (this);
    }

    ~HostEventRecorder() override { processor.removeListener (this); }

    std::vector<Event> events;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.push_back ({Kind::change, index});
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({Kind::begin, index});
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({Kind::end, index});
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
};

// A bulk load as hosts must see it: gestures begun on every parameter in host order, then only
// changes, then gestures ended on every parameter in host order.
inline void expectAllWritesInsideHostOrderGestures (const std::vector<HostEventRecorder::Event>& events,
                                                    int numParameters)
{
    using Kind = HostEventRecorder::Kind;
    // Without this check a short list would make numChanges negative and the indexes below would
    // leave the vector.
    ASSERT_GE (static_cast<int> (events.size()), 2 * numParameters);
    // What is left after one begin and one end per parameter must be changes. With 3 parameters
    // and 8 events that is 2: events 0 to 2 are begins, 3 and 4 changes, 5 to 7 ends.
    const auto numChanges = static_cast<int> (events.size()) - 2 * numParameters;
    for (int i = 0; i < numParameters; ++i)
    {
        EXPECT_EQ (events[static_cast<size_t> (i)], (HostEventRecorder::Event{Kind::begin, i}));
        EXPECT_EQ (events[static_cast<size_t> (numParameters + numChanges + i)],
                   (HostEventRecorder::Event{Kind::end, i}));
    }
    for (int i = numParameters; i < numParameters + numChanges; ++i)
        EXPECT_EQ (events[static_cast<size_t> (i)].kind, Kind::change);
    // Empty gestures alone would satisfy the loops above, so at least one change is required.
    EXPECT_GT (numChanges, 0);
}

} // namespace presettest
