// Kernel design: the bands' magnitudes sampled on a fine grid, given zero phase, windowed and cut into
// partitions; and the per-band magnitude the canvas draws in this mode.

#include "engine/LinearPhaseEngine.h"

#include "engine/LinearPhaseHelpers.h"
#include "engine/EqBand.h"

#include <algorithm>
#include <cmath>

namespace vellumbrix
{

using linearphase::sanitisedRate;
using linearphase::kernelLength;

namespace
{

constexpr double kFloor = 3.1622776601683795e-05; // -90 dB
// 1 - kFloor, so the raised cosine runs exactly from 1 down to kFloor.
constexpr double kBrickwallSpan = 0.9999683772233983;
constexpr double kPi = juce::MathConstants<double>::pi;

// |H(e^jw)|^2 of one section as a polynomial in phi = sin^2(w/2). This form keeps its precision at low
// frequencies and high rates, where expanding in cos(w) cancels away most of the digits.
struct SectionPower
{
    double num0 = 1.0, num1 = 0.0, num2 = 0.0;
    double den0 = 1.0, den1 = 0.0, den2 = 0.0;
    bool degenerate = false;

    explicit SectionPower (const Section& s)
    {
        // One coefficient that is not finite rules out the whole section; the callers then skip
        // it.
        for (double c : s)
            degenerate = degenerate || !std::isfinite (c);

        if (degenerate)
            return;

        const double b0 = s[0], b1 = s[1], b2 = s[2], a0 = s[3], a1 = s[4], a2 = s[5];
        // At phi = 0 (DC) only num0 counts; at phi = 1 (Nyquist) the three terms add up to (b0 -
        // b1 + b2)^2. For b = 1, 1, 0 they are 4, -4 and 0: power 4 at DC and 0 at Nyquist.
        num0 = (b0 + b1 + b2) * (b0 + b1 + b2);
        num1 = -4.0 * (b0 * b1 + 4.0 * b0 * b2 + b1 * b2);
        num2 = 16.0 * b0 * b2;
        den0 = (a0 + a1 + a2) * (a0 + a1 + a2);
        den1 = -4.0 * (a0 * a1 + 4.0 * a0 * a2 + a1 * a2);
        den2 = 16.0 * a0 * a2;
    }

    // Squared magnitude ratio; a denominator of magnitude at most 1e-9 makes the section count as 1.
    double power (double phi) const noexcept
    {
        // Rounding can push a value near zero slightly below it, and the callers take a square
        // root.
        const double num = std::max (0.0, num0 + phi * (num1 + phi * num2));
        const double den = std::max (0.0, den0 + phi * (den1 + phi * den2));
        return den <= 1.0e-18 ? 1.0 : num / den;
    }
};

// One band's share of a kernel: a raised-cosine brickwall or a cascade of sections.
struct Eligible
{
    bool brickwall = false;
    double edge = 0.0;
    double width = 0.0;
    bool highCut = false;
    std::vector<SectionPower> sections;

    // The gain falls from 1 to kFloor across `width`, centred on the edge. A high cut at 1000 Hz
    // with width 20 gives 1 at 990 Hz, about 0.5 at 1000 and kFloor at 1010.
    double brickwallGain (double f) const noexcept
    {
        const double half = std::max (1.0e-6, width) / 2.0;
        // Signed distance from the edge, positive on the side being cut for both filter types.
        const double d = highCut ? f - edge : edge - f;

        if (d <= -half)
            return 1.0;

        if (d >= half)
            return kFloor;

        return (1.0 + std::cos (kPi * (d + half) / (2.0 * half))) / 2.0 * kBrickwallSpan + kFloor;
    }
};

// Far beyond any resolution at any rate; keeps a bad length from overflowing the design sizes.
constexpr int kLongestKernel = 1 << 18;

int kernelTaps (int taps)
{
    return juce::jlimit (2, kLongestKernel, taps);
}

// Size of the frequency grid, at least twice the kernel so that the response has room to decay
// before it wraps round. Shorter kernels get a finer grid: 4096 taps use 32768 points, 8192 taps
// use 16384.
int designFftSize (int taps)
{
    const int n = kernelTaps (taps);
    return juce::nextPowerOfTwo (n < 8192 ? 8 * n : 2 * n);
}

// Builds the band's entry; false when it contributes nothing (a cut at or above Nyquist, or values that are
// not numbers). `binWidth` is the design FFT's bin spacing, used by the brickwall's transition width.
bool makeEntry (const BandParameters& p, double fs, double binWidth, Eligible& entry)
{
    if (!std::isfinite (p.freq) || !std::isfinite (p.q) || !std::isfinite (p.gain))
        return false;

    const double nyquist = 0.5 * fs;
    const double fMax = std::min (0.45 * fs, 40000.0);
    double q = juce::jlimit (0.1, 18.0, static_cast<double> (p.q));
    const int slope = juce::jlimit (0, kNumSlopes - 1, p.slope);

    Section sections[EqBand::kMaxSections]{};
    int count = 0;

    if (p.type == FilterType::LowCut || p.type == FilterType::HighCut)
    {
        if (static_cast<double> (p.freq) >= nyquist)
            return false;

        // Keeps the edge just under Nyquist, at most 23976 Hz at 48 kHz. Cuts skip the 20 Hz
        // minimum applied to the other types below.
        const double edge = std::min (static_cast<double> (p.freq), 0.999 * nyquist);

        // The steepest slope is no cascade but a brickwall drawn directly on the grid.
        if (slope == kNumSlopes - 1)
        {
            entry.brickwall = true;
            entry.edge = edge;
            entry.highCut = p.type == FilterType::HighCut;
            // Higher q means a steeper edge: 8 bins wide at q = 0.1, 2 bins at q = 18.
            entry.width = (8.0 - 6.0 * (q - 0.1) / 17.9) * binWidth;
            return true;
        }

        EqBand::buildCascade (p.type, fs, static_cast<float> (edge), static_cast<float> (q), p.gain, slope,
                              sections, count);
    }
    else
    {
        const double freq = p.freq < 20.0f ? 20.0 : std::min (static_cast<double> (p.freq), fMax);

        // The bell narrows as its gain grows, in either direction: 0.55 of q at 0 dB, all of it
        // from 15 dB on. With q = 2 and 5 dB the factor is 0.7, so q becomes 1.4.
        if (p.type == FilterType::Bell && p.proportionalQ)
            q = juce::jlimit (
                0.1, 18.0,
                q * (0.55 + 0.45 * std::min (std::abs (static_cast<double> (p.gain)), 15.0) / 15.0));

        EqBand::buildCascade (p.type, fs, static_cast<float> (freq), static_cast<float> (q), p.gain, slope,
                              sections, count);
    }

    // Bounds the reads from `sections`, whatever count the cascade reported.
    count = juce::jlimit (0, EqBand::kMaxSections, count);
    entry.sections.reserve (static_cast<size_t> (count));

    for (int s = 0; s < count; ++s)
        entry.sections.emplace_back (sections[s]);

    return true;
}
} // namespace

int LinearPhaseEngine::maxTapsAtRate (double fs)
{
    return tapsAtRate (fs, 3);
}

void LinearPhaseEngine::buildKernel (const BandParameters* bands, const bool* eligible, int lane, double fs,
                                     int taps, juce::AudioBuffer<float>& out)
{
    fs = sanitisedRate (fs);
    const int n = kernelTaps (taps);
    const int m = designFftSize (n);
    const double binWidth = fs / m;
    // Any lane other than 1 is designed as mid.
    const ChannelMode laneMode = lane == 1 ? ChannelMode::Side : ChannelMode::Mid;

    std::vector<Eligible> entries;

    if (bands != nullptr && eligible != nullptr)
    {
        for (int b = 0; b < kNumBands; ++b)
        {
            // A stereo band goes into both lanes' kernels, any other only into the lane whose mode
            // it matches.
            if (!eligible[b] || (bands[b].channel != ChannelMode::Stereo && bands[b].channel != laneMode))
                continue;

            Eligible entry;

            if (makeEntry (bands[b], fs, binWidth, entry))
                entries.push_back (std::move (entry));
        }
    }

    const int half = m / 2;
    // Bands multiply as squared magnitudes, so one square root per bin at the end is enough. With
    // no entries the grid stays flat and the kernel is a centred unit impulse.
    std::vector<double> power (static_cast<size_t> (half + 1), 1.0);

    if (!entries.empty())
    {
        std::vector<double> phi (power.size());

        for (int k = 0; k <= half; ++k)
        {
            // sin^2(w/2) with w = 2 pi k / m, worked out once and shared by all sections.
            const double s = std::sin (kPi * k / m);
            phi[static_cast<size_t> (k)] = s * s;
        }

        for (const auto& entry : entries)
        {
            if (entry.brickwall)
            {
                for (int k = 0; k <= half; ++k)
                {
                    const double g = entry.brickwallGain (k * binWidth);
                    power[static_cast<size_t> (k)] *= g * g;
                }
                continue;
            }

            for (const auto& section : entry.sections)
                if (!section.degenerate)
                    for (size_t k = 0; k < power.size(); ++k)
                        power[k] *= section.power (phi[k]);
        }
    }

    // Zero phase: real bins, imaginary parts 0.
    RealFft fft (juce::roundToInt (std::log2 (m)));
    float* data = fft.data();
    // m / 2 + 1 bins as real and imaginary pairs take m + 2 floats.
    std::fill (data, data + m + 2, 0.0f);

    for (int k = 0; k <= half; ++k)
    {
        const double magnitude = std::sqrt (power[static_cast<size_t> (k)]);
        // The floor applies to the product of all bands: two overlapping brickwalls reach -180 dB
        // together and are lifted back to -90 dB.
        data[2 * k] = static_cast<float> (std::isfinite (magnitude) ? std::max (magnitude, kFloor) : 1.0);
    }

    fft.inverse();

    out.setSize (1, n, false, false, true);
    auto* dest = out.getWritePointer (0);

    for (int k = 0; k < n; ++k)
    {
        // The inverse transform centres the response on index 0 with its first half wrapped to the
        // end. This moves the centre to n / 2: for n = 4096 and m = 32768, k = 0 reads 30720 and k
        // = 2048 reads 0.
        const int source = ((k - n / 2) % m + m) % m;
        // Dividing by n rather than n - 1 puts the window's peak of exactly 1 on the centre sample
        // n / 2, so a flat design keeps unit gain.
        const double w = 2.0 * kPi * k / n;
        const double window =
            0.35875 - 0.48829 * std::cos (w) + 0.14128 * std::cos (2.0 * w) - 0.01168 * std::cos (3.0 * w);
        dest[k] = static_cast<float> (static_cast<double> (data[source]) * window);
    }
}

double LinearPhaseEngine::firBandMagnitude (const BandParameters& band, double freqHz, double fs, int taps)
{
    double magnitude = 1.0;
    firBandMagnitudes (band, &freqHz, &magnitude, 1, fs, taps);
    return magnitude;
}

void LinearPhaseEngine::firBandMagnitudes (const BandParameters& band, const double* freqHz, double* out,
                                           int count, double fs, int taps)
{
    fs = sanitisedRate (fs);
    Eligible entry;
    // Needs the same grid size as buildKernel, because a brickwall's width is measured in bins.
    const bool designed = makeEntry (band, fs, fs / designFftSize (taps), entry);

    for (int i = 0; i < count; ++i)
    {
        // Stays at 1 for a band that contributes nothing and for a frequency that is not finite.
        out[i] = 1.0;
        if (!designed || !std::isfinite (freqHz[i]))
            continue;

        if (entry.brickwall)
        {
            out[i] = entry.brickwallGain (freqHz[i]);
            continue;
        }

        // Higher frequencies repeat the value at this limit, 22560 Hz at 48 kHz.
        const double f = std::min (freqHz[i], 0.47 * fs);
        const double s = std::sin (kPi * f / fs);
        double power = 1.0;

        for (const auto& section : entry.sections)
            if (!section.degenerate)
                power *= section.power (s * s);

        out[i] = std::sqrt (power);
    }
}

void LinearPhaseEngine::partitionKernel (const juce::AudioBuffer<float>& kernel, std::vector<float>& spectra)
{
    if (static_cast<int> (spectra.size()) != spectrumFloats)
        spectra.resize (static_cast<size_t> (spectrumFloats));

    std::fill (spectra.begin(), spectra.end(), 0.0f);

    // An empty kernel leaves the spectra at zero, which convolves to silence.
    if (kernel.getNumChannels() < 1 || kernel.getNumSamples() < 1)
        return;

    const int length = kernel.getNumSamples();
    const int a = std::min (length, maxTaps);
    // Centres a short kernel: 2048 taps in a frame of 8192 start at 3072, so their middle lands on
    // 4096.
    const int offset = std::max (0, (maxTaps - a) / 2);
    // A kernel longer than the frame keeps its middle, so its centre still lands at maxTaps / 2.
    const int sourceStart = (length - a) / 2;
    const float* source = kernel.getReadPointer (0);
    float* work = partitionFft.data();

    for (int i = 0; i < partitions; ++i)
    {
        // Clears the previous partition's transform and leaves the upper 512 samples at zero, the
        // padding overlap-save needs.
        std::fill (work, work + kFftSize, 0.0f);
        const int frameStart = i * kPartitionSize;
        // The part of the kernel inside this partition. With 2048 taps at offset 3072 only
        // partitions 6 to 9 get samples; elsewhere `from` is not below `to` and the spectrum stays
        // zero.
        const int from = std::max (frameStart, offset);
        const int to = std::min (frameStart + kPartitionSize, offset + a);

        for (int pos = from; pos < to; ++pos)
            work[pos - frameStart] = source[sourceStart + pos - offset];

        partitionFft.forward();

        // Splits the transform's pairs into separate real and imaginary runs; the padding between
        // them keeps its zeros from the fill above.
        float* re = spectra.data() + i * kPartitionFloats;
        float* im = re + kImagOffset;

        for (int k = 0; k < kBins; ++k)
        {
            re[k] = work[2 * k];
            im[k] = work[2 * k + 1];
        }
    }
}

// One extent has to cover both lanes, so the longer kernel decides: 2048 and 4096 taps give 4096.
int LinearPhaseEngine::kernelExtent (const juce::AudioBuffer<float>& mid,
                                     const juce::AudioBuffer<float>& side) const
{
    return std::min (maxTaps, std::max (kernelLength (mid), kernelLength (side)));
}

} // namespace vellumbrix
