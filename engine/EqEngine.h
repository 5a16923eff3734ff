#pragma once

#include "engine/EqBand.h"
#include "engine/LevelFollower.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace vellumbrix
{

// The minimum-phase equaliser: 24 bands in series with dynamics, saturation and audition.
class EqEngine
{
public:
    EqEngine();
    EqEngine (const EqEngine&) = delete;
    EqEngine& operator= (const EqEngine&) = delete;

    // Audio thread: prepare at the processing rate (host rate times oversampling), clear all state.
    void prepare (double rate);
    void reset() noexcept;

    // Processes one or two channels in place. `firEligible` is null or 24 flags naming the bands the
    // linear-phase engine renders: those are not filtered here but still update their coefficients.
    void process (juce::dsp::AudioBlock<float>& block, double sampleRate, const bool* firEligible) noexcept;

    // Any thread: a band's settings from the bound parameter values (defaults where unbound).
    BandParameters snapshot (int band) const noexcept;
    void snapshotAll (BandParameters (&out)[kNumBands]) const noexcept;
    void snapshotAll (std::array<BandParameters, kNumBands>& out) const noexcept;

    // Read-only view of a band's state, for inspection on the audio thread or in tests.
    const EqBand& getBand (int index) const noexcept { return bands[index]; }

    // Raw parameter values, bound once by the processor in band field order.
    std::atomic<float>* bandParams[kNumBands][kFieldsPerBand]{};
    std::atomic<float>* proportionalQParam = nullptr;
    // Optional: a count the owner of the values raises after any of them changes. While it stands
    // still, a block keeps the settings the block before read; unbound, every block reads them.
    const std::atomic<unsigned>* parameterVersion = nullptr;

    // Audio thread -> editor.
    std::array<std::atomic<float>, kNumBands> dynGainDb{};
    std::array<std::atomic<float>, kNumBands> bandLevelDb{};

    // Editor -> audio thread, read once per block.
    std::atomic<int> selectedBand{-1};
    std::atomic<int> listenBand{-1};

    // Raised by any thread, taken by the audio thread at the start of the next block.
    std::array<std::atomic<bool>, kNumBands> bandResetRequested{};

private:
    // Fills `p` from the bound values; with `activeOnly`, a band that is off stops after on and bypass.
    // Returns whether the band is on and not bypassed.
    bool readBand (int band, bool activeOnly, BandParameters& p) const noexcept;
    // Values that depend only on the processing rate and the block length, kept while neither changes.
    struct BlockTiming
    {
        double rate = 0.0;
        int length = 0;
        EqBand::BlockConstants band;
        LevelFollower programme;
        double decay = 1.0; // of idle bands' levels and gains
    };
    const BlockTiming& timingFor (double fs, int n) noexcept;

    // `programLevel` is read only for active bands with dynamics on and for the `selected` band.
    // Returns whether every band's level and gain were at rest and stay so without it.
    bool runDynamics (const BandParameters (&params)[kNumBands], const bool (&active)[kNumBands],
                      const float* left, const float* right, int n, double fs, double blockDecay,
                      int selected, double programLevel) noexcept;
    template <int count>
    void measureLevels (const int* which, const LevelFollower* follows, double* envelopes, const float* left,
                        const float* right, int n) noexcept;
    template <int pairs>
    void measureStereoLevels (const int* which, const LevelFollower* follows, double* envelopes,
                              const float* left, const float* right, int n) noexcept;
    void runListen (const BandParameters (&params)[kNumBands], float* left, float* right, int n,
                    double fs) noexcept;

    EqBand bands[kNumBands];
    EqBand::PlainPipeline plainPipeline{};

    // The block's settings and chain, kept here so that no block spends time initialising them. Of
    // a band that is off only on and bypass are current.
    BandParameters blockParams[kNumBands];
    bool blockActive[kNumBands]{};
    unsigned readVersion = 0;   // parameterVersion when blockParams were read
    bool settingsRead = false;  // blockParams hold values read since the last reset
    bool dynamicsAtRest = false; // the last runDynamics changed nothing and would change nothing again
    EqBand::ChainLink blockChain[kNumBands];

    // Two band-pass stages in series; lane 0 for the left signal, lane 1 for the right.
    StereoSection listenFilters[2];
    int listenLastBand = -1;
    double listenMix = 0.0;
    double programEnvelope = 0.0;
    BlockTiming blockTiming;
    bool bandInactive[kNumBands];
};

} // namespace vellumbrix
