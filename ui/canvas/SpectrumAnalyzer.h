#pragma once

#include "engine/RealFft.h"
#include "processor/Fifo.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <bitset>
#include <vector>

namespace vellumbrix::ui
{

// A narrow, persistent peak of the input spectrum offered as a cut.
struct ResonanceCandidate
{
    int bin = -1;
    float freqHz = 0.0f;
    float levelDb = 0.0f;
    float excessDb = 0.0f;
    float persistence = 0.0f;
};

// The canvas's side of the analyzer: takes the frames the audio thread queued, keeps smoothed input and
// output spectra in dB, the output's peak-hold trace and the resonance hunter, and maps levels to one
// display value per pixel column. Message thread only; it is the single consumer of both queues.
class SpectrumAnalyzer
{
public:
    static constexpr int kFftOrder = 11;
    static constexpr int kFrameSize = 1 << kFftOrder; // 2048
    static constexpr int kBins = kFrameSize / 2;       // 1024
    static constexpr int kMaxCandidates = 5;

    // What one tick reads from the processor, each value loaded once by the caller.
    struct Inputs
    {
        double sampleRate = 48000.0; // not positive reads as 48 kHz
        int mode = 2;                // "g_analyzer": 0 Off, 1 Pre, 2 Post, 3 Pre+Post
        int channel = 0;             // the processor's analyzer channel
        bool peakHold = false;
        bool resonanceHunter = false;
    };

    SpectrumAnalyzer();

    // Forgets everything accumulated and drops every waiting frame of both queues.
    void resetAnalyzerHistory (unsigned int generation, Fifo<std::vector<float>>& post,
                               Fifo<std::vector<float>>& pre);

    // Takes every waiting frame of the queue into the spectrum (or drops them while Off or frozen).
    void processScope (Fifo<std::vector<float>>& queue, std::vector<float>& spectrum, int mode);

    // Peak trace and resonance hunter steps of one tick, after both queues were taken.
    void updatePeakTrace (const Inputs& in);
    void updateResonanceHunter (const Inputs& in);

    // Whether fresh analyzer data needs drawing this tick (updates analyzerSilent); never in Free mode.
    bool needsRepaint (const Inputs& in, bool freeMode);

    // out = count display values, one per pixel column of a canvas canvasWidth wide, tilted and smoothed.
    static void buildSpectrumColumns (const std::vector<float>& levels, int count, std::vector<float>& out,
                                      float canvasWidth, double sampleRate);

    // View switches.
    void setPeakHold (bool on, int mode, int channel);
    void setResonanceHunter (bool on);

    // Takes candidate `index` out (later ones move up) and resets its bin's persistence and flag.
    void removeCandidate (int index);

    static double binWidth (double sampleRate) noexcept;

    // The rate the analyzer works with: 48 kHz stands in for a rate that is not positive or not finite.
    static double usableSampleRate (double sampleRate) noexcept;

    // The display tilt: +4.5 dB per octave about 1 kHz, faded in from none at -60 dB to full at -30 dB, so
    // the noise floor stays flat while music reads closer to how it sounds.
    static float tiltDb (float levelDb, float freqHz) noexcept;

    // The window applied to every frame: symmetric Hann scaled to a mean of 1.
    const std::vector<float>& getWindow() const noexcept { return fftWindow; }

    //==============================================================================
    std::vector<float> fftBuffer;
    std::vector<float> postSpectrum, preSpectrum;
    std::vector<float> spectrumColumns;
    std::vector<float> scopeFrame;
    std::vector<float> peakSpectrum;
    std::vector<float> peakColumns;
    int peakModeSeen = -1, peakChannelSeen = -1;
    unsigned int analyzerGenerationSeen = 0;
    bool analyzerSilent = false;
    std::vector<float> resonanceExcess, resonancePersistence;
    std::bitset<kBins> resonanceFlags;
    std::vector<double> resonancePrefix;
    ResonanceCandidate resonanceCandidates[kMaxCandidates];
    int candidateCount = 0;
    int resonancePeaks[32] {};
    int resonancePeakCount = 0;
    int hoverResonance = -1;
    std::vector<float> postColumns;
    bool analyzerFrozen = false;

private:
    // Windows scopeFrame into the transform and leaves the magnitudes of bins 0 ... kBins in fftBuffer.
    void transformScopeFrame() noexcept;

    vellumbrix::RealFft fft { kFftOrder };
    std::vector<float> fftWindow;
};

} // namespace vellumbrix::ui
