#pragma once

#include "engine/EqEngine.h"
#include "processor/Fifo.h"
#include "processor/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <functional>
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

    // Any operation that replaces many parameters at once restarts every band from clean state.
    void requestAllBandResets();

    // One factory preset: its name and the settings it applies to the parameter tree.
    struct Preset
    {
        juce::String name;
        std::function<void (juce::AudioProcessorValueTreeState&)> apply;
    };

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

    std::vector<Preset> presets;
    int currentPresetIndex = -1;
    juce::String currentUserPresetName;
    bool legacyPresetFolderChecked = false;
    std::atomic<int> freeDrawVersion { 0 };
    juce::ValueTree abSlots[2];
    int activeAbSlot = 0;
    juce::String freeDrawData;
    juce::CriticalSection freeDrawLock;

private:
    void bindParameterPointers();

    // Plug-in state helpers (PluginState.cpp).
    std::unique_ptr<juce::XmlElement> parseStateXml (const void* data, int sizeInBytes) const;
    static juce::String takeFreeDrawText (juce::XmlElement& root);
    void resetNanParameterValues (juce::ValueTree& state) const;

    std::atomic<float>* outputGainParam = nullptr;
    std::atomic<float>* oversamplingParam = nullptr;
    std::atomic<float>* bypassParam = nullptr;
    std::atomic<float>* phaseModeParam = nullptr;
    std::atomic<float>* linearResolutionParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuilmoraQAudioProcessor)
};
