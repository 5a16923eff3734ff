/*
 * Reads band parameters and processor state as usable numbers and turns them into node positions,
 * filter levels and the hash that tells whether the curves changed. The band getters go through
 * raw and swap a non-finite value for a fallback. Levels take one of two paths: a band that
 * isBandFir accepts is evaluated by the linear-phase engine at the host rate, and another band is
 * designed as filter sections at the rate the caller passes. Writes go the other way, through
 * host-notifying parameter calls, where setParam leaves the surrounding gesture to its caller.
 */
#include "ui/canvas/CanvasGeometry.h"
#include "ui/canvas/CascadeResponse.h"
#include "ui/canvas/EqDisplay.h"

#include "engine/FirRules.h"
#include "engine/LinearPhaseEngine.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <complex>
#include <cstring>

namespace vellumbrix::ui
{
namespace
{
// Copies the bit pattern, so the hash reacts to the smallest change of a float. By the same rule
// 0.0f and -0.0f count as different.
std::uint32_t bitsOf (float v) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return bits;
}

// Zero, negative, infinite and NaN rates become 48000, because the result is later used as a
// divisor and as a limit for frequencies. NaN already fails the first comparison.
double positiveRate (double rate) noexcept { return rate > 0.0 && std::isfinite (rate) ? rate : 48000.0; }
} // namespace

// What a missing parameter reads as, per band field.
float EqDisplay::raw (int band, BandValue v) const noexcept
{
    // Indexed by BandValue, so the order has to match that enum.
    static constexpr float defaults[numBandValues] = {0.0f, 0.0f, 1000.0f, 0.0f, 0.71f, 2.0f,
                                                      0.0f, 0.0f, 0.0f,    0.0f, 0.0f};
    // The band index is not checked here; callers must pass 0 to kNumBands - 1.
    const auto* p = bandValues[band][v];
    return p != nullptr ? p->load (std::memory_order_relaxed) : defaults[v];
}

// A missing parameter and a NaN both read as not above the threshold.
bool EqDisplay::readsAbove (const std::atomic<float>* p, float threshold) noexcept
{
    return p != nullptr && p->load (std::memory_order_relaxed) > threshold;
}

float EqDisplay::bandFreq (int band) const noexcept
{
    const float f = raw (band, valFreq);
    return std::isfinite (f) ? f : 1000.0f;
}

float EqDisplay::bandGain (int band) const noexcept
{
    const float g = raw (band, valGain);
    return std::isfinite (g) ? g : 0.0f;
}

float EqDisplay::bandQ (int band) const noexcept
{
    const float q = raw (band, valQ);
    return std::isfinite (q) ? q : 0.71f;
}

// Finiteness is tested before the cast, because converting NaN to int is undefined. The cast
// truncates, so 2.9 reads as 2, and the clamp keeps the result within the eight types.
vellumbrix::FilterType EqDisplay::bandType (int band) const noexcept
{
    const float t = raw (band, valType);
    return static_cast<vellumbrix::FilterType> (std::isfinite (t) ? std::clamp ((int) t, 0, 7) : 2);
}

int EqDisplay::bandSlope (int band) const noexcept
{
    const float s = raw (band, valSlope);
    return std::isfinite (s) ? std::clamp ((int) s, 0, vellumbrix::kNumSlopes - 1) : 0;
}

vellumbrix::ChannelMode EqDisplay::bandChannel (int band) const noexcept
{
    const float c = raw (band, valChannel);
    return static_cast<vellumbrix::ChannelMode> (std::isfinite (c) ? std::clamp ((int) c, 0, 4) : 0);
}

bool EqDisplay::isCut (int band) const noexcept
{
    const auto t = bandType (band);
    return t == vellumbrix::FilterType::LowCut || t == vellumbrix::FilterType::HighCut;
}

// Rises in a straight line with the size of the gain, boost or cut alike: 0 dB gives 0.55, 7.5 dB
// gives 0.775, and 15 dB or more gives 1.
float EqDisplay::propQFactor (float gainDb) const noexcept
{
    // The negated comparison also sends a NaN parameter to the neutral factor 1.
    if (proportionalQParam == nullptr || !(proportionalQParam->load (std::memory_order_relaxed) >= 0.5f))
        return 1.0f;
    return std::min (std::abs (gainDb), 15.0f) * 0.45f / 15.0f + 0.55f;
}

double EqDisplay::engineRate() const
{
    // An oversampling factor below 1 counts as 1, so 48000 at factor 4 gives 192000 and at factor
    // 0 stays 48000.
    return positiveRate (processor.sampleRate.load (std::memory_order_relaxed))
           * std::max (1, processor.oversamplingFactor.load (std::memory_order_relaxed));
}

// Takes one copy of the values a frame needs, so the steps that receive the struct agree with one
// another even if the atomics change while the frame is drawn.
EqDisplay::FrameInputs EqDisplay::readFrameInputs() const
{
    FrameInputs in;
    in.hostRate = positiveRate (processor.sampleRate.load (std::memory_order_relaxed));
    in.oversampling = processor.oversamplingFactor.load (std::memory_order_relaxed);
    // Built from the two values just read rather than through engineRate, whose second load could
    // differ from hostRate.
    in.rate = in.hostRate * std::max (1, in.oversampling);
    // The fallback 1 must match the one in firTaps, or the frame and the curve would assume
    // different kernel lengths.
    const int resolution = linearResolutionParam != nullptr ? (int) linearResolutionParam->load() : 1;
    in.taps = vellumbrix::tapsAtRate (in.hostRate, resolution);
    in.analyzerChannel = processor.analyzerChan.load (std::memory_order_relaxed);
    in.generation = static_cast<unsigned> (processor.analyzerGeneration.load());
    in.linearPhase = readsAbove (phaseModeParam, 0.5f);
    in.deltaActive = processor.deltaActive.load (std::memory_order_relaxed);
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
    {
        // Cleaned here because drawBandDynamics turns this value straight into a y position.
        const float d = processor.eqEngine.dynGainDb[(size_t) b].load (std::memory_order_relaxed);
        in.dynGain[b] = std::isfinite (d) ? d : 0.0f;
    }
    return in;
}

int EqDisplay::analyzerMode() const
{
    if (analyzerParam == nullptr)
        return 2;
    const float v = analyzerParam->load (std::memory_order_relaxed);
    return std::isfinite (v) ? std::clamp ((int) v, 0, 3) : 2;
}

//==============================================================================
juce::RangedAudioParameter* EqDisplay::param (int band, const juce::String& id) const
{
    // Parameter ids count bands from one: band 0 looks up ids that begin with b1_.
    return processor.apvts.getParameter ("b" + juce::String (band + 1) + "_" + id);
}

void EqDisplay::setParam (int band, const juce::String& id, float value)
{
    // The value is in the parameter's own units and is normalised here. An unknown id is ignored.
    // No gesture is opened, so a caller that wants many changes taken as one edit puts
    // beginGesture before them and endGesture after.
    if (auto* p = param (band, id))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void EqDisplay::beginGesture (int band, const juce::String& id)
{
    if (auto* p = param (band, id))
        p->beginChangeGesture();
}

void EqDisplay::endGesture (int band, const juce::String& id)
{
    if (auto* p = param (band, id))
        p->endChangeGesture();
}

void EqDisplay::setParamGestured (int band, const juce::String& id, float value)
{
    // A nudge run's open gesture ends first: the host must never see one parameter's gesture begun twice.
    closeLatch();
    if (auto* p = param (band, id))
    {
        // The single change gets a complete gesture of its own, so the host can take it as one
        // edit.
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        p->endChangeGesture();
    }
}

//==============================================================================
float EqDisplay::yOf (float gainDb, float h) const noexcept { return geometry::gainToY (gainDb, dbRange, h); }

juce::Point<float> EqDisplay::nodePoint (int band) const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    return {w * geometry::xNorm ((double) bandFreq (band)), yOf (staticGainDb (band), h)};
}

// Cuts report 0 dB whatever gain is stored, which keeps their nodes on the zero line.
float EqDisplay::staticGainDb (int band) const { return isCut (band) ? 0.0f : bandGain (band); }

// Applies the proportional factor to bells and passes other types through. With the option on, a
// bell of Q 1 at 7.5 dB is shown with Q 0.775; Q 0.15 at 0 dB would come to 0.0825 and is raised
// to 0.1.
float EqDisplay::displayQ (vellumbrix::FilterType type, float q, float gainDb) const
{
    if (type != vellumbrix::FilterType::Bell)
        return q;
    return std::clamp (q * propQFactor (gainDb), 0.1f, 18.0f);
}

bool EqDisplay::isBandFir (int band) const
{
    // One rule with the processor and the kernel builder, applied to the same snapshot of the band.
    if (band < 0 || band >= vellumbrix::kNumBands)
        return false;
    // The phase mode is tested first, so no snapshot is taken while it is off.
    return readsAbove (phaseModeParam, 0.5f) && vellumbrix::isFirEligible (processor.eqEngine.snapshot (band), true);
}

// Packs the values the caller asks about, not the band's stored ones. Q goes in unscaled beside
// the proportional flag, unlike in designBand, which scales a bell's Q itself.
vellumbrix::BandParameters EqDisplay::firSettings (vellumbrix::FilterType type, int slope, float freqHz, float gainDb,
                                                   float q) const
{
    vellumbrix::BandParameters p;
    p.freq = freqHz;
    p.gain = gainDb;
    p.q = q;
    p.type = type;
    p.slope = slope;
    p.proportionalQ = readsAbove (proportionalQParam, 0.5f);
    return p;
}

// Expects the host rate without oversampling, as readFrameInputs does for its own tap count.
int EqDisplay::firTaps (double baseRate) const
{
    return vellumbrix::tapsAtRate (baseRate, linearResolutionParam != nullptr ? (int) linearResolutionParam->load() : 1);
}

int EqDisplay::designBand (vellumbrix::FilterType type, int slope, float freqHz, float gainDb, float q, double fs,
                           vellumbrix::Section (&sections)[vellumbrix::EqBand::kMaxSections]) const
{
    // Holds the design frequency between 20 Hz and the lowest of 0.45 times the rate and 40 kHz.
    // At 48000 a request for 30000 Hz becomes 21600; at 192000 the 40 kHz limit is the one that
    // applies.
    const float fd = freqHz < 20.0f ? 20.0f : (float) std::min ({(double) freqHz, 0.45 * fs, 40000.0});
    if (type == vellumbrix::FilterType::Bell)
    {
        // A bell is a single section; the other types go through buildCascade, which reports how
        // many sections it filled.
        sections[0] = vellumbrix::EqBand::matchedBell (fs, fd, displayQ (type, q, gainDb), gainDb);
        return 1;
    }
    int count = 0;
    vellumbrix::EqBand::buildCascade (type, fs, fd, q, gainDb, slope, sections, count);
    return count;
}

// Returns a linear factor, where 1 means unchanged level; bandLevelsDb is the counterpart for many
// frequencies in dB.
double EqDisplay::bandMagnitudeAt (int band, vellumbrix::FilterType type, int slope, float freqHz, float gainDb,
                                   float q, double atHz, double sampleRate) const
{
    if (isBandFir (band))
    {
        // The FIR path works at the processor's host rate and ignores the sampleRate argument.
        const double base = positiveRate (processor.sampleRate.load (std::memory_order_relaxed));
        return vellumbrix::LinearPhaseEngine::firBandMagnitude (firSettings (type, slope, freqHz, gainDb, q), atHz, base,
                                                                firTaps (base));
    }

    const double fs = positiveRate (sampleRate);
    vellumbrix::Section sections[vellumbrix::EqBand::kMaxSections];
    const int count = designBand (type, slope, freqHz, gainDb, q, fs, sections);

    // The angle per sample at the asked frequency, held just below half the rate: at 48000
    // anything above 22560 Hz reads as 22560.
    const double w = juce::MathConstants<double>::twoPi * std::min (atHz, 0.47 * fs) / fs;
    // One and two samples of delay on the unit circle, which is where a section's polynomials give
    // its frequency response.
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
    double magnitude = 1.0;
    for (int i = 0; i < count; ++i)
    {
        const auto& s = sections[i];
        // s[3] is not read, as the leading term of the denominator is taken as 1.
        const double den = std::abs (1.0 + s[4] * z1 + s[5] * z2);
        // A section whose denominator is almost zero is left out of the product instead of blowing
        // it up.
        if (den > 1e-9)
            magnitude *= std::abs (s[0] + s[1] * z1 + s[2] * z2) / den;
    }
    return magnitude;
}

void EqDisplay::bandLevelsDb (int band, vellumbrix::FilterType type, int slope, float freqHz, float gainDb, float q,
                              const float* atHz, float* out, int count, double sampleRate) const
{
    if (isBandFir (band))
    {
        const double base = positiveRate (processor.sampleRate.load (std::memory_order_relaxed));
        // The engine works on doubles, so the frequencies are copied in and the magnitudes
        // converted on the way out.
        std::vector<double> freqs (atHz, atHz + count), magnitudes ((size_t) count);
        vellumbrix::LinearPhaseEngine::firBandMagnitudes (firSettings (type, slope, freqHz, gainDb, q), freqs.data(),
                                                          magnitudes.data(), count, base, firTaps (base));
        // Zero or NaN magnitudes skip the logarithm and land on the floor of -100 dB, so out
        // receives no infinity from a silent point.
        for (int i = 0; i < count; ++i)
            out[i] = magnitudes[(size_t) i] > 0.0 ? std::max ((float) (20.0 * std::log10 (magnitudes[(size_t) i])), -100.0f)
                                                  : -100.0f;
        return;
    }
    const double fs = positiveRate (sampleRate);
    vellumbrix::Section sections[vellumbrix::EqBand::kMaxSections];
    const int n = designBand (type, slope, freqHz, gainDb, q, fs, sections);
    cascadeLevelsDb (sections, n, fs, atHz, out, (size_t) count);
}

std::uint32_t EqDisplay::computeCurveHash (float width, float height, double sampleRate) const
{
    return curveHashWith (width, height, sampleRate, processor.oversamplingFactor.load (std::memory_order_relaxed));
}

std::uint32_t EqDisplay::curveHashFor (const FrameInputs& in) const
{
    return curveHashWith ((float) getWidth(), (float) getHeight(), in.rate, in.oversampling);
}

// Hashes what shapes the curves. With skipMovingBands, bands that bandMoves reports add nothing,
// so dragging them leaves the hash of the still picture alone.
std::uint32_t EqDisplay::curveHashWith (float width, float height, double sampleRate, int oversampling,
                                        bool skipMovingBands) const
{
    // FNV-1a fed with whole 32-bit words instead of bytes. The result depends on the order of the
    // add calls, so two hashes compare only if built in the same order.
    std::uint32_t hash = 2166136261u;
    auto add = [&hash] (std::uint32_t v) { hash = (hash ^ v) * 16777619u; };
    auto rawBits = [] (const std::atomic<float>* p) { return p != nullptr ? bitsOf (p->load()) : 0u; };
    // Hashes the value the getters would return: a NaN frequency and a stored 1000 Hz give the
    // same word, as they draw the same curve.
    auto finiteOr = [] (const std::atomic<float>* p, float fallback) {
        if (p == nullptr)
            return 0u;
        const float v = p->load (std::memory_order_relaxed);
        return bitsOf (std::isfinite (v) ? v : fallback);
    };

    add (bitsOf (width));
    add (bitsOf (height));
    add (bitsOf ((float) sampleRate));
    add (bitsOf (dbRange));
    add (bitsOf ((float) oversampling));
    add (rawBits (proportionalQParam));
    add (rawBits (phaseModeParam));
    add (rawBits (linearResolutionParam));
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
    {
        if (skipMovingBands && bandMoves (b))
            continue;
        const auto& v = bandValues[b];
        add (rawBits (v[valOn]));
        add (rawBits (v[valBypass]));
        add (finiteOr (v[valFreq], 1000.0f));
        add (finiteOr (v[valGain], 0.0f));
        add (finiteOr (v[valQ], 0.71f));
        add (rawBits (v[valType]));
        add (rawBits (v[valSlope]));
        add (rawBits (v[valChannel]));
        add (rawBits (v[valDynOn]));
        add (finiteOr (v[valSatDrive], 0.0f));
    }
    return hash;
}

float EqDisplay::unTiltDb (float levelDb, double freqHz) const { return geometry::unTiltDb (levelDb, freqHz); }
} // namespace vellumbrix::ui
