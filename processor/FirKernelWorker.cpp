#include "processor/FirKernelWorker.h"

#include "engine/FirRules.h"

#include <new>

using namespace vellumbrix;

QuilmoraQAudioProcessor::FirKernelWorker::FirKernelWorker (QuilmoraQAudioProcessor& owner)
    : juce::Thread ("Vellumbrix EQ FIR kernel builder"), processor (owner)
{
}

QuilmoraQAudioProcessor::FirKernelWorker::~FirKernelWorker()
{
    if (isThreadRunning())
    {
        dropPending();
        signalThreadShouldExit();
        wakeEvent.signal();
        // No time limit: a design in progress finishes, then the thread ends without publishing.
        while (isThreadRunning())
            juce::Thread::sleep (2);
    }
}

void QuilmoraQAudioProcessor::FirKernelWorker::post (const KernelRequest& request)
{
    {
        const std::lock_guard<std::mutex> lock (requestLock);
        pending = request;
        hasPending = true;
    }
    wakeEvent.signal();
}

void QuilmoraQAudioProcessor::FirKernelWorker::dropPending()
{
    const std::lock_guard<std::mutex> lock (requestLock);
    hasPending = false;
}

bool QuilmoraQAudioProcessor::FirKernelWorker::takePending (KernelRequest& into)
{
    const std::lock_guard<std::mutex> lock (requestLock);
    if (!hasPending)
        return false;
    into = pending;
    hasPending = false;
    return true;
}

void QuilmoraQAudioProcessor::FirKernelWorker::run()
{
    KernelRequest request;
    juce::AudioBuffer<float> mid, side;

    while (!threadShouldExit())
    {
        wakeEvent.wait (250);
        if (threadShouldExit())
            return;

        // A request that arrived during a design is served without waiting.
        while (takePending (request))
        {
            // Running out of memory while designing must not end the host: that kernel is dropped and
            // the one in use stays.
            try
            {
                const int taps = tapsAtRate (request.sampleRate, request.resolution);
                LinearPhaseEngine::buildKernel (request.bands, request.eligible, 0, request.sampleRate, taps,
                                                mid);
                if (threadShouldExit())
                    return;
                LinearPhaseEngine::buildKernel (request.bands, request.eligible, 1, request.sampleRate, taps,
                                                side);
                if (threadShouldExit())
                    return;
                publish (request, mid, side, taps);
            }
            catch (const std::bad_alloc&)
            {
            }
        }
    }
}

void QuilmoraQAudioProcessor::FirKernelWorker::publish (const KernelRequest& request,
                                                        const juce::AudioBuffer<float>& mid,
                                                        const juce::AudioBuffer<float>& side, int taps)
{
    const std::lock_guard<std::mutex> lock (processor.kernelMutex);

    // Work for a mode that was left, an old generation or an unprepared processor is dropped.
    const bool linearMode = processor.phaseModeParam != nullptr && processor.phaseModeParam->load() > 0.5f;
    if (!linearMode || request.generation != processor.firGeneration.load() || !processor.prepared.load())
        return;

    const int slot = processor.linearPhaseEngine.claimSlot();
    if (slot < 0)
        return;

    std::uint64_t stamp = 0;
    try
    {
        stamp = processor.linearPhaseEngine.publishSlot (slot, mid, side, request.eligible, taps,
                                                         request.stamp());
    }
    catch (const std::bad_alloc&)
    {
        // A half-written slot goes back to the free ones, never to the audio thread.
        processor.linearPhaseEngine.abandonSlot (slot);
        throw;
    }
    if (processor.reportedFirLatency.load() == 0)
        processor.deliveredStamp = stamp;
}
