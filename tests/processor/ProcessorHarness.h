/*
 * Plays the host for processor tests: it sets a bus layout, prepares the processor, writes
 * parameters in plain units and pushes a generated signal through in blocks. The signal is a
 * function of channel and sample index, which noise() and sine() supply. The running position
 * carries over from one run to the next, so consecutive runs hear one continuous signal. Heap
 * allocations are counted around processBlock alone.
 */
#pragma once

#include "AllocationCounter.h"
#include "processor/PluginProcessor.h"

#include <functional>
#include <vector>

// Drives a processor in-process like a host: prepare, set parameters, run a signal in blocks.
struct ProcessorHarness
{
    // `prepareNow` false leaves the first preparation to the test, as a fresh instance in a host.
    explicit ProcessorHarness (double hostRate = 48000.0, int blockSize = 512, int numChannels = 2,
                               bool prepareNow = true)
        : rate (hostRate), block (blockSize), channels (numChannels)
    {
        // The layout has to be in place before prepare(), which sizes the processor for its
        // current channels. Any count other than 1 selects stereo.
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);
        if (prepareNow)
            prepare();
    }

    void prepare()
    {
        // Tells the base class the rate and block size first, so that code in prepareToPlay that
        // queries them sees the new values.
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    // The id must exist, as the parameter is used without a null check.
    void set (const juce::String& id, float plain)
    {
        auto* param = processor.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }

    // Runs `length` samples of signal(channel, index) through the processor in blocks; returns the output.
    std::vector<std::vector<float>> run (int length, const std::function<float (int, int)>& signal,
                                         int blockSize = -1)
    {
        // Zero or a negative size means the harness's own block size. A larger one than prepare()
        // announced is passed on as it is.
        blockSize = blockSize > 0 ? blockSize : block;
        std::vector<std::vector<float>> out ((size_t) channels, std::vector<float> ((size_t) length));
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += blockSize)
        {
            // The last block may be short: 1000 samples in blocks of 512 run as 512 and 488.
            const int n = std::min (blockSize, length - start);
            // The final true keeps the memory already allocated, so the shorter block only changes
            // the visible size.
            buffer.setSize (channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, signal (c, position + i));
            {
                // The braces limit the counter to processBlock; generating the signal may
                // allocate, as noise() does when its cache grows.
                ScopedAllocationCount allocations;
                processor.processBlock (buffer, midi);
                allocationsInProcess += allocations.count();
            }
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    out[(size_t) c][(size_t) (start + i)] = buffer.getSample (c, i);
            // The output index restarts with each call, but position does not, which keeps a sine
            // free of phase jumps between runs.
            position += n;
        }
        return out;
    }

    int latency() const { return processor.getLatencySamples(); }

    double rate;
    int block, channels;
    int position = 0;
    long allocationsInProcess = 0; // heap allocations made inside processBlock, over every run
    QuilmoraQAudioProcessor processor;
};

// Deterministic white noise in [-amplitude, amplitude].
inline std::function<float (int, int)> noise (float amplitude = 0.5f, juce::int64 seed = 7)
{
    auto values = std::make_shared<std::vector<float>>();
    juce::Random random (seed);
    return [values, random, amplitude] (int channel, int index) mutable
    {
        // Interleaves the two channels, so sample 3 of channel 1 is value 7. Drawing in key order
        // and caching makes the noise independent of block size, even though run() asks for a
        // whole block of channel 0 before channel 1. Channels must be 0 or 1.
        const auto key = (size_t) (index * 2 + channel);
        while (values->size() <= key)
            values->push_back ((random.nextFloat() * 2.0f - 1.0f) * amplitude);
        return (*values)[key];
    };
}

// Every channel gets the same wave. At 1000 Hz and 48 kHz a period is 48 samples, so index 12
// holds the peak.
inline std::function<float (int, int)> sine (double frequency, double rate, float amplitude = 0.5f)
{
    return [=] (int, int index)
    { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * index / rate); };
}
