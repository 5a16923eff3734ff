#pragma once

#include "engine/EqEngine.h"
#include "engine/HalfBandOversampler.h"
#include "engine/LinearPhaseEngine.h"
#include "processor/Fifo.h"
#include "processor/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <vector>

// The plug-in instance the host creates: parameters, engines, state, presets and the kernel worker.
class QuilmoraQAudioProcessor : public juce::AudioProcessor,
                                public juce::AudioProcessorValueTreeState::Listener,
                                public juce::Timer
{
public:
    QuilmoraQAudioProcessor();
    ~QuilmoraQAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    static constexpr int kAnalyzerFrameSize = 2048;
    static constexpr int kAnalyzerHop = 512;

    // Any operation that replaces many parameters at once restarts every band from clean state.
    void requestAllBandResets();

    // One factory preset: its name and the settings it applies to the parameter tree.
    struct Preset
    {
        juce::String name;
        std::function<void (juce::AudioProcessorValueTreeState&)> apply;
    };

    // Factory presets: the list is filled once by the constructor; loadPreset applies one as a named
    // undo step. The four writers are what the presets' apply functions are made of (bands 0-based).
    void initPresets();
    void loadPreset (int index);
    static void resetAllBands (juce::AudioProcessorValueTreeState& tree);
    static void setBand (juce::AudioProcessorValueTreeState& tree, int band, int type, float frequencyHz,
                         float gainDb, float q);
    static void setSaturation (juce::AudioProcessorValueTreeState& tree, int band, float drive, float character);
    static void setDynamics (juce::AudioProcessorValueTreeState& tree, int band, float thresholdDb, float rangeDb);

    // User preset files (".eqpreset") in the user's Music folder.
    juce::File userPresetDirectory();
    juce::StringArray scanUserPresets();
    void loadUserPreset (const juce::String& name);
    void deleteUserPreset (const juce::String& name);
    // Writes the current settings as the user preset of that name (trimmed) and makes it current.
    // False, with the current preset unchanged, when nothing was written.
    bool saveUserPreset (const juce::String& name);

    // Band activation for the editor; neither opens an undo step of its own.
    int activateNextBand (float frequencyHz, float gainDb);
    void deactivateBand (int band);

    // Run on the message thread before the processor begins host gestures of its own (a preset load, a
    // band switched on or off). The editor binds it to end a gesture it holds open across a run of
    // nudges, so a host never sees one parameter's gesture begun twice.
    std::function<void()> onBeforeOwnGestures;
    void beforeOwnGestures()
    {
        if (onBeforeOwnGestures)
            onBeforeOwnGestures();
    }

    //==============================================================================
    // Members, in construction order.
    juce::UndoManager undoManager { 30000, 30 };
    juce::AudioProcessorValueTreeState apvts;

    Fifo<std::vector<float>> postAnalyzerFifo, preAnalyzerFifo;
    vellumbrix::EqEngine eqEngine;

    // Values the editor reads while audio runs; each is written by one side only.
    std::atomic<int> analyzerGeneration { 1 };
    std::atomic<juce::uint32> lastParameterChangeMs { 0 };
    std::atomic<float> inputPeak[2] {}, outputPeak[2] {};
    std::atomic<float> correlation { 1.0f };
    std::atomic<bool> deltaActive { false };
    std::atomic<float> deltaGainDb { 0.0f };
    std::atomic<int> analyzerChan { 0 };
    std::atomic<int> oversamplingFactor { 1 };
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> maxOversamplingLatency { 0 };
    std::atomic<int> reportedFirLatency { 0 };

    //==============================================================================
    // The audio block: analyzer feeds, oversampling, bypass, delta and latency alignment.
    std::vector<float> preAnalyzerRing, postAnalyzerRing;
    int preAnalyzerWritePos = 0, postAnalyzerWritePos = 0;
    int preAnalyzerFill = 0, postAnalyzerFill = 0;
    int preAnalyzerHop = 0, postAnalyzerHop = 0;
    float smoothedDeltaGain = 1.0f;
    int oversamplingMaxBlock = 0;
    std::unique_ptr<vellumbrix::HalfBandOversampler> oversamplers[3];
    vellumbrix::HalfBandOversampler* activeOversampler = nullptr;
    int oversamplingLatencyByFactor[5] {};
    std::vector<float> osCompensationDelay[2];
    int osCompensationWritePos = 0;
    int compensationLineLength = 0;
    bool oversamplingChangePending = false;
    int pendingOversamplingIndex = 0;
    int oversamplingFadeRemaining = 0;
    juce::dsp::Gain<float> outputGain;
    float appliedOutputTrimDb = 0.0f;
    float bypassMix = 1.0f;
    std::vector<float> dryHistory[2];
    int dryHistoryWritePos = 0;
    int dryHistoryLength = 0;
    // The longest run of samples the buffers are sized for; a longer block goes through in pieces.
    int longestPiece = 0;

    vellumbrix::LinearPhaseEngine linearPhaseEngine;

    //==============================================================================
    // Hand-off of linear-phase kernels between the timer, the worker thread and the audio thread.
    class FirKernelWorker;
    std::mutex kernelMutex;
    std::atomic<bool> prepared { false };
    std::atomic<int> firGeneration { 1 };
    std::atomic<int> firParameterVersion { 1 };
    // Raised after any parameter changes: the equaliser reads its settings again only then.
    std::atomic<unsigned> parameterVersion { 0 };
    int lastRequestedParamVersion = 0;
    bool kernelDirty = true;
    bool linearActive = false;
    std::atomic<std::uint64_t> deliveredStamp { 0 };
    std::atomic<bool> kernelReady { false };
    double firSampleRate = 48000.0;
    std::unique_ptr<FirKernelWorker> firWorker;

    bool isFirAffectingParameter (const juce::String& id) const;

    std::vector<Preset> presets;
    // Written by state loads on whatever thread the host calls them, read by the editor.
    std::atomic<int> currentPresetIndex { -1 };
    juce::String currentUserPresetName;
    bool legacyPresetFolderChecked = false;
    std::atomic<int> freeDrawVersion { 0 };
    juce::ValueTree abSlots[2];
    int activeAbSlot = 0;
    juce::String freeDrawData;
    juce::CriticalSection freeDrawLock;

private:
    void bindParameterPointers();
    bool linearPhaseSelected() const;
    int linearResolutionIndex() const;
    void installPreparedKernels (double rate);

    // Steps of the audio block, in the order they run.
    void feedAnalyzer (const float* left, const float* right, int n, std::vector<float>& ring, int& writePos,
                       int& fill, int& hop, Fifo<std::vector<float>>& fifo);
    void processPiece (juce::AudioBuffer<float>& buffer);
    void recordDry (const float* left, const float* right, int n);
    void runWetPath (juce::AudioBuffer<float>& buffer, int factorAtBlockStart, int firLatency,
                     double hostRate, const bool* iirMask);
    int delayThroughLines (juce::AudioBuffer<float>& buffer, int n, int delay, std::vector<float> (&lines)[2],
                           int startPos);
    // The block's dry input delayed by `delay` samples, read from the dry history in contiguous runs.
    template <typename Use>
    void forEachDelayedDryRun (int channel, int blockStartPos, int delay, int n, Use&& use) const;
    void copyDelayedDry (int channel, int blockStartPos, int delay, int n, float* destination) const;
    float currentOutputTrimDb() const;
    void updateMetersAndCorrelation (juce::AudioBuffer<float>& buffer);

    // The dry reference of the delta monitor takes the same oversampling round trip as the wet signal,
    // so flat bands null at every factor.
    std::unique_ptr<vellumbrix::HalfBandOversampler> deltaReferenceOversamplers[3];
    juce::AudioBuffer<float> deltaReference;
    std::vector<float> deltaCompensationDelay[2];
    bool deltaReferenceRunning = false;

    // Plug-in state helpers (PluginState.cpp).
    std::unique_ptr<juce::XmlElement> parseStateXml (const void* data, int sizeInBytes) const;
    static juce::String takeFreeDrawText (juce::XmlElement& root);
    void readNumberTexts (juce::ValueTree& state) const;

    std::atomic<float>* outputGainParam = nullptr;
    std::atomic<float>* oversamplingParam = nullptr;
    std::atomic<float>* bypassParam = nullptr;
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    std::atomic<float>* phaseModeParam = nullptr;
    std::atomic<float>* linearResolutionParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuilmoraQAudioProcessor)
};
