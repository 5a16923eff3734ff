/*
 * Brings the plug-in instance up and down and answers the host's fixed questions about it. The
 * constructor builds the parameter tree, caches pointers to its values, registers as listener and
 * fills the A/B slots, then starts the kernel worker and, last, the timer that posts requests to
 * it. The destructor stops the timer before it ends the worker. Between the two, host and engine
 * read parameters through the cached pointers instead of looking them up by name.
 */
#include "processor/PluginProcessor.h"
#include "processor/FirKernelWorker.h"
#include "ui/editor/PluginEditor.h"

#include "engine/BandParameters.h"

using namespace vellumbrix;

// The tree keeps the address of undoManager, so that member must stay declared before apvts: it is
// then built first and destroyed last.
QuilmoraQAudioProcessor::QuilmoraQAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, "Parameters", createParameterLayout())
{
    for (auto* analyzerVector : { &preAnalyzerRing, &postAnalyzerRing })
        analyzerVector->assign (kAnalyzerFrameSize, 0.0f);
    preAnalyzerFifo.prepare (kAnalyzerFrameSize);
    postAnalyzerFifo.prepare (kAnalyzerFrameSize);

    initPresets();

    bindParameterPointers();

    // Only the WithID type carries paramID, hence the cast. Once registered, parameterChanged may
    // run on any thread that sets a parameter.
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            apvts.addParameterListener (withId->paramID, this);

    // Keep the newest 200 transactions, however large each one is.
    undoManager.setMaxNumberOfStoredUnits (1, 200);

    // copyState returns a deep copy, so the two slots share nothing with each other or with the
    // live tree.
    for (auto& slot : abSlots)
        slot = apvts.copyState();

    // The worker must exist before the timer starts, because timerCallback uses firWorker without
    // a null test.
    firWorker = std::make_unique<FirKernelWorker> (*this);
    firWorker->startThread();

    startTimer (16);
}

QuilmoraQAudioProcessor::~QuilmoraQAudioProcessor()
{
    // Stopping the timer first means no callback can post to the worker once it is gone.
    stopTimer();
    // A kernel the worker is still designing is dropped, and the thread ends before anything it uses.
    prepared = false;
    ++firGeneration;
    firWorker.reset();
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            apvts.removeParameterListener (withId->paramID, this);
}

// getRawParameterValue searches by ID and returns null for an unknown one. The atomics belong to
// the tree, so the pointers hold as long as apvts lives.
void QuilmoraQAudioProcessor::bindParameterPointers()
{
    outputGainParam = apvts.getRawParameterValue (ids::output);
    oversamplingParam = apvts.getRawParameterValue (ids::oversampling);
    bypassParam = apvts.getRawParameterValue (ids::bypass);
    bypassParameter = apvts.getParameter (ids::bypass);
    phaseModeParam = apvts.getRawParameterValue (ids::phase);
    linearResolutionParam = apvts.getRawParameterValue (ids::linearResolution);

    for (int band = 0; band < kNumBands; ++band)
        for (int field = 0; field < kFieldsPerBand; ++field)
            eqEngine.bandParams[band][field] = apvts.getRawParameterValue (bandParameterId (band, field));
    eqEngine.proportionalQParam = apvts.getRawParameterValue (ids::proportionalQ);
    eqEngine.parameterVersion = &parameterVersion;
}

// Only raises flags; no filter state is touched on the calling thread.
void QuilmoraQAudioProcessor::requestAllBandResets()
{
    for (auto& flag : eqEngine.bandResetRequested)
        flag.store (true);
}

//==============================================================================
const juce::String QuilmoraQAudioProcessor::getName() const { return "Vellumbrix EQ"; }

// Latency is in samples, so 4800 of them at 48000 Hz give 0.1 + 0.2 = 0.3 seconds. The rate test
// avoids dividing by zero.
double QuilmoraQAudioProcessor::getTailLengthSeconds() const
{
    const double rate = sampleRate.load();
    if (rate > 0.0)
        return static_cast<double> (reportedFirLatency.load() + maxOversamplingLatency.load()) / rate + 0.2;
    return 0.2;
}

bool QuilmoraQAudioProcessor::acceptsMidi() const { return false; }
bool QuilmoraQAudioProcessor::producesMidi() const { return false; }
bool QuilmoraQAudioProcessor::isMidiEffect() const { return false; }

// Hosts ask for it on every block (JUCE's LV2 wrapper does): no lookup by name here.
juce::AudioProcessorParameter* QuilmoraQAudioProcessor::getBypassParameter() const
{
    return bypassParameter;
}

juce::AudioProcessorEditor* QuilmoraQAudioProcessor::createEditor()
{
    // The caller takes ownership of the editor.
    return new QuilmoraQAudioProcessorEditor (*this);
}

bool QuilmoraQAudioProcessor::hasEditor() const { return true; }

// Hosts see one nameless program; factory presets are loaded from the editor.
int QuilmoraQAudioProcessor::getNumPrograms() { return 1; }
int QuilmoraQAudioProcessor::getCurrentProgram() { return 0; }
void QuilmoraQAudioProcessor::setCurrentProgram (int) {}
const juce::String QuilmoraQAudioProcessor::getProgramName (int) { return {}; }
void QuilmoraQAudioProcessor::changeProgramName (int, const juce::String&) {}

// Accepts mono to mono and stereo to stereo only. A disabled output matches neither set and is
// refused, as is mono in with stereo out.
bool QuilmoraQAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuilmoraQAudioProcessor();
}
