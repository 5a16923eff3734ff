#include "ui/canvas/SpectrumAnalyzer.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellumbrix::ui
{
namespace
{
constexpr float kLog10Of20 = 1.3010299956639813f;
constexpr float kDecadesShown = 3.3010299956639813f; // log10 (40000 / 20)
constexpr float kColumnFloorDb = -90.0f;
constexpr float kSpectrumFloorDb = -120.0f;
constexpr float kPeakFloorDb = -90.0f;
constexpr int kMaxResonancePeaks = 32;

// Frequency of a point on the canvas's logarithmic axis, t = 0 at 20 Hz and t = 1 at 40 kHz.
float axisFrequency (float t) noexcept
{
    return std::pow (10.0f, t * kDecadesShown + kLog10Of20);
}

float applyTilt (float levelDb, float octavesFrom1k) noexcept
{
    return levelDb + std::clamp ((levelDb + 60.0f) / 30.0f, 0.0f, 1.0f) * 4.5f * octavesFrom1k;
}

float octavesFrom1k (float freqHz) noexcept
{
    return std::log2 (std::max (freqHz, 1.0f) / 1000.0f);
}

// floor or ceil of a bin position as an index in lo ... hi; NaN and huge positions cannot overflow the cast.
int binIndex (double position, int lo, int hi) noexcept
{
    if (! (position >= static_cast<double> (lo)))
        return lo;
    if (position >= static_cast<double> (hi))
        return hi;
    return static_cast<int> (position);
}

// Where each pixel column reads its level from. Depends only on the canvas and the rate, not on the
// levels, so one paint's three traces (output, input, peak) and every following paint of an unchanged
// canvas reuse it instead of paying three pow() and a log2() per column each time.
struct ColumnSource
{
    enum class Kind
    {
        aboveNyquist,
        interpolate, // between bins first and last, weight `fraction` on last
        maximum      // largest of bins first ... last
    };

    Kind kind = Kind::aboveNyquist;
    int first = 0;
    int last = 0;
    float fraction = 0.0f;
    float tiltOctaves = 0.0f;
};

struct ColumnLayout
{
    int count = -1;
    float width = 0.0f;
    double sampleRate = 0.0;
    int bins = 0;
    std::vector<ColumnSource> sources;

    bool matches (int c, float w, double rate, int n) const noexcept
    {
        return c == count && w == width && rate == sampleRate && n == bins;
    }

    void rebuild (int c, float w, double rate, int n)
    {
        count = c;
        width = w;
        sampleRate = rate;
        bins = n;
        sources.resize (static_cast<size_t> (c));

        const double binsPerHz = 2.0 * n / rate;
        const double nyquist = rate / 2.0;

        // A column's upper edge is the next column's lower edge: carry it over instead of a second pow().
        float lowerEdge = 20.0f;

        for (int i = 0; i < c; ++i)
        {
            const auto x = static_cast<float> (i);
            const float upperT = (x + 0.5f) / w;
            const float atUpperT = axisFrequency (upperT);
            const float upperEdge = upperT > 1.0f ? 40000.0f : atUpperT;
            const float fLo = lowerEdge;
            lowerEdge = atUpperT; // the lower edge is not capped at 40 kHz, the upper one is

            auto& source = sources[static_cast<size_t> (i)];
            const float fc = axisFrequency (std::min (x / w, 1.0f));
            source.tiltOctaves = octavesFrom1k (fc);

            if (static_cast<double> (fc) > nyquist)
            {
                source.kind = ColumnSource::Kind::aboveNyquist;
                continue;
            }

            const double bHi = static_cast<double> (upperEdge) * binsPerHz;
            const double bLo = static_cast<double> (fLo) * binsPerHz;

            if (bHi - bLo < 1.0)
            {
                const double mid = (bHi + bLo) / 2.0;
                const int j = binIndex (std::floor (mid), 1, n - 1);
                source.kind = ColumnSource::Kind::interpolate;
                source.first = j;
                source.last = std::min (j + 1, n - 1);
                source.fraction = static_cast<float> (std::clamp (mid - j, 0.0, 1.0));
            }
            else
            {
                source.kind = ColumnSource::Kind::maximum;
                source.first = binIndex (std::floor (bLo), 1, n - 1);
                source.last = binIndex (std::ceil (bHi), 1, n - 1);
            }
        }
    }
};

// Nearest bin to a position, halves away from zero, kept within lo ... hi.
int nearestBin (double position, int lo, int hi) noexcept
{
    const long nearest = std::lround (position);
    return static_cast<int> (std::clamp (nearest, static_cast<long> (lo), static_cast<long> (hi)));
}

// DC (bin 0, searched only at rates above 204.8 kHz) is an octave band of its own.
bool withinAThirdOctave (int bin, int otherBin) noexcept
{
    if (bin <= 0 || otherBin <= 0)
        return bin == otherBin;
    return std::abs (std::log2 (static_cast<double> (bin) / otherBin)) < 1.0 / 3.0;
}

template <typename Value>
void growTo (std::vector<Value>& values, int size)
{
    if (values.size() < static_cast<size_t> (size))
        values.resize (static_cast<size_t> (size), Value {});
}

void dropWaitingFrames (Fifo<std::vector<float>>& queue, std::vector<float>& frame)
{
    while (queue.pull (frame))
    {
    }
}
} // namespace

SpectrumAnalyzer::SpectrumAnalyzer()
    : fftBuffer (static_cast<size_t> (2 * kFrameSize), 0.0f),
      postSpectrum (static_cast<size_t> (kBins), kSpectrumFloorDb),
      preSpectrum (static_cast<size_t> (kBins), kSpectrumFloorDb),
      peakSpectrum (static_cast<size_t> (kBins), kPeakFloorDb),
      resonanceExcess (static_cast<size_t> (kBins), 0.0f),
      resonancePersistence (static_cast<size_t> (kBins), 0.0f),
      resonancePrefix (static_cast<size_t> (kBins + 1), 0.0),
      fftWindow (static_cast<size_t> (kFrameSize))
{
    // The framework's symmetric Hann, scaled to a mean of 1 so that a full-scale sine centred on a bin
    // reads +6 dB.
    juce::dsp::WindowingFunction<float>::fillWindowingTables (fftWindow.data(), fftWindow.size(),
                                                             juce::dsp::WindowingFunction<float>::hann, true);
}

double SpectrumAnalyzer::usableSampleRate (double sampleRate) noexcept
{
    return sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
}

double SpectrumAnalyzer::binWidth (double sampleRate) noexcept
{
    return usableSampleRate (sampleRate) / kFrameSize;
}

float SpectrumAnalyzer::tiltDb (float levelDb, float freqHz) noexcept
{
    return applyTilt (levelDb, octavesFrom1k (freqHz));
}

void SpectrumAnalyzer::resetAnalyzerHistory (unsigned int generation, Fifo<std::vector<float>>& post,
                                             Fifo<std::vector<float>>& pre)
{
    dropWaitingFrames (post, scopeFrame);
    dropWaitingFrames (pre, scopeFrame);

    postSpectrum.assign (static_cast<size_t> (kBins), kSpectrumFloorDb);
    preSpectrum.assign (static_cast<size_t> (kBins), kSpectrumFloorDb);
    peakSpectrum.assign (static_cast<size_t> (kBins), kPeakFloorDb);
    spectrumColumns.clear();
    peakColumns.clear();
    postColumns.clear();

    resonanceExcess.assign (static_cast<size_t> (kBins), 0.0f);
    resonancePersistence.assign (static_cast<size_t> (kBins), 0.0f);
    resonancePrefix.assign (static_cast<size_t> (kBins + 1), 0.0);
    resonanceFlags.reset();
    resonancePeakCount = 0;
    hoverResonance = -1;
    candidateCount = 0;
    analyzerSilent = false;
    analyzerGenerationSeen = generation;
}

void SpectrumAnalyzer::processScope (Fifo<std::vector<float>>& queue, std::vector<float>& spectrum, int mode)
{
    // Off or frozen: the queue must still drain, or the audio thread would find it full when it resumes
    // and show stale frames first.
    if (analyzerFrozen || mode == 0)
    {
        dropWaitingFrames (queue, scopeFrame);
        return;
    }

    const auto bins = std::min (spectrum.size(), static_cast<size_t> (kBins));
    bool anyFrame = false;

    while (queue.pull (scopeFrame))
    {
        if (scopeFrame.size() < static_cast<size_t> (kFrameSize))
            continue;

        anyFrame = true;
        transformScopeFrame();

        for (size_t k = 0; k < bins; ++k)
        {
            const float level = fftBuffer[k] * (1.0f / 512.0f) + 1.0e-9f;
            // A frame with an infinite or NaN sample carries no level: it reads as the floor.
            const float d = level > 0.0f && std::isfinite (level)
                                ? std::max (20.0f * std::log10 (level), -100.0f)
                                : -100.0f;
            float& s = spectrum[k];
            s += (d - s) * (d > s ? 0.4f : 0.1f);
        }
    }

    if (! anyFrame)
        for (auto& s : spectrum)
            s = std::max (s - 1.5f, kSpectrumFloorDb);
}

void SpectrumAnalyzer::transformScopeFrame() noexcept
{
    float* data = fft.data();
    for (int i = 0; i < kFrameSize; ++i)
        data[i] = scopeFrame[static_cast<size_t> (i)] * fftWindow[static_cast<size_t> (i)];

    fft.forward();

    for (int k = 0; k <= kBins; ++k)
    {
        const float re = data[2 * k];
        const float im = data[2 * k + 1];
        fftBuffer[static_cast<size_t> (k)] = std::sqrt (re * re + im * im);
    }
}

void SpectrumAnalyzer::updatePeakTrace (const Inputs& in)
{
    if (! in.peakHold)
        return;

    if (in.mode != peakModeSeen || in.channel != peakChannelSeen)
    {
        std::fill (peakSpectrum.begin(), peakSpectrum.end(), kPeakFloorDb);
        peakModeSeen = in.mode;
        peakChannelSeen = in.channel;
    }

    if (in.mode == 0 || analyzerFrozen)
        return;

    const auto n = std::min (peakSpectrum.size(), postSpectrum.size());
    for (size_t k = 0; k < n; ++k)
        peakSpectrum[k] = std::max (peakSpectrum[k] - 0.15f, postSpectrum[k]);
}

void SpectrumAnalyzer::updateResonanceHunter (const Inputs& in)
{
    if (! in.resonanceHunter || in.mode == 0 || analyzerFrozen)
        return;

    const int n = static_cast<int> (std::min (preSpectrum.size(), static_cast<size_t> (kBins)));
    if (n < 8)
        return;

    const double b = binWidth (in.sampleRate);
    const int lo = binIndex (std::trunc (100.0 / b), 0, n - 1);
    const int hi = binIndex (std::trunc (16000.0 / b), 0, n - 1);
    if (lo >= hi)
        return;

    growTo (resonanceExcess, n);
    growTo (resonancePersistence, n);
    growTo (resonancePrefix, n + 1);

    const auto at = [] (auto& v, int i) -> auto& { return v[static_cast<size_t> (i)]; };

    at (resonancePrefix, 0) = 0.0;
    for (int i = 0; i < n; ++i)
        at (resonancePrefix, i + 1) = at (resonancePrefix, i) + static_cast<double> (at (preSpectrum, i));

    for (int k = lo; k <= hi; ++k)
    {
        // The local mean spans one octave centred on the bin, so a broad hump never counts as a resonance.
        const int k1 = nearestBin (k * 0.70710678, 0, n - 1);
        const int k2 = nearestBin (k * 1.41421356, k1, n - 1);
        const double mean = (at (resonancePrefix, k2 + 1) - at (resonancePrefix, k1)) / (k2 - k1 + 1);
        const float excess = static_cast<float> (static_cast<double> (at (preSpectrum, k)) - mean);
        at (resonanceExcess, k) = excess;

        float& persistence = at (resonancePersistence, k);
        persistence = 0.98f * persistence + (excess > 8.0f ? 0.02f : 0.0f);

        // Hysteresis, so a bin hovering about the threshold does not blink on and off.
        if (persistence > 0.6f)
            resonanceFlags.set (static_cast<size_t> (k));
        else if (persistence < 0.4f)
            resonanceFlags.reset (static_cast<size_t> (k));
    }

    resonancePeakCount = 0;
    for (int k = lo; k <= hi && resonancePeakCount < kMaxResonancePeaks; ++k)
    {
        if (! resonanceFlags.test (static_cast<size_t> (k)))
            continue;

        const float excess = at (resonanceExcess, k);
        const bool aboveLeft = k == lo || ! (excess < at (resonanceExcess, k - 1));
        const bool aboveRight = k == hi || ! (excess < at (resonanceExcess, k + 1));
        if (aboveLeft && aboveRight)
            resonancePeaks[resonancePeakCount++] = k;
    }

    // Insertion sort: stable (equal excesses keep ascending bins) and, unlike std::stable_sort, never
    // allocates a scratch buffer.
    for (int i = 1; i < resonancePeakCount; ++i)
    {
        const int bin = resonancePeaks[i];
        const float excess = at (resonanceExcess, bin);
        int j = i;
        while (j > 0 && at (resonanceExcess, resonancePeaks[j - 1]) < excess)
        {
            resonancePeaks[j] = resonancePeaks[j - 1];
            --j;
        }
        resonancePeaks[j] = bin;
    }

    candidateCount = 0;
    for (int p = 0; p < resonancePeakCount && candidateCount < kMaxCandidates; ++p)
    {
        const int bin = resonancePeaks[p];
        const bool nearTaken = std::any_of (resonanceCandidates, resonanceCandidates + candidateCount,
                                            [bin] (const ResonanceCandidate& taken)
                                            { return withinAThirdOctave (bin, taken.bin); });
        if (nearTaken)
            continue;

        auto& candidate = resonanceCandidates[candidateCount++];
        candidate.bin = bin;
        candidate.freqHz = static_cast<float> (bin * b);
        candidate.levelDb = at (preSpectrum, bin);
        candidate.excessDb = at (resonanceExcess, bin);
        candidate.persistence = at (resonancePersistence, bin);
    }

    if (hoverResonance >= candidateCount)
        hoverResonance = -1;
}

bool SpectrumAnalyzer::needsRepaint (const Inputs& in, bool freeMode)
{
    if (in.mode == 0 || analyzerFrozen)
    {
        analyzerSilent = false;
        return false;
    }

    float loudest = -1.0e9f;
    const auto raise = [&loudest] (const std::vector<float>& levels)
    {
        for (float level : levels)
            loudest = std::max (loudest, level);
    };
    raise (postSpectrum);
    raise (preSpectrum);
    if (in.peakHold)
        raise (peakSpectrum);

    bool repaint = true;
    if (loudest <= kColumnFloorDb)
    {
        // One last paint shows the floor; after that a silent analyzer costs no paints.
        repaint = ! analyzerSilent;
        analyzerSilent = true;
    }
    else
    {
        analyzerSilent = false;
    }

    return repaint && ! freeMode;
}

void SpectrumAnalyzer::buildSpectrumColumns (const std::vector<float>& levels, int count,
                                             std::vector<float>& out, float canvasWidth, double sampleRate)
{
    count = std::max (count, 0);
    out.assign (static_cast<size_t> (count), kColumnFloorDb);

    constexpr auto largestCount = static_cast<size_t> (std::numeric_limits<int>::max());
    const int n = static_cast<int> (std::min (levels.size(), largestCount));
    if (n < 4 || count == 0)
        return;

    const float width = canvasWidth >= 1.0f ? canvasWidth : 1.0f; // also catches NaN
    const double rate = usableSampleRate (sampleRate);

    thread_local ColumnLayout layout;
    if (! layout.matches (count, width, rate, n))
        layout.rebuild (count, width, rate, n);

    for (int i = 0; i < count; ++i)
    {
        const auto& source = layout.sources[static_cast<size_t> (i)];
        float v = kColumnFloorDb;

        switch (source.kind)
        {
            case ColumnSource::Kind::aboveNyquist:
                continue;
            case ColumnSource::Kind::interpolate:
            {
                const float a = levels[static_cast<size_t> (source.first)];
                const float b = levels[static_cast<size_t> (source.last)];
                v = a + (b - a) * source.fraction;
                break;
            }
            case ColumnSource::Kind::maximum:
                for (int k = source.first; k <= source.last; ++k)
                    v = std::max (v, levels[static_cast<size_t> (k)]);
                break;
        }

        out[static_cast<size_t> (i)] = applyTilt (v, source.tiltOctaves);
    }

    if (count <= 4)
        return;

    // Smoothed in place from the unsmoothed neighbours: the two on the left are kept aside before they are
    // overwritten, the two on the right are still unsmoothed.
    float left2 = out[0];
    float left1 = out[1];
    for (size_t j = 2; j + 2 < static_cast<size_t> (count); ++j)
    {
        const float centre = out[j];
        out[j] = (left2 + 2.0f * left1 + 3.0f * centre + 2.0f * out[j + 1] + out[j + 2]) / 9.0f;
        left2 = left1;
        left1 = centre;
    }
}

void SpectrumAnalyzer::setPeakHold (bool on, int mode, int channel)
{
    if (! on)
        return;

    std::fill (peakSpectrum.begin(), peakSpectrum.end(), kPeakFloorDb);
    peakModeSeen = mode;
    peakChannelSeen = channel;
}

void SpectrumAnalyzer::setResonanceHunter (bool on)
{
    candidateCount = 0;
    hoverResonance = -1;

    if (! on)
    {
        std::fill (resonancePersistence.begin(), resonancePersistence.end(), 0.0f);
        resonanceFlags.reset();
    }
}

void SpectrumAnalyzer::removeCandidate (int index)
{
    if (index < 0 || index >= candidateCount)
        return;

    const int bin = resonanceCandidates[index].bin;
    auto* const candidates = resonanceCandidates;
    std::move (candidates + index + 1, candidates + candidateCount, candidates + index);
    --candidateCount;
    resonanceCandidates[candidateCount] = {};

    if (hoverResonance == index)
        hoverResonance = -1;

    // The bin must build up again before it is offered again.
    if (bin >= 0 && static_cast<size_t> (bin) < resonancePersistence.size())
        resonancePersistence[static_cast<size_t> (bin)] = 0.0f;
    if (bin >= 0 && bin < kBins)
        resonanceFlags.reset (static_cast<size_t> (bin));
}

} // namespace vellumbrix::ui
