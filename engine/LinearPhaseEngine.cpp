#include "engine/LinearPhaseEngine.h"

#include "engine/CpuDispatch.h"
#include "engine/EqBand.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace vellumbrix
{

namespace
{

constexpr double kFloor = 3.1622776601683795e-05; // -90 dB
constexpr double kBrickwallSpan = 0.9999683772233983;
constexpr double kPi = juce::MathConstants<double>::pi;

constexpr int slotValue (LinearPhaseEngine::SlotState s)
{
    return static_cast<int> (s);
}

// |H(e^jw)|^2 of one section as a polynomial in phi = sin^2(w/2). This form keeps its precision at low
// frequencies and high rates, where expanding in cos(w) cancels away most of the digits.
struct SectionPower
{
    double num0 = 1.0, num1 = 0.0, num2 = 0.0;
    double den0 = 1.0, den1 = 0.0, den2 = 0.0;
    bool degenerate = false;

    explicit SectionPower (const Section& s)
    {
        for (double c : s)
            degenerate = degenerate || !std::isfinite (c);

        if (degenerate)
            return;

        const double b0 = s[0], b1 = s[1], b2 = s[2], a0 = s[3], a1 = s[4], a2 = s[5];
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

    double brickwallGain (double f) const noexcept
    {
        const double half = std::max (1.0e-6, width) / 2.0;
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

int designFftSize (int taps)
{
    const int n = kernelTaps (taps);
    return juce::nextPowerOfTwo (n < 8192 ? 8 * n : 2 * n);
}

double sanitisedRate (double sampleRate)
{
    return std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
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

        const double edge = std::min (static_cast<double> (p.freq), 0.999 * nyquist);

        if (slope == kNumSlopes - 1)
        {
            entry.brickwall = true;
            entry.edge = edge;
            entry.highCut = p.type == FilterType::HighCut;
            entry.width = (8.0 - 6.0 * (q - 0.1) / 17.9) * binWidth;
            return true;
        }

        EqBand::buildCascade (p.type, fs, static_cast<float> (edge), static_cast<float> (q), p.gain, slope,
                              sections, count);
    }
    else
    {
        const double freq = p.freq < 20.0f ? 20.0 : std::min (static_cast<double> (p.freq), fMax);

        if (p.type == FilterType::Bell && p.proportionalQ)
            q = juce::jlimit (
                0.1, 18.0,
                q * (0.55 + 0.45 * std::min (std::abs (static_cast<double> (p.gain)), 15.0) / 15.0));

        EqBand::buildCascade (p.type, fs, static_cast<float> (freq), static_cast<float> (q), p.gain, slope,
                              sections, count);
    }

    count = juce::jlimit (0, EqBand::kMaxSections, count);
    entry.sections.reserve (static_cast<size_t> (count));

    for (int s = 0; s < count; ++s)
        entry.sections.emplace_back (sections[s]);

    return true;
}

// acc[l] += x[l][p] * h[p] for each of kLanes lanes, over the partitions p = 0 ... count - 1 in that order,
// in split complex layout (padding included: it is zero in every operand, and stays zero). A run of bins
// stays in registers across all the partitions, so each sum is loaded and stored once, not once per
// partition, and lanes that share a kernel read it once; each bin still adds its products in the same
// order as a plain loop over the partitions would.
constexpr int kImag = LinearPhaseEngine::kImagOffset;
constexpr int kStride = LinearPhaseEngine::kPartitionFloats;

// Eight floats at any address: the type carries an alignment of 4. Returned by reference, so no vector
// crosses a function boundary.
using Float8 = float __attribute__ ((vector_size (32), aligned (4)));

inline const Float8& vec (const float* p) noexcept
{
    return *reinterpret_cast<const Float8*> (p);
}

inline Float8& vec (float* p) noexcept
{
    return *reinterpret_cast<Float8*> (p);
}

template <int kLanes>
inline void multiplyAddLanes (float* const* acc, const float* const* const* x, const float* h,
                              int count) noexcept
{
    // Two vectors per lane and part: as many registers as the loads leave free.
    constexpr int kVectors = 2 / kLanes;
    static_assert (kImag % (8 * kVectors) == 0 && kImag >= LinearPhaseEngine::kBins);

    for (int k = 0; k < kImag; k += 8 * kVectors)
    {
        Float8 re[kLanes][kVectors], im[kLanes][kVectors];

        for (int l = 0; l < kLanes; ++l)
            for (int v = 0; v < kVectors; ++v)
            {
                re[l][v] = vec (acc[l] + k + 8 * v);
                im[l][v] = vec (acc[l] + kImag + k + 8 * v);
            }

        for (int p = 0; p < count; ++p)
        {
            const float* hr = h + p * kStride + k;
            const float* hi = hr + kImag;

            for (int l = 0; l < kLanes; ++l)
            {
                const float* xr = x[l][p] + k;
                const float* xi = xr + kImag;

                for (int v = 0; v < kVectors; ++v)
                {
                    const int o = 8 * v;
                    re[l][v] += vec (xr + o) * vec (hr + o) - vec (xi + o) * vec (hi + o);
                    im[l][v] += vec (xr + o) * vec (hi + o) + vec (xi + o) * vec (hr + o);
                }
            }
        }

        for (int l = 0; l < kLanes; ++l)
            for (int v = 0; v < kVectors; ++v)
            {
                vec (acc[l] + k + 8 * v) = re[l][v];
                vec (acc[l] + kImag + k + 8 * v) = im[l][v];
            }
    }
}

VELLUMBRIX_CLONES
void multiplyAdd (float* acc, const float* const* x, const float* h, int count) noexcept
{
    multiplyAddLanes<1> (&acc, &x, h, count);
}

VELLUMBRIX_CLONES
void multiplyAddBoth (float* const* acc, const float* const* const* x, const float* h, int count) noexcept
{
    multiplyAddLanes<2> (acc, x, h, count);
}

bool sameSpectra (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

int kernelLength (const juce::AudioBuffer<float>& kernel)
{
    return kernel.getNumChannels() > 0 ? kernel.getNumSamples() : 0;
}

inline float cleanSample (float v) noexcept
{
    // Also false for NaN and infinities.
    return std::abs (v) <= 10.0f ? v : 0.0f;
}

} // namespace

//==============================================================================
LinearPhaseEngine::LinearPhaseEngine()
{
    prepare (48000.0);
}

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
    const ChannelMode laneMode = lane == 1 ? ChannelMode::Side : ChannelMode::Mid;

    std::vector<Eligible> entries;

    if (bands != nullptr && eligible != nullptr)
    {
        for (int b = 0; b < kNumBands; ++b)
        {
            if (!eligible[b] || (bands[b].channel != ChannelMode::Stereo && bands[b].channel != laneMode))
                continue;

            Eligible entry;

            if (makeEntry (bands[b], fs, binWidth, entry))
                entries.push_back (std::move (entry));
        }
    }

    const int half = m / 2;
    std::vector<double> power (static_cast<size_t> (half + 1), 1.0);

    if (!entries.empty())
    {
        std::vector<double> phi (power.size());

        for (int k = 0; k <= half; ++k)
        {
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
    std::fill (data, data + m + 2, 0.0f);

    for (int k = 0; k <= half; ++k)
    {
        const double magnitude = std::sqrt (power[static_cast<size_t> (k)]);
        data[2 * k] = static_cast<float> (std::isfinite (magnitude) ? std::max (magnitude, kFloor) : 1.0);
    }

    fft.inverse();

    out.setSize (1, n, false, false, true);
    auto* dest = out.getWritePointer (0);

    for (int k = 0; k < n; ++k)
    {
        const int source = ((k - n / 2) % m + m) % m;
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
    const bool designed = makeEntry (band, fs, fs / designFftSize (taps), entry);

    for (int i = 0; i < count; ++i)
    {
        out[i] = 1.0;
        if (!designed || !std::isfinite (freqHz[i]))
            continue;

        if (entry.brickwall)
        {
            out[i] = entry.brickwallGain (freqHz[i]);
            continue;
        }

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

    if (kernel.getNumChannels() < 1 || kernel.getNumSamples() < 1)
        return;

    const int length = kernel.getNumSamples();
    const int a = std::min (length, maxTaps);
    const int offset = std::max (0, (maxTaps - a) / 2);
    // A kernel longer than the frame keeps its middle, so its centre still lands at maxTaps / 2.
    const int sourceStart = (length - a) / 2;
    const float* source = kernel.getReadPointer (0);
    float* work = partitionFft.data();

    for (int i = 0; i < partitions; ++i)
    {
        std::fill (work, work + kFftSize, 0.0f);
        const int frameStart = i * kPartitionSize;
        const int from = std::max (frameStart, offset);
        const int to = std::min (frameStart + kPartitionSize, offset + a);

        for (int pos = from; pos < to; ++pos)
            work[pos - frameStart] = source[sourceStart + pos - offset];

        partitionFft.forward();

        float* re = spectra.data() + i * kPartitionFloats;
        float* im = re + kImagOffset;

        for (int k = 0; k < kBins; ++k)
        {
            re[k] = work[2 * k];
            im[k] = work[2 * k + 1];
        }
    }
}

int LinearPhaseEngine::kernelExtent (const juce::AudioBuffer<float>& mid,
                                     const juce::AudioBuffer<float>& side) const
{
    return std::min (maxTaps, std::max (kernelLength (mid), kernelLength (side)));
}

//==============================================================================
void LinearPhaseEngine::prepare (double fs)
{
    sampleRate = sanitisedRate (fs);
    maxTaps = maxTapsAtRate (sampleRate);
    partitions = (maxTaps + kPartitionSize) / kPartitionSize;
    spectrumFloats = partitions * kPartitionFloats;
    xfadeSamples = std::max (1, static_cast<int> (std::round (0.025 * sampleRate)));

    for (auto& lane : lanes)
    {
        lane.output.assign (kPartitionSize, 0.0f);
        lane.incoming.assign (kPartitionSize, 0.0f);
        lane.history.assign (static_cast<size_t> (spectrumFloats), 0.0f);
        lane.accumulator.assign (kPartitionFloats, 0.0f);
        lane.targetAccumulator.assign (kPartitionFloats, 0.0f);
        lane.ordered.assign (static_cast<size_t> (partitions), nullptr);
        lane.tail.assign (kPartitionFloats, 0.0f);
        lane.targetTail.assign (kPartitionFloats, 0.0f);
        lane.recent.assign (static_cast<size_t> (heldRingSlots() * kPartitionSize), 0.0f);
        lane.historyIndex = -1;
    }

    for (auto& spectra : activeSpectra)
        spectra.assign (static_cast<size_t> (spectrumFloats), 0.0f);

    for (auto& target : targets)
    {
        target.midSpectra.assign (static_cast<size_t> (spectrumFloats), 0.0f);
        target.sideSpectra.assign (static_cast<size_t> (spectrumFloats), 0.0f);
        target.eligible.fill (false);
        target.state.store (slotValue (SlotState::Free), std::memory_order_release);
        target.stamp.store (0, std::memory_order_relaxed);
        target.taps = 0;
        target.extent = 0;
        target.sharedLanes = false;
    }

    juce::AudioBuffer<float> impulse (1, maxTaps);
    impulse.clear();
    impulse.setSample (0, maxTaps / 2, 1.0f);
    currentTarget = -1;
    installKernel (impulse, impulse, nullptr, maxTaps, 0);

    reset();
}

void LinearPhaseEngine::reset()
{
    std::fill (laneFft.firstSignal(), laneFft.firstSignal() + kFftSize, 0.0f);
    std::fill (laneFft.secondSignal(), laneFft.secondSignal() + kFftSize, 0.0f);

    for (auto& lane : lanes)
    {
        std::fill (lane.output.begin(), lane.output.end(), 0.0f);
        std::fill (lane.history.begin(), lane.history.end(), 0.0f);
        lane.historyIndex = -1;
    }

    inputPos = 0;
    outputPos = 0;
    primed = false;
    renderFromHistory = false;
    deferredBlocks = -1;
    xfadeProgress = 0.0f;
    tailsValid = false;
    targetTailValid = false;

    if (currentTarget >= 0)
        freeSlot (currentTarget);

    currentTarget = -1;

    for (auto& target : targets)
    {
        int expected = slotValue (SlotState::Ready);
        target.state.compare_exchange_strong (expected, slotValue (SlotState::Free),
                                              std::memory_order_acq_rel);
    }

    rendered.fill (false);
    heard.fill (false);
}

// Identical kernels give identical spectra: the side lane then takes a copy instead of its own transforms.
bool LinearPhaseEngine::partitionKernels (const juce::AudioBuffer<float>& mid,
                                          const juce::AudioBuffer<float>& side,
                                          std::vector<float>& midSpectra, std::vector<float>& sideSpectra)
{
    partitionKernel (mid, midSpectra);
    const int length = kernelLength (mid);
    const auto bytes = sizeof (float) * static_cast<size_t> (length);
    if (length == kernelLength (side) &&
        (length == 0 || std::memcmp (mid.getReadPointer (0), side.getReadPointer (0), bytes) == 0))
    {
        sideSpectra = midSpectra;
        return true;
    }
    partitionKernel (side, sideSpectra);
    return sameSpectra (midSpectra, sideSpectra);
}

void LinearPhaseEngine::installKernel (const juce::AudioBuffer<float>& mid,
                                       const juce::AudioBuffer<float>& side, const bool* eligible, int taps,
                                       std::uint64_t stamp)
{
    activeShared = partitionKernels (mid, side, activeSpectra[0], activeSpectra[1]);
    activeTaps = juce::jlimit (0, partitions * kPartitionSize, taps);
    activeExtent = kernelExtent (mid, side);
    activeStamp = stamp;
    tailsValid = false;

    for (int b = 0; b < kNumBands; ++b)
        activeEligibleFlags[static_cast<size_t> (b)] = eligible != nullptr && eligible[b];

    xfadeProgress = 0.0f;

    if (currentTarget >= 0)
        freeSlot (currentTarget);

    currentTarget = -1;
}

//==============================================================================
int LinearPhaseEngine::claimSlot()
{
    // The audio thread holds a Ready slot only for a few instructions while it inspects it, so a failed
    // exchange is worth retrying before the kernel is given up.
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        for (int s = 0; s < kNumTargets; ++s)
        {
            int expected = slotValue (SlotState::Free);

            if (targets[static_cast<size_t> (s)].state.compare_exchange_strong (
                    expected, slotValue (SlotState::Writing), std::memory_order_acquire))
                return s;
        }

        int oldest = -1;
        std::uint64_t oldestStamp = 0;

        for (int s = 0; s < kNumTargets; ++s)
        {
            const auto& target = targets[static_cast<size_t> (s)];

            if (target.state.load (std::memory_order_acquire) != slotValue (SlotState::Ready))
                continue;

            const auto stamp = target.stamp.load (std::memory_order_relaxed);

            if (oldest < 0 || stamp < oldestStamp)
            {
                oldest = s;
                oldestStamp = stamp;
            }
        }

        if (oldest >= 0)
        {
            int expected = slotValue (SlotState::Ready);

            if (targets[static_cast<size_t> (oldest)].state.compare_exchange_strong (
                    expected, slotValue (SlotState::Writing), std::memory_order_acquire))
                return oldest;
        }

        std::this_thread::yield();
    }

    return -1;
}

std::uint64_t LinearPhaseEngine::publishSlot (int slot, const juce::AudioBuffer<float>& mid,
                                              const juce::AudioBuffer<float>& side, const bool* eligible,
                                              int taps, std::uint64_t stamp)
{
    if (slot < 0 || slot >= kNumTargets)
        return 0;

    auto& target = targets[static_cast<size_t> (slot)];
    jassert (target.state.load() == slotValue (SlotState::Writing));

    target.sharedLanes = partitionKernels (mid, side, target.midSpectra, target.sideSpectra);
    target.taps = juce::jlimit (0, partitions * kPartitionSize, taps);
    target.extent = kernelExtent (mid, side);

    for (int b = 0; b < kNumBands; ++b)
        target.eligible[static_cast<size_t> (b)] = eligible != nullptr && eligible[b];

    const auto carried = stamp != 0 ? stamp : stampCounter.fetch_add (1, std::memory_order_relaxed) + 1;
    target.stamp.store (carried, std::memory_order_relaxed);
    target.state.store (slotValue (SlotState::Ready), std::memory_order_release);
    return carried;
}

void LinearPhaseEngine::abandonSlot (int slot)
{
    if (slot >= 0 && slot < kNumTargets)
        targets[static_cast<size_t> (slot)].state.store (slotValue (SlotState::Free),
                                                         std::memory_order_release);
}

void LinearPhaseEngine::requestDiscard (std::uint64_t latest)
{
    latestStamp.store (latest, std::memory_order_release);
    discardRequested.store (true, std::memory_order_release);
}

//==============================================================================
void LinearPhaseEngine::freeSlot (int slot)
{
    targets[static_cast<size_t> (slot)].state.store (slotValue (SlotState::Free), std::memory_order_release);
}

void LinearPhaseEngine::freeReadyBelow (std::uint64_t limit, int except)
{
    for (int s = 0; s < kNumTargets; ++s)
    {
        if (s == except)
            continue;

        auto& target = targets[static_cast<size_t> (s)];
        int expected = slotValue (SlotState::Ready);

        // Hold the slot while its stamp is read: the worker cannot take it back and republish it between
        // the test and the release, so a fresh kernel is never freed for an old stamp.
        if (!target.state.compare_exchange_strong (expected, slotValue (SlotState::Acquired),
                                                   std::memory_order_acquire))
            continue;

        const bool obsolete = target.stamp.load (std::memory_order_relaxed) < limit;
        target.state.store (slotValue (obsolete ? SlotState::Free : SlotState::Ready),
                            std::memory_order_release);
    }
}

void LinearPhaseEngine::freezeCrossfade()
{
    auto& target = targets[static_cast<size_t> (currentTarget)];
    const float p = xfadeProgress;

    for (int lane = 0; lane < kNumLanes; ++lane)
    {
        float* active = activeSpectra[static_cast<size_t> (lane)].data();
        const float* incoming = (lane == 0 ? target.midSpectra : target.sideSpectra).data();

        for (int i = 0; i < spectrumFloats; ++i)
            active[i] = active[i] * (1.0f - p) + incoming[i] * p;
    }

    // The sums made so far during this block are linear in the kernels, so they freeze the same way.
    if (tailsValid && targetTailValid)
    {
        for (int l = 0; l < (tailsStereo ? kNumLanes : 1); ++l)
        {
            float* tail = lanes[static_cast<size_t> (l)].tail.data();
            const float* targetTail = lanes[static_cast<size_t> (l)].targetTail.data();

            for (int i = 0; i < kPartitionFloats; ++i)
                tail[i] = tail[i] * (1.0f - p) + targetTail[i] * p;
        }
    }
    else
    {
        tailsValid = false;
    }

    targetTailValid = false;

    // The frozen mix carries both kernels' bands and spans the longer of the two; its lanes share a kernel
    // when both mixed ones did.
    activeShared = activeShared && target.sharedLanes;
    activeTaps = std::max (activeTaps, target.taps);
    activeExtent = std::max (activeExtent, target.extent);
    activeStamp = target.stamp.load (std::memory_order_relaxed);

    for (int b = 0; b < kNumBands; ++b)
        activeEligibleFlags[static_cast<size_t> (b)] =
            activeEligibleFlags[static_cast<size_t> (b)] || target.eligible[static_cast<size_t> (b)];

    freeSlot (currentTarget);
    currentTarget = -1;
    xfadeProgress = 0.0f;
}

void LinearPhaseEngine::completeCrossfade()
{
    auto& target = targets[static_cast<size_t> (currentTarget)];

    // Exchanging keeps the audio thread free of copies; the slot's old contents are overwritten by the
    // worker's next publication.
    activeSpectra[0].swap (target.midSpectra);
    activeSpectra[1].swap (target.sideSpectra);
    activeShared = target.sharedLanes;
    activeTaps = target.taps;
    activeExtent = target.extent;
    activeEligibleFlags = target.eligible;
    activeStamp = target.stamp.load (std::memory_order_relaxed);

    freeSlot (currentTarget);
    currentTarget = -1;
    xfadeProgress = 0.0f;
}

void LinearPhaseEngine::discardObsoleteTargets()
{
    if (!discardRequested.exchange (false, std::memory_order_acq_rel))
        return;

    const auto latest = latestStamp.load (std::memory_order_acquire);

    if (currentTarget >= 0 &&
        targets[static_cast<size_t> (currentTarget)].stamp.load (std::memory_order_relaxed) < latest)
        freezeCrossfade();

    freeReadyBelow (latest, currentTarget);
}

bool LinearPhaseEngine::acquireLatestTarget()
{
    int best = -1;
    std::uint64_t bestStamp = 0;

    for (int s = 0; s < kNumTargets; ++s)
    {
        const auto& target = targets[static_cast<size_t> (s)];

        if (target.state.load (std::memory_order_acquire) != slotValue (SlotState::Ready))
            continue;

        const auto stamp = target.stamp.load (std::memory_order_relaxed);

        if (best < 0 || stamp >= bestStamp)
        {
            best = s;
            bestStamp = stamp;
        }
    }

    if (best < 0)
        return false;

    int expected = slotValue (SlotState::Ready);

    if (!targets[static_cast<size_t> (best)].state.compare_exchange_strong (
            expected, slotValue (SlotState::Acquired), std::memory_order_acquire))
        return false;

    // The slot is ours now; if the worker republished it since the scan, it carries a newer kernel.
    bestStamp = targets[static_cast<size_t> (best)].stamp.load (std::memory_order_relaxed);

    if (currentTarget >= 0)
        freezeCrossfade();

    currentTarget = best;
    xfadeProgress = 0.0f;
    targetTailValid = false; // summed in full at its first render
    freeReadyBelow (bestStamp, best);
    return true;
}

bool LinearPhaseEngine::adoptLatestTarget()
{
    discardObsoleteTargets();

    if (!acquireLatestTarget())
        return false;

    // Installed at once: the acquired kernel takes the active place as a completed crossfade would.
    completeCrossfade();
    tailsValid = false;
    return true;
}

//==============================================================================
void LinearPhaseEngine::stageInput (const float* left, const float* right, int count) noexcept
{
    stageInto (laneFft.firstSignal() + kPartitionSize + inputPos,
               laneFft.secondSignal() + kPartitionSize + inputPos, left, right, count);
}

void LinearPhaseEngine::stageInto (float* mid, float* side, const float* left, const float* right,
                                   int count) noexcept
{
    if (right == nullptr)
    {
        std::copy (left, left + count, mid);
        return;
    }

    for (int k = 0; k < count; ++k)
    {
        mid[k] = 0.5f * (left[k] + right[k]);
        side[k] = 0.5f * (left[k] - right[k]);
    }
}

void LinearPhaseEngine::shiftStagedInput() noexcept
{
    for (float* signal : {laneFft.firstSignal(), laneFft.secondSignal()})
        std::copy (signal + kPartitionSize, signal + kFftSize, signal);
}

void LinearPhaseEngine::pushInputSpectra (bool stereo)
{
    float* entries[kNumLanes] = {nullptr, nullptr};

    for (int l = 0; l < (stereo ? kNumLanes : 1); ++l)
    {
        auto& lane = lanes[static_cast<size_t> (l)];
        lane.historyIndex = (lane.historyIndex + 1) % partitions;
        entries[l] = lane.history.data() + lane.historyIndex * kPartitionFloats;
        orderHistory (lane);
    }

    laneFft.forward (entries[0], entries[1]);
}

float* LinearPhaseEngine::heldBlock (int lane, int slot) noexcept
{
    return lanes[static_cast<size_t> (lane)].recent.data() + static_cast<size_t> (slot * kPartitionSize);
}

int LinearPhaseEngine::unfinishedSlot() const noexcept
{
    return (recentNewest + 1) % heldRingSlots();
}

void LinearPhaseEngine::beginDeferring (bool stereo)
{
    if (deferredBlocks >= 0 && deferredStereo != stereo)
        catchUpHistory (kAllHeldBlocks);
    if (deferredBlocks >= 0)
        return;

    // The staged signals hold the block before the first one held (the first spectrum overlaps it)
    // and the unfinished block so far: both move to the ring, which takes the input from here on.
    recentNewest = 0;
    deferredBlocks = 0;
    deferredStereo = stereo;
    const float* const signals[kNumLanes] = {laneFft.firstSignal(), laneFft.secondSignal()};
    for (int l = 0; l < (stereo ? kNumLanes : 1); ++l)
    {
        std::copy (signals[l], signals[l] + kPartitionSize, heldBlock (l, recentNewest));
        std::copy (signals[l] + kPartitionSize, signals[l] + kPartitionSize + inputPos,
                   heldBlock (l, unfinishedSlot()));
    }
}

void LinearPhaseEngine::catchUpHistory (int maxBlocks)
{
    if (deferredBlocks < 0)
        return;

    const int lanesUsed = deferredStereo ? kNumLanes : 1;
    const int ring = heldRingSlots();
    float* const signals[kNumLanes] = {laneFft.firstSignal(), laneFft.secondSignal()};

    // Oldest first: the same transforms, in the same order, as if each block had been transformed as it
    // came. The staged signals serve as the transforms' input meanwhile.
    const int count = std::min (maxBlocks, deferredBlocks);
    for (int done = 0; done < count; ++done)
    {
        const int age = deferredBlocks - 1 - done;
        const int current = ((recentNewest - age) % ring + ring) % ring;
        const int previous = (current + ring - 1) % ring;
        for (int l = 0; l < lanesUsed; ++l)
        {
            std::copy (heldBlock (l, previous), heldBlock (l, previous) + kPartitionSize, signals[l]);
            std::copy (heldBlock (l, current), heldBlock (l, current) + kPartitionSize, signals[l] + kPartitionSize);
        }
        pushInputSpectra (deferredStereo);
    }
    deferredBlocks -= count;

    // Caught up: the staged signals take back the newest block and the unfinished one, and blocks from
    // here on are transformed as they come, until the next feed holds them again.
    if (deferredBlocks == 0 && maxBlocks == kAllHeldBlocks)
    {
        for (int l = 0; l < lanesUsed; ++l)
        {
            std::copy (heldBlock (l, recentNewest), heldBlock (l, recentNewest) + kPartitionSize, signals[l]);
            std::copy (heldBlock (l, unfinishedSlot()), heldBlock (l, unfinishedSlot()) + inputPos,
                       signals[l] + kPartitionSize);
        }
        deferredBlocks = -1;
    }
}

void LinearPhaseEngine::orderHistory (Lane& lane)
{
    int entry = lane.historyIndex;

    for (int i = 0; i < partitions; ++i)
    {
        lane.ordered[static_cast<size_t> (i)] = lane.history.data() + entry * kPartitionFloats;
        entry = entry > 0 ? entry - 1 : partitions - 1;
    }
}

void LinearPhaseEngine::partitionRange (int extent, int& first, int& last) const noexcept
{
    // Only the partitions a centred kernel of `extent` samples covers can be non-zero: a short kernel in
    // the long frame costs a few partitions, not all of them.
    const int a = juce::jlimit (0, maxTaps, extent);
    const int offset = (maxTaps - a) / 2;
    first = offset / kPartitionSize;
    last = a > 0 ? (offset + a - 1) / kPartitionSize : first - 1;
}

void LinearPhaseEngine::addPartitions (int lane, int laneCount, float* const* acc,
                                       const float* const* kernels, bool shared, int from, int to,
                                       int age) const noexcept
{
    if (to < from || laneCount < 1)
        return;

    const int count = to - from + 1;
    const float* const* x[kNumLanes] = {};

    for (int l = 0; l < laneCount; ++l)
        x[l] = lanes[static_cast<size_t> (lane + l)].ordered.data() + from + age;

    if (shared && laneCount == kNumLanes)
    {
        multiplyAddBoth (acc, x, kernels[0] + from * kPartitionFloats, count);
        return;
    }

    for (int l = 0; l < laneCount; ++l)
        multiplyAdd (acc[l], x[l], kernels[lane + l] + from * kPartitionFloats, count);
}

void LinearPhaseEngine::sumLanes (int count, const float* const* kernels, bool shared, int extent,
                                  float* const* tails, float** sums) const noexcept
{
    int first = 0, last = -1;
    partitionRange (extent, first, last);

    // A lane with a tail has partitions 1 ... last summed during the block: only the newest input
    // spectrum is left. The others sum in full.
    int from[kNumLanes] = {}, to[kNumLanes] = {};

    for (int l = 0; l < count; ++l)
    {
        if (tails[l] != nullptr)
        {
            sums[l] = tails[l];
            from[l] = 0;
            to[l] = first == 0 ? std::min (0, last) : -1;
        }
        else
        {
            std::fill (sums[l], sums[l] + kPartitionFloats, 0.0f);
            from[l] = first;
            to[l] = last;
        }
    }

    if (count == kNumLanes && from[0] == from[1] && to[0] == to[1])
    {
        addPartitions (0, kNumLanes, sums, kernels, shared, from[0], to[0], 0);
        return;
    }

    for (int l = 0; l < count; ++l)
        addPartitions (l, 1, sums + l, kernels, false, from[l], to[l], 0);
}

void LinearPhaseEngine::restartTails (bool stereo)
{
    // Only the tails the coming block adds to.
    for (int l = 0; l < (stereo ? kNumLanes : 1); ++l)
    {
        auto& lane = lanes[static_cast<size_t> (l)];
        std::fill (lane.tail.begin(), lane.tail.end(), 0.0f);

        if (currentTarget >= 0)
            std::fill (lane.targetTail.begin(), lane.targetTail.end(), 0.0f);
    }

    int first = 0, last = -1;
    partitionRange (activeExtent, first, last);
    tailEnd = last + 1;

    if (currentTarget >= 0)
    {
        partitionRange (targets[static_cast<size_t> (currentTarget)].extent, first, last);
        tailEnd = std::max (tailEnd, last + 1);
    }

    tailNext = 1;
    tailsValid = true;
    targetTailValid = currentTarget >= 0;
    tailsStereo = stereo;
}

void LinearPhaseEngine::advanceTails (int upTo, int atLeast)
{
    upTo = std::min (upTo, tailEnd);

    if (!tailsValid || tailNext >= upTo || (upTo - tailNext < atLeast && upTo < tailEnd))
        return;

    int activeFirst = 0, activeLast = -1, targetFirst = 0, targetLast = -1;
    partitionRange (activeExtent, activeFirst, activeLast);
    const bool withTarget = currentTarget >= 0 && targetTailValid;

    if (withTarget)
        partitionRange (targets[static_cast<size_t> (currentTarget)].extent, targetFirst, targetLast);

    const int count = lanesWithHistory (tailsStereo);

    float* tails[kNumLanes] = {lanes[0].tail.data(), lanes[1].tail.data()};
    const float* actives[kNumLanes] = {activeSpectra[0].data(), activeSpectra[1].data()};

    // Partition i of the next render meets the spectrum that is i - 1 blocks old now.
    addPartitions (0, count, tails, actives, activeShared, std::max (tailNext, activeFirst),
                   std::min (upTo - 1, activeLast), -1);

    if (withTarget)
    {
        const auto& slot = targets[static_cast<size_t> (currentTarget)];
        float* targetTails[kNumLanes] = {lanes[0].targetTail.data(), lanes[1].targetTail.data()};
        const float* kernels[kNumLanes] = {slot.midSpectra.data(), slot.sideSpectra.data()};
        addPartitions (0, count, targetTails, kernels, slot.sharedLanes, std::max (tailNext, targetFirst),
                       std::min (upTo - 1, targetLast), -1);
    }

    tailNext = upTo;
}

void LinearPhaseEngine::renderLanes (bool stereo, float progress, float step)
{
    const int count = stereo ? kNumLanes : 1;
    auto& mid = lanes[0];
    auto& side = lanes[1];
    const bool laneTails[kNumLanes] = {tailsValid, tailsValid && tailsStereo};

    pushInputSpectra (stereo);

    float* sums[kNumLanes] = {};
    float* tails[kNumLanes] = {};

    for (int l = 0; l < count; ++l)
    {
        auto& lane = lanes[static_cast<size_t> (l)];
        tails[l] = laneTails[l] ? lane.tail.data() : nullptr;
        sums[l] = lane.accumulator.data();
    }

    const float* actives[kNumLanes] = {activeSpectra[0].data(), activeSpectra[1].data()};
    sumLanes (count, actives, activeShared, activeExtent, tails, sums);
    laneFft.inverse (sums[0], sums[1], kPartitionSize, mid.output.data(),
                     stereo ? side.output.data() : nullptr);

    if (currentTarget < 0)
        return;

    const auto& target = targets[static_cast<size_t> (currentTarget)];

    for (int l = 0; l < count; ++l)
    {
        auto& lane = lanes[static_cast<size_t> (l)];
        tails[l] = laneTails[l] && targetTailValid ? lane.targetTail.data() : nullptr;
        sums[l] = lane.targetAccumulator.data();
    }

    const float* kernels[kNumLanes] = {target.midSpectra.data(), target.sideSpectra.data()};
    sumLanes (count, kernels, target.sharedLanes, target.extent, tails, sums);
    laneFft.inverse (sums[0], sums[1], kPartitionSize, mid.incoming.data(),
                     stereo ? side.incoming.data() : nullptr);

    for (int l = 0; l < count; ++l)
    {
        float* output = lanes[static_cast<size_t> (l)].output.data();
        const float* incoming = lanes[static_cast<size_t> (l)].incoming.data();

        for (int k = 0; k < kPartitionSize; ++k)
        {
            const float g = std::min (1.0f, progress + static_cast<float> (k) * step);
            output[k] = (1.0f - g) * output[k] + g * incoming[k];
        }
    }
}

// Lanes with history come first: none, the mid lane, or both (the side lane is only ever fed with the
// mid lane).
int LinearPhaseEngine::lanesWithHistory (bool stereo) const noexcept
{
    int count = 0;
    while (count < (stereo ? kNumLanes : 1) && lanes[static_cast<size_t> (count)].historyIndex >= 0)
        ++count;
    return count;
}

void LinearPhaseEngine::renderLanesFromHistory (bool stereo)
{
    // A lane without history renders silence: its sum stays zero, and so does its transform.
    const int count = lanesWithHistory (stereo);

    float* sums[kNumLanes] = {lanes[0].accumulator.data(), lanes[1].accumulator.data()};
    float* const noTails[kNumLanes] = {};
    const float* actives[kNumLanes] = {activeSpectra[0].data(), activeSpectra[1].data()};

    for (int l = count; l < kNumLanes; ++l)
        std::fill (sums[l], sums[l] + kPartitionFloats, 0.0f);

    sumLanes (count, actives, activeShared, activeExtent, noTails, sums);

    laneFft.inverse (lanes[0].accumulator.data(), stereo ? lanes[1].accumulator.data() : nullptr,
                     kPartitionSize, lanes[0].output.data(), stereo ? lanes[1].output.data() : nullptr);
}

void LinearPhaseEngine::collectRendered()
{
    rendered = activeEligibleFlags;

    if (currentTarget >= 0)
        for (int b = 0; b < kNumBands; ++b)
            rendered[static_cast<size_t> (b)] =
                rendered[static_cast<size_t> (b)] ||
                targets[static_cast<size_t> (currentTarget)].eligible[static_cast<size_t> (b)];
}

//==============================================================================
void LinearPhaseEngine::renderBlock (juce::AudioBuffer<float>& buffer, int numChannels)
{
    discardObsoleteTargets();

    if (buffer.getNumChannels() < 1)
        return;

    const bool stereo = numChannels >= 2 && buffer.getNumChannels() >= 2;
    catchUpHistory (kAllHeldBlocks);

    if (renderFromHistory)
    {
        renderLanesFromHistory (stereo);

        outputPos = inputPos;
        primed = true;
        renderFromHistory = false;
        rendered = activeEligibleFlags;
        restartTails (stereo);
    }

    // What plays now comes from the last render; every render inside this block adds its kernels.
    if (primed)
        heard = rendered;
    else
        heard.fill (false);

    float* left = buffer.getWritePointer (0);
    float* right = stereo ? buffer.getWritePointer (1) : nullptr;
    const int n = buffer.getNumSamples();
    const float step = 1.0f / static_cast<float> (xfadeSamples);

    for (int pos = 0; pos < n;)
    {
        int chunk = std::min (n - pos, kPartitionSize - inputPos);

        if (primed)
            chunk = std::min (chunk, kPartitionSize - outputPos);

        float* l = left + pos;
        stageInput (l, right != nullptr ? right + pos : nullptr, chunk);

        if (right != nullptr)
        {
            float* r = right + pos;

            if (primed)
            {
                const float* m = lanes[0].output.data() + outputPos;
                const float* s = lanes[1].output.data() + outputPos;

                for (int k = 0; k < chunk; ++k)
                {
                    l[k] = cleanSample (m[k] + s[k]);
                    r[k] = cleanSample (m[k] - s[k]);
                }
            }
            else
            {
                std::fill (l, l + chunk, 0.0f);
                std::fill (r, r + chunk, 0.0f);
            }
        }
        else
        {
            if (primed)
            {
                const float* m = lanes[0].output.data() + outputPos;

                for (int k = 0; k < chunk; ++k)
                    l[k] = cleanSample (m[k]);
            }
            else
            {
                std::fill (l, l + chunk, 0.0f);
            }
        }

        if (primed)
        {
            outputPos += chunk;

            if (outputPos >= kPartitionSize)
            {
                outputPos = 0;
                primed = false;
            }
        }

        inputPos += chunk;
        pos += chunk;

        if (inputPos < kPartitionSize)
        {
            // Spread the sums over older spectra across the block, in step with the input, so the
            // callback that reaches the boundary is left with little more than two transforms per lane.
            // A few partitions at a time: each step loads and stores the sums once.
            advanceTails (1 + ((tailEnd - 1) * inputPos + kPartitionSize - 1) / kPartitionSize, kTailStep);
            continue;
        }

        advanceTails (tailEnd, 1);
        acquireLatestTarget();
        const bool fading = currentTarget >= 0;

        renderLanes (stereo, xfadeProgress, step);

        collectRendered();

        // A render at the very end of the block is first heard in the next one.
        if (pos < n)
            for (int b = 0; b < kNumBands; ++b)
                heard[static_cast<size_t> (b)] =
                    heard[static_cast<size_t> (b)] || rendered[static_cast<size_t> (b)];

        if (fading)
        {
            xfadeProgress += static_cast<float> (kPartitionSize) * step;

            if (xfadeProgress >= 1.0f)
                completeCrossfade();
        }

        shiftStagedInput();
        inputPos = 0;
        outputPos = 0;
        primed = true;
        restartTails (stereo);
    }
}

void LinearPhaseEngine::feedHistory (const juce::AudioBuffer<float>& input, int numSamples, int numChannels)
{
    discardObsoleteTargets();

    if (input.getNumChannels() >= 1)
    {
        const bool stereo = numChannels >= 2 && input.getNumChannels() >= 2;
        const int n = std::min (numSamples, input.getNumSamples());
        const float* left = input.getReadPointer (0);
        const float* right = stereo ? input.getReadPointer (1) : nullptr;

        // Straight into the ring: a finished block only moves the ring on.
        beginDeferring (stereo);
        for (int pos = 0; pos < n;)
        {
            const int chunk = std::min (n - pos, kPartitionSize - inputPos);
            const int slot = unfinishedSlot();
            stageInto (heldBlock (0, slot) + inputPos, stereo ? heldBlock (1, slot) + inputPos : nullptr, left + pos,
                       right != nullptr ? right + pos : nullptr, chunk);

            inputPos += chunk;
            pos += chunk;

            if (inputPos < kPartitionSize)
                continue;

            recentNewest = slot;
            deferredBlocks = std::min (deferredBlocks + 1, partitions);
            inputPos = 0;
        }
    }

    outputPos = 0;
    primed = false;
    renderFromHistory = true;
    tailsValid = false;
    heard.fill (false); // the lanes are silent in this mode
}

//==============================================================================
bool LinearPhaseEngine::heardEligible (int band) const noexcept
{
    return band >= 0 && band < kNumBands && heard[static_cast<size_t> (band)];
}

bool LinearPhaseEngine::activeEligible (int band) const noexcept
{
    return band >= 0 && band < kNumBands && activeEligibleFlags[static_cast<size_t> (band)];
}

LinearPhaseEngine::SlotState LinearPhaseEngine::getSlotState (int slot) const noexcept
{
    if (slot < 0 || slot >= kNumTargets)
        return SlotState::Free;

    return static_cast<SlotState> (
        targets[static_cast<size_t> (slot)].state.load (std::memory_order_acquire));
}

std::uint64_t LinearPhaseEngine::getSlotStamp (int slot) const noexcept
{
    if (slot < 0 || slot >= kNumTargets)
        return 0;

    return targets[static_cast<size_t> (slot)].stamp.load (std::memory_order_acquire);
}

} // namespace vellumbrix
