#pragma once

#include "processor/PluginProcessor.h"

#include <mutex>

// The worker's single pending request: a snapshot of every band and what the kernels are for.
struct KernelRequest
{
    vellumbrix::BandParameters bands[vellumbrix::kNumBands]{};
    bool eligible[vellumbrix::kNumBands]{};
    double sampleRate = 48000.0;
    int resolution = 1;
    int paramVersion = 0;
    int generation = 0;

    // A later request of the same mode always has a larger stamp.
    std::uint64_t stamp() const
    {
        return (static_cast<std::uint64_t> (static_cast<std::uint32_t> (generation)) << 32) |
               static_cast<std::uint32_t> (paramVersion);
    }
};

// Designs linear-phase kernels off the audio thread and publishes them into the engine's target slots.
class QuilmoraQAudioProcessor::FirKernelWorker : public juce::Thread
{
public:
    explicit FirKernelWorker (QuilmoraQAudioProcessor& owner);
    ~FirKernelWorker() override;

    // A new request overwrites one the worker has not read yet.
    void post (const KernelRequest& request);
    void dropPending();

    void run() override;

private:
    bool takePending (KernelRequest& into);
    void publish (const KernelRequest& request, const juce::AudioBuffer<float>& mid,
                  const juce::AudioBuffer<float>& side, int taps);

    QuilmoraQAudioProcessor& processor;
    std::mutex requestLock;
    KernelRequest pending;
    bool hasPending = false;
    juce::WaitableEvent wakeEvent;

    JUCE_DECLARE_NON_COPYABLE (FirKernelWorker)
};
