#include "engine/EqBand.h"
#include "engine/CpuDispatch.h"

#include "engine/FastTanh.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vellumbrix
{

// The per-sample steps are inlined into the chain loop so that the bands' recursions overlap.
#define VELLUMBRIX_HOT_INLINE [[gnu::always_inline]] inline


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
    cascadeDesigned = bandPassesDesigned = false;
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

    // Coefficients are redesigned only when their inputs change: a settled band costs nothing here.
    const CascadeKey cascadeKey{type,
                                p.slope,
                                static_cast<float> (freq),
                                static_cast<float> (designQ),
                                static_cast<float> (totalGain),
                                sampleRate};
    if (!cascadeDesigned || !(cascadeKey == designedCascade))
    {
        Section designed[kMaxSections];
        int count = 1;
        buildCascade (p.type, sampleRate, cascadeKey.freq, cascadeKey.q, cascadeKey.gain, p.slope, designed,
                      count);
        numSections = std::clamp (count, 1, kMaxSections);
        for (int i = 0; i < numSections; ++i)
            if (allFinite (designed[i]))
                sections[i].setCoefficients (designed[i]);
        designedCascade = cascadeKey;
        cascadeDesigned = true;
    }

    if (!bandPassesDesigned || freq != designedBandPassFreq || q != designedBandPassQ ||
        sampleRate != designedBandPassRate)
    {
        const Section detectorBand = bandPassSection (sampleRate, freq, 2.0);
        if (allFinite (detectorBand))
            detector.setCoefficients (detectorBand);
        const Section saturationBand = bandPassSection (sampleRate, freq, std::min (q, 3.0));
        if (allFinite (saturationBand))
            saturation.setCoefficients (saturationBand);
        designedBandPassFreq = freq;
        designedBandPassQ = q;
        designedBandPassRate = sampleRate;
        bandPassesDesigned = true;
    }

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

namespace
{
// One frame of the stereo saturation path. The state comes by reference so that a block loop can
// run it on local copies, which stay in registers.
[[gnu::always_inline]] inline Double2 saturationStep (StereoSection& filter, Double2& prevDrive,
                                                      Double2& shapedPrev, Double2& dcOut, Double2 x,
                                                      double drive, double character, double dcPole) noexcept
{
    const Double2 b = filter.processStereo (x);
    const Double2 d = (1.0 + 24.0 * drive) * b;
    const Double2 m = (prevDrive + d) / 2.0;
    prevDrive = d;
    // Both lanes of the midpoint and of the driven sample shaped together.
    const Double4 both{m[0], m[1], d[0], d[1]};
    Double4 shaped;
    shape (both, character, shaped);
    const Double2 sh = (Double2{shaped[0], shaped[1]} + Double2{shaped[2], shaped[3]}) / 2.0;
    const Double2 sat = dcPole * dcOut + (sh - shapedPrev);
    shapedPrev = sh;
    dcOut = sat;
    return sat;
}
} // namespace

VELLUMBRIX_HOT_INLINE Double2 EqBand::saturate (Double2 x) noexcept
{
    return saturationStep (saturation, prevDrive, satShapedPrev, dcOut, x, satDrive, satCharacter,
                           dcCoefficient);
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

// Stage c of the pipeline on one frame of both lanes; pipe[c] holds its output. Without `Rounding`
// no stage rounds (a single band's cascade).
template <bool Rounding>
[[gnu::always_inline]] inline void runStage (EqBand::PlainPipeline& p, int c, Double2 x) noexcept
{
    const Double2 y = p.b0[c] * x + p.s1[c];
    p.s1[c] = p.b1[c] * x - p.a1[c] * y + p.s2[c];
    p.s2[c] = p.b2[c] * x - p.a2[c] * y;
    if constexpr (Rounding)
        p.pipe[c] = p.roundAfter[c] ? roundToFloat (y) : y;
    else
        p.pipe[c] = y;
}

// Stages c and c + 1 (c even; First when c is 0 and `input` is the frame entering the pipeline)
// together, each on its own frame: exactly runStage (c + 1) then runStage (c). Their inputs are the
// outputs of stages c - 1 and c from the step before, taken from two whole four-wide stores so that
// the loads are forwarded straight from them.
template <bool Rounding, bool First>
[[gnu::always_inline]] inline void runStagePair (EqBand::PlainPipeline& p, int c,
                                                 const Double2& input) noexcept
{
    Double4 own, x, b0, b1, b2, a1, a2, s1, s2;
    load4 (p.pipe + c, own);
    if constexpr (First)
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
    if constexpr (Rounding)
    {
        Int4 mask;
        std::memcpy (&mask, p.roundAfter + c, sizeof mask);
        const Double4 rounded = __builtin_convertvector(__builtin_convertvector(y, Float4), Double4);
        store4 (p.pipe + c, mask ? rounded : y);
    }
    else
    {
        store4 (p.pipe + c, y);
    }
}
} // namespace

namespace
{
// Copies sections into pipeline stages from `stage` on; with `roundLast` the last one rounds its
// output to float. Returns the next free stage.
int loadStages (EqBand::PlainPipeline& p, int stage, StereoSection* sections, int count,
                bool roundLast) noexcept
{
    for (int k = 0; k < count; ++k, ++stage)
    {
        StereoSection& section = sections[k];
        p.b0[stage] = section.b0;
        p.b1[stage] = section.b1;
        p.b2[stage] = section.b2;
        p.a1[stage] = section.a1;
        p.a2[stage] = section.a2;
        p.s1[stage] = section.s1;
        p.s2[stage] = section.s2;
        p.roundAfter[stage] = Int2{} - (roundLast && k == count - 1 ? 1 : 0);
        p.source[stage] = &section;
    }
    return stage;
}

// Pads to an even number of stages with a pass-through stage (y = x exactly) so that they pair up.
int padStages (EqBand::PlainPipeline& p, int stages) noexcept
{
    if (stages % 2 == 0)
        return stages;
    p.b0[stages] = Double2{1.0, 1.0};
    p.b1[stages] = p.b2[stages] = p.a1[stages] = p.a2[stages] = p.s1[stages] = p.s2[stages] = Double2{};
    p.roundAfter[stages] = Int2{};
    p.source[stages] = nullptr;
    return stages + 1;
}

void storeStages (EqBand::PlainPipeline& p, int stages) noexcept
{
    for (int c = 0; c < stages; ++c)
        if (p.source[c] != nullptr)
        {
            p.source[c]->s1 = p.s1[c];
            p.source[c]->s2 = p.s2[c];
        }
}

// Software pipeline over an even number of stages: in step t stage c works on frame t - c, taking
// what stage c - 1 left in pipe[c - 1] in step t - 1. The stages of one step are independent, so
// their recursions overlap, and two neighbouring stages run as one four-wide operation.
template <bool Rounding, typename Input, typename Output>
[[gnu::always_inline]] inline void runPipeline (EqBand::PlainPipeline& p, int stages, int numSamples,
                                                Input input, Output output) noexcept
{
    const int last = stages - 1;
    const auto checkedStep = [&] (int t) noexcept
    {
        for (int c = last; c >= 0; --c)
            if (t - c >= 0 && t - c < numSamples)
                runStage<Rounding> (p, c, c == 0 ? input (t) : p.pipe[c - 1]);
        if (t - last >= 0 && t - last < numSamples)
            output (t - last, p.pipe[last]);
    };

    if (numSamples <= last)
    {
        for (int t = 0; t < numSamples + last; ++t)
            checkedStep (t);
        return;
    }
    for (int t = 0; t < last; ++t)
        checkedStep (t);
    for (int t = last; t < numSamples; ++t)
    {
        for (int c = last - 1; c > 0; c -= 2)
            runStagePair<Rounding, false> (p, c, Double2{});
        runStagePair<Rounding, true> (p, 0, input (t));
        output (t - last, p.pipe[last]);
    }
    for (int t = numSamples; t < numSamples + last; ++t)
        checkedStep (t);
}
} // namespace

VELLUMBRIX_CLONES void EqBand::processChain (const ChainLink* chain, int numLinks, float* left, float* right,
                                             int numSamples, PlainPipeline& p) noexcept
{
    if (numLinks <= 0 || numSamples <= 0)
        return;

    bool plain = right != nullptr;
    for (int c = 0; c < numLinks && plain; ++c)
    {
        const EqBand& band = *chain[c].band;
        plain = chain[c].route == Route::Both && !band.satActive && band.rampRemaining[0] < 1 &&
                band.rampRemaining[1] < 1;
    }

    if (plain)
    {
        // Every band is a bare cascade: all their sections form one pipeline, each band's output
        // rounded to float after its last section.
        int stages = 0;
        for (int c = 0; c < numLinks; ++c)
            stages = loadStages (p, stages, chain[c].band->sections, chain[c].band->numSections, true);
        stages = padStages (p, stages);
        runPipeline<true> (
            p, stages, numSamples,
            [&] (int t) noexcept {
                return Double2{left[t], right[t]};
            },
            [&] (int frame, const Double2& y) noexcept
            {
                left[frame] = static_cast<float> (y[0]);
                right[frame] = static_cast<float> (y[1]);
            });
        storeStages (p, stages);
        return;
    }

    // One band over the whole block, then the next. A band's saturation and long cascades are then
    // independent from frame to frame apart from their short recursions, so consecutive frames
    // overlap in the processor. The samples are those of the per-frame order: a band only sees its
    // own state and its input sample.
    for (int c = 0; c < numLinks; ++c)
    {
        EqBand& band = *chain[c].band;
        const Route route = chain[c].route;
        if (route == Route::Both && right != nullptr)
        {
            band.processStereoBlock (left, right, numSamples, p);
        }
        else if (right != nullptr)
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

// The sample step of a stereo band over a block, in chunks: saturation of every frame, then the
// cascade through the pipeline, then the sum, the fade-in and the float store. Each frame gets
// exactly the operations of processStereo.
VELLUMBRIX_HOT_INLINE void EqBand::processStereoBlock (float* left, float* right, int numSamples,
                                                       PlainPipeline& p) noexcept
{
    for (int start = 0; start < numSamples; start += PlainPipeline::kChunk)
    {
        const int n = std::min (PlainPipeline::kChunk, numSamples - start);
        float* const l = left + start;
        float* const r = right + start;
        for (int i = 0; i < n; ++i)
            p.input[i] = Double2{l[i], r[i]};
        if (satActive)
        {
            StereoSection filter = saturation;
            Double2 drivePrev = prevDrive, shapedPrev = satShapedPrev, dc = dcOut;
            for (int i = 0; i < n; ++i)
                p.sat[i] = saturationStep (filter, drivePrev, shapedPrev, dc, p.input[i], satDrive,
                                           satCharacter, dcCoefficient);
            saturation = filter;
            prevDrive = drivePrev;
            satShapedPrev = shapedPrev;
            dcOut = dc;
        }

        const int stages = padStages (p, loadStages (p, 0, sections, numSections, false));
        runPipeline<false> (
            p, stages, n, [&] (int t) noexcept { return p.input[t]; },
            [&] (int frame, const Double2& y) noexcept { p.output[frame] = y; });
        storeStages (p, stages);

        const bool ramping = rampRemaining[0] >= 1 || rampRemaining[1] >= 1;
        for (int i = 0; i < n; ++i)
        {
            Double2 y = p.output[i];
            if (satActive)
                y += p.sat[i] * satMix;
            if (ramping)
                y = Double2{fadeIn (0, p.input[i][0], y[0]), fadeIn (1, p.input[i][1], y[1])};
            l[i] = static_cast<float> (y[0]);
            r[i] = static_cast<float> (y[1]);
        }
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
