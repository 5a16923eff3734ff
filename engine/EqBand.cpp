#include "engine/EqBand.h"

#include "engine/FastTanh.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vellumbrix
{

// The per-sample steps are inlined into the chain loop so that the bands' recursions overlap.
#define VELLUMBRIX_HOT_INLINE [[gnu::always_inline]] inline

// The chain loops are also built for AVX2 processors (three-operand instructions, no fused
// multiply-add, so every lane computes exactly what the baseline build computes); the loader picks
// the build once.
#if defined(__linux__) && defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VELLUMBRIX_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
#define VELLUMBRIX_CLONES
#endif

namespace
{
bool allFinite (const Section& s) noexcept
{
    return std::all_of (s.begin(), s.end(), [] (double v) { return std::isfinite (v); });
}

// The shaper of the saturation path, on two values: character 0 is a symmetric tanh, character 1
// softens the negative half-wave.
template <typename V>
[[gnu::always_inline]] inline void shape (const V& v, double character, V& result) noexcept
{
    TanhPair<V> t;
    fastTanhPair (v, t);
    const V asymmetric = v >= 0.0 ? t.full : t.half;
    result = (1.0 - character) * t.full + character * asymmetric;
}
} // namespace

bool StereoSection::stateIsFinite() const noexcept
{
    return std::isfinite (s1[0]) && std::isfinite (s1[1]) && std::isfinite (s2[0]) && std::isfinite (s2[1]);
}

namespace
{
bool isFinite (Double2 v) noexcept
{
    return std::isfinite (v[0]) && std::isfinite (v[1]);
}
} // namespace

EqBand::BlockConstants EqBand::BlockConstants::make (double sampleRate, int numSamples) noexcept
{
    BlockConstants c;
    c.smoothing = std::exp (-static_cast<double> (numSamples) / std::max (1.0, 0.05 * sampleRate));
    c.maxFreq = std::min (40000.0, 0.45 * sampleRate);
    c.rampLength = std::max (1, static_cast<int> (0.005 * sampleRate));
    c.dcPole = std::clamp (1.0 - 31.415928 / sampleRate, 0.0, 0.9999);
    return c;
}

EqBand::EqBand() = default;

void EqBand::prepare (const juce::dsp::ProcessSpec& spec)
{
    // A section whose numerator equals its denominator: the filters pass audio until the first design.
    const double rate = spec.sampleRate > 0.0 ? spec.sampleRate : 48000.0;
    const double w = 2.0 * juce::MathConstants<double>::pi * 1000.0 / rate;
    const double alpha = std::sin (w) / 2.0;
    const double a0 = 1.0 + alpha;
    const Section unity{1.0, -2.0 * std::cos (w) / a0, (1.0 - alpha) / a0,
                        1.0, -2.0 * std::cos (w) / a0, (1.0 - alpha) / a0};
    for (auto& s : sections)
        s.setCoefficients (unity);
    detector.setCoefficients (unity);
    saturation.setCoefficients (unity);
    reset();
}

void EqBand::reset() noexcept
{
    for (auto& s : sections)
        s.reset();
    detector.reset();
    saturation.reset();
    satShapedPrev = dcOut = prevDrive = Double2{};
    rampRemaining[0] = rampRemaining[1] = 0;
    gainInitialised = false;
    cacheValid = false;
    freqQInitialised = false;
    satInitialised = false;
    referenceLearned = false;
    smoothedGain = 0.0;
    log2Freq = 0.0;
    lnQ = 0.0;
    envelope = 0.0;
    autoReference = -60.0;
    belowCount = 0;
}

void EqBand::restartCascade (int rampLen) noexcept
{
    for (auto& s : sections)
        s.reset();
    for (int lane = 0; lane < 2; ++lane)
    {
        rampRemaining[lane] = rampLen;
        rampLength[lane] = rampLen;
    }
}

void EqBand::clearSaturation() noexcept
{
    saturation.reset();
    satShapedPrev = dcOut = prevDrive = Double2{};
}

void EqBand::updateBlock (const BandParameters& p, double sampleRate, double dynamicGainDb,
                          const BlockConstants& constants) noexcept
{
    const double s = constants.smoothing;

    // Targets; a value that is not finite keeps the band where it is.
    double gainTarget = p.gain;
    if (!std::isfinite (gainTarget))
        gainTarget = gainInitialised ? smoothedGain : 0.0;
    double freqTarget = p.freq;
    if (!std::isfinite (freqTarget))
        freqTarget = freqQInitialised ? std::exp2 (log2Freq) : 1000.0;
    double qTarget = p.q;
    if (!std::isfinite (qTarget))
        qTarget = freqQInitialised ? std::exp (lnQ) : 1.0;

    qTarget = std::clamp (qTarget, 0.1, 18.0);
    freqTarget = freqTarget < 20.0 ? 20.0 : std::min (freqTarget, constants.maxFreq);

    if (!gainInitialised)
    {
        smoothedGain = gainTarget;
        gainInitialised = true;
    }
    else
    {
        smoothedGain = smoothedGain * s + gainTarget * (1.0 - s);
    }
    const double dyn = std::isfinite (dynamicGainDb) ? dynamicGainDb : 0.0;
    const double totalGain = std::clamp (smoothedGain + dyn, -72.0, 72.0);

    // Frequency and Q glide together in log-frequency and log-Q.
    if (!freqQInitialised)
    {
        log2Freq = std::log2 (freqTarget);
        lnQ = std::log (qTarget);
        freqQInitialised = true;
    }
    else
    {
        log2Freq = log2Freq * s + std::log2 (freqTarget) * (1.0 - s);
        lnQ = lnQ * s + std::log (qTarget) * (1.0 - s);
    }
    double freq = std::exp2 (log2Freq);
    freq = freq < 20.0 ? 20.0 : std::min (freq, constants.maxFreq);
    const double q = std::clamp (std::exp (lnQ), 0.1, 18.0);

    double designQ = q;
    if (p.type == FilterType::Bell && p.proportionalQ)
        designQ = std::clamp (q * (0.55 + 0.45 * std::min (std::abs (totalGain), 15.0) / 15.0), 0.1, 18.0);

    const int type = static_cast<int> (p.type), channel = static_cast<int> (p.channel);
    if (!cacheValid)
    {
        cacheValid = true;
    }
    else if (type != cachedType || p.slope != cachedSlope || channel != cachedChannel)
    {
        restartCascade (constants.rampLength);
    }
    cachedType = type;
    cachedSlope = p.slope;
    cachedChannel = channel;

    Section designed[kMaxSections];
    int count = 1;
    buildCascade (p.type, sampleRate, static_cast<float> (freq), static_cast<float> (designQ),
                  static_cast<float> (totalGain), p.slope, designed, count);
    numSections = std::clamp (count, 1, kMaxSections);
    for (int i = 0; i < numSections; ++i)
        if (allFinite (designed[i]))
            sections[i].setCoefficients (designed[i]);

    const Section detectorBand = bandPassSection (sampleRate, freq, 2.0);
    if (allFinite (detectorBand))
        detector.setCoefficients (detectorBand);
    const Section saturationBand = bandPassSection (sampleRate, freq, std::min (q, 3.0));
    if (allFinite (saturationBand))
        saturation.setCoefficients (saturationBand);

    dcCoefficient = constants.dcPole;

    // Saturation settings.
    double driveTarget = p.satDrive;
    driveTarget = std::isfinite (driveTarget) ? std::clamp (driveTarget, 0.0, 1.0)
                                              : (satInitialised ? satDriveState : 0.0);
    double characterTarget = p.satCharacter;
    characterTarget = std::isfinite (characterTarget) ? std::clamp (characterTarget, 0.0, 1.0)
                                                      : (satInitialised ? satCharacterState : 0.5);
    if (!satInitialised)
    {
        satDriveState = driveTarget;
        satCharacterState = characterTarget;
        satInitialised = true;
    }
    else
    {
        satDriveState = satDriveState * s + driveTarget * (1.0 - s);
        satCharacterState = satCharacterState * s + characterTarget * (1.0 - s);
    }
    double drive = satDriveState;
    if (satDriveState < 0.0005 && driveTarget <= 0.001)
        drive = satDriveState = 0.0;

    const bool wasActive = satActive;
    satActive = drive > 0.001;
    if (wasActive && !satActive)
        clearSaturation();
    satDrive = drive;
    satCharacter = satCharacterState;
    satMix = 0.5 * satDrive;
}

VELLUMBRIX_HOT_INLINE double EqBand::fadeIn (int lane, double x, double y) noexcept
{
    if (rampRemaining[lane] < 1)
        return y;
    y = x +
        (y - x) * (1.0 - static_cast<double> (rampRemaining[lane]) / static_cast<double> (rampLength[lane]));
    --rampRemaining[lane];
    return y;
}

VELLUMBRIX_HOT_INLINE Double2 EqBand::saturate (Double2 x) noexcept
{
    const Double2 b = saturation.processStereo (x);
    const Double2 d = (1.0 + 24.0 * satDrive) * b;
    const Double2 m = (prevDrive + d) / 2.0;
    prevDrive = d;
    // Both lanes of the midpoint and of the driven sample shaped together.
    const Double4 both{m[0], m[1], d[0], d[1]};
    Double4 shaped;
    shape (both, satCharacter, shaped);
    const Double2 sh = (Double2{shaped[0], shaped[1]} + Double2{shaped[2], shaped[3]}) / 2.0;
    const Double2 sat = dcCoefficient * dcOut + (sh - satShapedPrev);
    satShapedPrev = sh;
    dcOut = sat;
    return sat;
}

VELLUMBRIX_HOT_INLINE double EqBand::processLane (int lane, double x) noexcept
{
    double sat = 0.0;
    if (satActive)
    {
        const double b = saturation.processSample (lane, x);
        const double d = (1.0 + 24.0 * satDrive) * b;
        const double m = (prevDrive[lane] + d) / 2.0;
        prevDrive[lane] = d;
        const Double2 both{m, d};
        Double2 shaped;
        shape (both, satCharacter, shaped);
        const double sh = (shaped[0] + shaped[1]) / 2.0;
        sat = dcCoefficient * dcOut[lane] + (sh - satShapedPrev[lane]);
        satShapedPrev[lane] = sh;
        dcOut[lane] = sat;
    }

    double y = x;
    for (int k = 0; k < numSections; ++k)
        y = sections[k].processSample (lane, y);

    if (satActive)
        y += sat * satMix;
    return fadeIn (lane, x, y);
}

VELLUMBRIX_HOT_INLINE Double2 EqBand::processStereo (Double2 x) noexcept
{
    Double2 sat{};
    if (satActive)
        sat = saturate (x);

    Double2 y = x;
    for (int k = 0; k < numSections; ++k)
        y = sections[k].processStereo (y);

    if (satActive)
        y += sat * satMix;
    if (rampRemaining[0] >= 1 || rampRemaining[1] >= 1)
        return Double2{fadeIn (0, x[0], y[0]), fadeIn (1, x[1], y[1])};
    return y;
}

EqBand::Route EqBand::routeFor (ChannelMode mode, bool stereo) noexcept
{
    switch (mode)
    {
        case ChannelMode::Stereo:
            return stereo ? Route::Both : Route::Left;
        case ChannelMode::Left:
            return Route::Left;
        case ChannelMode::Right:
            return stereo ? Route::Right : Route::None;
        case ChannelMode::Mid:
            return stereo ? Route::Mid : Route::Left;
        case ChannelMode::Side:
            return stereo ? Route::Side : Route::None;
    }
    return Route::None;
}

VELLUMBRIX_HOT_INLINE Double2 EqBand::processRouted (Route route, Double2 x) noexcept
{
    switch (route)
    {
        case Route::None:
            return x;
        case Route::Both:
            return processStereo (x);
        case Route::Left:
            return Double2{processLane (0, x[0]), x[1]};
        case Route::Right:
            return Double2{x[0], processLane (1, x[1])};
        case Route::Mid:
        {
            const double side = (x[0] - x[1]) / 2.0;
            const double mid = processLane (0, (x[0] + x[1]) / 2.0);
            return Double2{mid + side, mid - side};
        }
        case Route::Side:
        {
            const double mid = (x[0] + x[1]) / 2.0;
            const double side = processLane (1, (x[0] - x[1]) / 2.0);
            return Double2{mid + side, mid - side};
        }
    }
    return x;
}

VELLUMBRIX_CLONES void EqBand::processChain (const ChainLink* chain, int numLinks, float* left, float* right,
                                             int numSamples) noexcept
{
    // One band over the whole block, then the next. A band's saturation and long cascades are then
    // independent from frame to frame apart from their short recursions, so consecutive frames
    // overlap in the processor. The samples are those of the per-frame order: a band only sees its
    // own state and its input sample.
    for (int c = 0; c < numLinks; ++c)
    {
        EqBand& band = *chain[c].band;
        const Route route = chain[c].route;
        if (right != nullptr)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const Double2 y = band.processRouted (route, Double2{left[i], right[i]});
                left[i] = static_cast<float> (y[0]);
                right[i] = static_cast<float> (y[1]);
            }
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                left[i] = static_cast<float> (band.processRouted (route, Double2{left[i], 0.0})[0]);
        }
    }
}

namespace
{
using Float2 = float __attribute__ ((vector_size (8)));

[[gnu::always_inline]] inline Double2 roundToFloat (Double2 v) noexcept
{
    return __builtin_convertvector(__builtin_convertvector(v, Float2), Double2);
}

using Float4 = float __attribute__ ((vector_size (16)));

// Four-wide vectors never pass by value here: that would change the calling convention between the
// baseline and the AVX builds.
template <typename T> [[gnu::always_inline]] inline void load4 (const T* p, Double4& v) noexcept
{
    std::memcpy (&v, p, sizeof v);
}

template <typename T> [[gnu::always_inline]] inline void store4 (T* p, const Double4& v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// Stage c of the pipeline on one frame of both lanes; pipe[c] holds its output.
[[gnu::always_inline]] inline void runStage (EqBand::PlainPipeline& p, int c, Double2 x) noexcept
{
    const Double2 y = p.b0[c] * x + p.s1[c];
    p.s1[c] = p.b1[c] * x - p.a1[c] * y + p.s2[c];
    p.s2[c] = p.b2[c] * x - p.a2[c] * y;
    p.pipe[c] = p.roundAfter[c] ? roundToFloat (y) : y;
}

// Stages c and c + 1 (c even) together, each on its own frame: exactly runStage (c + 1) then
// runStage (c). Their inputs are the outputs of stages c - 1 and c from the step before, taken from
// two whole four-wide stores so that the loads are forwarded straight from them.
[[gnu::always_inline]] inline void runStagePair (EqBand::PlainPipeline& p, int c,
                                                 const Double2& input) noexcept
{
    Double4 own, x, b0, b1, b2, a1, a2, s1, s2;
    load4 (p.pipe + c, own);
    if (c == 0)
    {
        x = Double4{input[0], input[1], own[0], own[1]};
    }
    else
    {
        Double4 before;
        load4 (p.pipe + c - 2, before);
        x = __builtin_shufflevector (before, own, 2, 3, 4, 5);
    }
    load4 (p.b0 + c, b0);
    load4 (p.b1 + c, b1);
    load4 (p.b2 + c, b2);
    load4 (p.a1 + c, a1);
    load4 (p.a2 + c, a2);
    load4 (p.s1 + c, s1);
    load4 (p.s2 + c, s2);
    const Double4 y = b0 * x + s1;
    store4 (p.s1 + c, b1 * x - a1 * y + s2);
    store4 (p.s2 + c, b2 * x - a2 * y);
    Int4 mask;
    std::memcpy (&mask, p.roundAfter + c, sizeof mask);
    const Double4 rounded = __builtin_convertvector(__builtin_convertvector(y, Float4), Double4);
    store4 (p.pipe + c, mask ? rounded : y);
}
} // namespace

VELLUMBRIX_CLONES void EqBand::processChain (const ChainLink* chain, int numLinks, float* left, float* right,
                                             int numSamples, PlainPipeline& p) noexcept
{
    bool plain = right != nullptr && numLinks > 0;
    for (int c = 0; c < numLinks && plain; ++c)
    {
        const EqBand& band = *chain[c].band;
        plain = chain[c].route == Route::Both && !band.satActive && band.rampRemaining[0] < 1 &&
                band.rampRemaining[1] < 1;
    }
    if (!plain || numSamples <= 0)
    {
        processChain (chain, numLinks, left, right, numSamples);
        return;
    }

    int stages = 0;
    for (int c = 0; c < numLinks; ++c)
    {
        EqBand& band = *chain[c].band;
        for (int k = 0; k < band.numSections; ++k)
        {
            StereoSection& section = band.sections[k];
            p.b0[stages] = section.b0;
            p.b1[stages] = section.b1;
            p.b2[stages] = section.b2;
            p.a1[stages] = section.a1;
            p.a2[stages] = section.a2;
            p.s1[stages] = section.s1;
            p.s2[stages] = section.s2;
            p.roundAfter[stages] = Int2{} - (k == band.numSections - 1 ? 1 : 0);
            p.source[stages] = &section;
            ++stages;
        }
    }
    if (stages % 2 != 0)
    {
        // A pass-through stage (y = x exactly) so that the stages pair up.
        p.b0[stages] = Double2{1.0, 1.0};
        p.b1[stages] = p.b2[stages] = p.a1[stages] = p.a2[stages] = p.s1[stages] = p.s2[stages] = Double2{};
        p.roundAfter[stages] = Int2{};
        p.source[stages] = nullptr;
        ++stages;
    }

    // Software pipeline: in step t stage c works on frame t - c, taking what stage c - 1 left in
    // pipe[c] in step t - 1. The stages of one step are independent, so their recursions overlap,
    // and two neighbouring stages run as one four-wide operation.
    const int last = stages - 1;
    const auto output = [&] (int frame) noexcept
    {
        left[frame] = static_cast<float> (p.pipe[last][0]);
        right[frame] = static_cast<float> (p.pipe[last][1]);
    };
    const auto checkedStep = [&] (int t) noexcept
    {
        for (int c = last; c >= 0; --c)
            if (t - c >= 0 && t - c < numSamples)
                runStage (p, c, c == 0 ? Double2{left[t], right[t]} : p.pipe[c - 1]);
        if (t - last >= 0 && t - last < numSamples)
            output (t - last);
    };

    if (numSamples <= last)
    {
        for (int t = 0; t < numSamples + last; ++t)
            checkedStep (t);
    }
    else
    {
        for (int t = 0; t < last; ++t)
            checkedStep (t);
        for (int t = last; t < numSamples; ++t)
        {
            const Double2 in{left[t], right[t]};
            for (int c = last - 1; c >= 0; c -= 2)
                runStagePair (p, c, in);
            output (t - last);
        }
        for (int t = numSamples; t < numSamples + last; ++t)
            checkedStep (t);
    }

    for (int c = 0; c < stages; ++c)
        if (p.source[c] != nullptr)
        {
            p.source[c]->s1 = p.s1[c];
            p.source[c]->s2 = p.s2[c];
        }
}

bool EqBand::stateIsFinite() const noexcept
{
    bool finite = std::isfinite (envelope) && detector.stateIsFinite() && saturation.stateIsFinite() &&
                  isFinite (satShapedPrev) && isFinite (dcOut) && isFinite (prevDrive);
    for (const auto& section : sections)
        finite = finite && section.stateIsFinite();
    return finite;
}

} // namespace vellumbrix
