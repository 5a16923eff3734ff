// Parameter changes, the 16 ms timer and the latency the host hears: how linear-phase kernels are
// requested, delivered and switched to.
#include "processor/FirKernelWorker.h"

#include "engine/FirRules.h"

using namespace vellumbrix;

bool QuilmoraQAudioProcessor::linearPhaseSelected() const
{
    return phaseModeParam != nullptr && phaseModeParam->load() > 0.5f;
}

int QuilmoraQAudioProcessor::linearResolutionIndex() const
{
    return linearResolutionParam != nullptr ? static_cast<int> (linearResolutionParam->load()) : 1;
}

bool QuilmoraQAudioProcessor::isFirAffectingParameter (const juce::String& id) const
{
    if (id == ids::phase || id == ids::linearResolution || id == ids::proportionalQ)
        return true;
    if (!id.startsWith ("b"))
        return false;
    for (const char* suffix :
         {"_dyn_on", "_sat_drv", "_on", "_byp", "_freq", "_gain", "_q", "_type", "_slope", "_chan"})
        if (id.endsWith (suffix))
            return true;
    return false;
}

// Runs on whatever thread changed the parameter, the audio thread included: atomics only.
void QuilmoraQAudioProcessor::parameterChanged (const juce::String& id, float)
{
    lastParameterChangeMs = juce::Time::getMillisecondCounter();
    parameterVersion.fetch_add (1, std::memory_order_release);
    if (isFirAffectingParameter (id))
        ++firParameterVersion;
}

void QuilmoraQAudioProcessor::timerCallback()
{
    if (!prepared.load())
        return;

    // The latency to report, decided under the lock and reported after it: a host may re-prepare the
    // plug-in from inside setLatencySamples.
    int newFirLatency = -1;
    int decidedInGeneration = 0;
    {
        const std::lock_guard<std::mutex> lock (kernelMutex);
        if (!prepared.load())
            return;

        if (linearPhaseSelected())
        {
            if (!linearActive)
            {
                kernelDirty = linearActive = true;
                deliveredStamp = 0;
                kernelReady = false;
            }

            const int version = firParameterVersion.load();
            const auto delivered = deliveredStamp.load();
            // The first kernel of the mode is taken whatever parameter version it was made for, so that
            // continuous automation cannot keep linear phase from ever starting.
            if (reportedFirLatency.load() == 0 && delivered != 0 &&
                (delivered >> 32) == static_cast<std::uint32_t> (firGeneration.load()))
            {
                newFirLatency =
                    LinearPhaseEngine::maxTapsAtRate (firSampleRate) / 2 + LinearPhaseEngine::kPartitionSize;
                deliveredStamp = 0;
            }

            if (kernelDirty || version != lastRequestedParamVersion)
            {
                KernelRequest request;
                eqEngine.snapshotAll (request.bands);
                for (int band = 0; band < kNumBands; ++band)
                    request.eligible[band] = isFirEligible (request.bands[band], true);
                request.sampleRate = firSampleRate;
                request.resolution = linearResolutionIndex();
                request.paramVersion = version;
                request.generation = firGeneration.load();
                firWorker->post (request);
                lastRequestedParamVersion = version;
                kernelDirty = false;
            }
        }
        else
        {
            if (linearActive)
            {
                kernelDirty = true;
                linearActive = false;
                const int generation = ++firGeneration;
                firWorker->dropPending();
                linearPhaseEngine.requestDiscard (
                    static_cast<std::uint64_t> (static_cast<std::uint32_t> (generation)) << 32);
            }
            deliveredStamp = 0;
            kernelReady = false;
            if (reportedFirLatency.load() != 0)
                newFirLatency = 0;
        }
        decidedInGeneration = firGeneration.load();
    }

    if (newFirLatency < 0)
        return;

    // The host hears of the new latency before any audio of the new mode is produced.
    setLatencySamples (maxOversamplingLatency.load() + newFirLatency);

    // A preparation may have run meanwhile, from inside that report or on a host thread: the decision
    // then belongs to the older one, and the newer preparation's own latency is what bypass, delta and
    // the host must share.
    {
        const std::lock_guard<std::mutex> lock (kernelMutex);
        if (prepared.load() && firGeneration.load() == decidedInGeneration)
        {
            reportedFirLatency = newFirLatency;
            if (newFirLatency > 0)
                kernelReady = true;
            return;
        }
    }
    setLatencySamples (maxOversamplingLatency.load() + reportedFirLatency.load());
}
