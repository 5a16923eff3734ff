#include "engine/EqBand.h"
#include "engine/CpuDispatch.h"

#include "engine/FastTanh.h"
#include "engine/LevelFollower.h"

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

// The shaper of the saturation path, value by value: character 0 is a symmetric tanh, character 1
// softens the negative half-wave. In single precision, with a tanh accurate to float rounding: the
// shaped signal only feeds the small parallel saturation path.
template <typename V>
[[gnu::always_inline]] inline void shape (const V& v, float character, V& result) noexcept
{
    TanhPair<V> t;
    fastTanhPair (v, t);
    const V asymmetric = v >= 0.0f ? t.full : t.half;
    result = (1.0f - character) * t.full + character * asymmetric;
}

// Each lane's mean of its shaped midpoint and shaped driven sample, given as {m0, m1, d0, d1}.
[[gnu::always_inline]] inline Double2 laneMeans (Single4 shaped) noexcept
{
    const Double4 wide = __builtin_convertvector(shaped, Double4);
    return (Double2{wide[0], wide[1]} + Double2{wide[2], wide[3]}) / 2.0;
}

// The shaper on the midpoint m and the driven sample d of both lanes, {m0, m1, d0, d1}.
[[gnu::always_inline]] inline Double2 shapedMean (const Double4& both, float character) noexcept
{
    Single4 shaped;
    shape (__builtin_convertvector(both, Single4), character, shaped);
    return laneMeans (shaped);
}
} // namespace

namespace
{
bool isFinite (Double2 v) noexcept
{
    return std::isfinite (v[0]) && std::isfinite (v[1]);
}

// Equal as stored: 0 and -0 differ, a NaN equals itself.
bool sameBits (double a, double b) noexcept
{
    return std::memcmp (&a, &b, sizeof a) == 0;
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
    ++sectionsRevision;
    detector.reset();
    saturation.reset();
    satShapedPrev = dcOut = prevDrive = Double2{};
    rampRemaining[0] = rampRemaining[1] = 0;
    gainInitialised = false;
    cacheValid = false;
    settled = false;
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
    ++sectionsRevision;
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

void EqBand::recomputeBlock (const BandParameters& p, double sampleRate, double dynamicGainDb,
                             const BlockConstants& constants) noexcept
{
    const UpdateInputs inputs = UpdateInputs::of (p, sampleRate, dynamicGainDb, constants);
    const bool initialised = gainInitialised && freqQInitialised && satInitialised && cacheValid &&
                             cascadeDesigned && bandPassesDesigned;
    const double gainBefore = smoothedGain, log2FreqBefore = log2Freq, lnQBefore = lnQ,
                 driveBefore = satDriveState, characterBefore = satCharacterState;
    bool redesigned = false;

    const double s = constants.smoothing;

    // Targets; a value that is not finite keeps the band where it is.
    double gainTarget = static_cast<double> (p.gain);
    if (!std::isfinite (gainTarget))
        gainTarget = gainInitialised ? smoothedGain : 0.0;
    double freqTarget = static_cast<double> (p.freq);
    if (!std::isfinite (freqTarget))
        freqTarget = freqQInitialised ? exp2Memo (log2Freq) : 1000.0;
    double qTarget = static_cast<double> (p.q);
    if (!std::isfinite (qTarget))
        qTarget = freqQInitialised ? expMemo (lnQ) : 1.0;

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
        log2Freq = log2Memo (freqTarget);
        lnQ = logMemo (qTarget);
        freqQInitialised = true;
    }
    else
    {
        log2Freq = log2Freq * s + log2Memo (freqTarget) * (1.0 - s);
        lnQ = lnQ * s + logMemo (qTarget) * (1.0 - s);
    }
    double freq = exp2Memo (log2Freq);
    freq = freq < 20.0 ? 20.0 : std::min (freq, constants.maxFreq);
    const double q = std::clamp (expMemo (lnQ), 0.1, 18.0);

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
        redesigned = true;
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
        redesigned = true;
        ++sectionsRevision;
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
        redesigned = true;
    }

    dcCoefficient = constants.dcPole;

    // Saturation settings.
    double driveTarget = static_cast<double> (p.satDrive);
    driveTarget = std::isfinite (driveTarget) ? std::clamp (driveTarget, 0.0, 1.0)
                                              : (satInitialised ? satDriveState : 0.0);
    double characterTarget = static_cast<double> (p.satCharacter);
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

    settled = initialised && !redesigned && wasActive == satActive && sameBits (gainBefore, smoothedGain) &&
              sameBits (log2FreqBefore, log2Freq) && sameBits (lnQBefore, lnQ) &&
              sameBits (driveBefore, satDriveState) && sameBits (characterBefore, satCharacterState);
    settledInputs = inputs;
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
    const Double2 sh = shapedMean (Double4{m[0], m[1], d[0], d[1]}, static_cast<float> (character));
    const Double2 sat = dcPole * dcOut + (sh - shapedPrev);
    shapedPrev = sh;
    dcOut = sat;
    return sat;
}

// The stereo saturation path over a run of frames up to its DC blocker, frame by frame the
// operations of saturationStep: the band-pass, then the shaper. Only the band-pass carries a
// recursion; the shaper's long chain per frame (a tanh pair from one exponential and a division)
// overlaps from frame to frame, two frames to a vector. `shaped` receives each frame's shaped value.
[[gnu::always_inline]] inline void shapeSaturationRun (StereoSection& filter, Double2& prevDrive,
                                                      const Double2* x, Double2* shaped, int n, double drive,
                                                      double character) noexcept
{
    for (int i = 0; i < n; ++i)
        shaped[i] = filter.processStereo (x[i]);

    const float characterSingle = static_cast<float> (character);
    Double2 drivePrev = prevDrive;
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const Double2 d0 = (1.0 + 24.0 * drive) * shaped[i], d1 = (1.0 + 24.0 * drive) * shaped[i + 1];
        const Double2 m0 = (drivePrev + d0) / 2.0, m1 = (d0 + d1) / 2.0;
        drivePrev = d1;
        const Double4 first{m0[0], m0[1], d0[0], d0[1]}, second{m1[0], m1[1], d1[0], d1[1]};
        const Single4 narrowFirst = __builtin_convertvector(first, Single4);
        const Single4 narrowSecond = __builtin_convertvector(second, Single4);
        Single8 both;
        shape (__builtin_shufflevector (narrowFirst, narrowSecond, 0, 1, 2, 3, 4, 5, 6, 7), characterSingle,
               both);
        shaped[i] = laneMeans (__builtin_shufflevector (both, both, 0, 1, 2, 3));
        shaped[i + 1] = laneMeans (__builtin_shufflevector (both, both, 4, 5, 6, 7));
    }
    for (; i < n; ++i)
    {
        const Double2 d = (1.0 + 24.0 * drive) * shaped[i];
        const Double2 m = (drivePrev + d) / 2.0;
        drivePrev = d;
        shaped[i] = shapedMean (Double4{m[0], m[1], d[0], d[1]}, characterSingle);
    }
    prevDrive = drivePrev;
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
        Single4 shaped;
        shape (Single4{static_cast<float> (m), static_cast<float> (d), 0.0f, 0.0f},
               static_cast<float> (satCharacter), shaped);
        const double sh = (static_cast<double> (shaped[0]) + static_cast<double> (shaped[1])) / 2.0;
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

// Widens four floats. Element by element: GCC splits a whole-vector widening into halves. The empty
// statement keeps it from merging neighbouring widenings through lane shuffles.
[[gnu::always_inline]] inline void widen (Single4 narrow, Double4& wide) noexcept
{
    asm ("" : "+x"(narrow));
    wide = Double4{static_cast<double> (narrow[0]), static_cast<double> (narrow[1]),
                   static_cast<double> (narrow[2]), static_cast<double> (narrow[3])};
}

// Both channels as frames of two doubles, and back to floats, four frames at a time.
[[gnu::always_inline]] inline void toFrames (const float* left, const float* right, Double2* frames, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Single4 l, r;
        std::memcpy (&l, left + i, sizeof l);
        std::memcpy (&r, right + i, sizeof r);
        Double4 first, second;
        widen (__builtin_shufflevector (l, r, 0, 4, 1, 5), first);
        widen (__builtin_shufflevector (l, r, 2, 6, 3, 7), second);
        store4 (frames + i, first);
        store4 (frames + i + 2, second);
    }
    for (; i < n; ++i)
        frames[i] = Double2{static_cast<double> (left[i]), static_cast<double> (right[i])};
}

// Samples whose magnitude exceeds `limit`, and NaN, become 0; a limit of 0 keeps every sample.
template <bool guarded> [[gnu::always_inline]] inline Single4 limited (Single4 v, float limit) noexcept
{
    if constexpr (guarded)
    {
        SingleBits4 bits;
        std::memcpy (&bits, &v, sizeof bits);
        Single4 magnitude;
        const SingleBits4 magnitudeBits = bits & 0x7fffffff;
        std::memcpy (&magnitude, &magnitudeBits, sizeof magnitude);
        return magnitude <= limit ? v : Single4{}; // false for NaN
    }
    return v;
}

template <bool guarded>
[[gnu::always_inline]] inline void fromFrames (const Double2* frames, float* left, float* right, int n, float limit) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Double4 first, second;
        load4 (frames + i, first);
        load4 (frames + i + 2, second);
        const Single4 a = __builtin_convertvector(first, Single4), b = __builtin_convertvector(second, Single4);
        const Single4 l = limited<guarded> (__builtin_shufflevector (a, b, 0, 2, 4, 6), limit);
        const Single4 r = limited<guarded> (__builtin_shufflevector (a, b, 1, 3, 5, 7), limit);
        std::memcpy (left + i, &l, sizeof l);
        std::memcpy (right + i, &r, sizeof r);
    }
    for (; i < n; ++i)
    {
        const Single4 frame = limited<guarded> (
            Single4{static_cast<float> (frames[i][0]), static_cast<float> (frames[i][1]), 0.0f, 0.0f}, limit);
        left[i] = frame[0];
        right[i] = frame[1];
    }
}

// Which stages of a group round their output to float: none (a lone band's cascade), all (a chain
// of single-section bands) or those where a band ends.
enum class Rounding
{
    None,
    Some,
    All
};

// A group of P stage pairs run in place over a buffer of frames with its state in registers. Pair k
// holds group stage k in its low half and stage P + k in its high half: each half is a chain of P
// stages, and the end of the low chain feeds the start of the high one. In step t stage j works on
// frame t - j, taking what stage j - 1 produced in step t - 1, so the stages of a step are
// independent and their recursions overlap. Every stage does exactly what
// StereoSection::processStereo does.
//
// `frameWork` sees every input frame once, in order, as it enters: work with a recursion of its own
// runs there alongside the stages'.
template <int P, Rounding R, typename FrameWork>
[[gnu::always_inline]] inline void runStageGroup (EqBand::PlainPipeline& p, int firstPair, Double2* io,
                                                  int numSamples, FrameWork& frameWork) noexcept
{
    constexpr int depth = 2 * P - 1; // steps between a frame entering and leaving the group
    FrameWork work = frameWork;      // a local copy stays in registers; stores through `io` cannot reach it
    EqBand::PlainPipeline::StagePair* const pairs = p.pairs + firstPair;
    Double4 s1[P], s2[P], y[P];
#pragma GCC unroll 8
    for (int k = 0; k < P; ++k)
    {
        load4 (pairs[k].s1, s1[k]);
        load4 (pairs[k].s2, s2[k]);
        y[k] = Double4{};
    }

    // One step of pair k on its input x: its state moves on and `out` is its unrounded output.
    const auto stage = [&] (int k, const Double4& x, Double4& out) noexcept
    {
        const auto& pair = pairs[k];
        Double4 b0, b1, b2, a1, a2;
        load4 (pair.b0, b0);
        load4 (pair.b1, b1);
        load4 (pair.b2, b2);
        load4 (pair.a1, a1);
        load4 (pair.a2, a2);
        out = b0 * x + s1[k];
        s1[k] = b1 * x - a1 * out + s2[k];
        s2[k] = b2 * x - a2 * out;
    };
    const auto roundOutput = [&] (int k, const Double4& out) noexcept
    {
        if constexpr (R == Rounding::None)
        {
            y[k] = out;
        }
        else
        {
            Double4 rounded;
            widen (__builtin_convertvector(out, Single4), rounded);
            if constexpr (R == Rounding::All)
            {
                y[k] = rounded;
            }
            else
            {
                Int4 mask;
                std::memcpy (&mask, pairs[k].roundAfter, sizeof mask);
                y[k] = mask ? rounded : out;
            }
        }
    };
    // The last pair's output is only used by halves: the low one enters the group again, the high
    // one leaves it. Rounded half by half, so that neither waits for a lane shuffle.
    const auto roundLastOutput = [&] (const Double4& out, Double2& low, Double2& high) noexcept
    {
        low = __builtin_shufflevector (out, out, 0, 1);
        high = __builtin_shufflevector (out, out, 2, 3);
        if constexpr (R != Rounding::None)
        {
            Single4 narrow = __builtin_convertvector(out, Single4);
            asm ("" : "+x"(narrow));
            const Double2 roundedLow = __builtin_convertvector(__builtin_shufflevector (narrow, narrow, 0, 1), Double2);
            // The upper pair is moved down first: taken where it is, it would be widened one by one.
            Single4 upper = __builtin_shufflevector (narrow, narrow, 2, 3, 0, 1);
            asm ("" : "+x"(upper));
            const Double2 roundedHigh = __builtin_convertvector(__builtin_shufflevector (upper, upper, 0, 1), Double2);
            if constexpr (R == Rounding::All)
            {
                low = roundedLow;
                high = roundedHigh;
            }
            else
            {
                low = pairs[P - 1].roundAfter[0] ? roundedLow : low;
                high = pairs[P - 1].roundAfter[1] ? roundedHigh : high;
            }
        }
    };

    // Later pairs first: each takes the output its predecessor left in the step before. The last
    // pair's output is kept as the next step's entering vector and the frame leaving, never in a
    // register of its own.
    Double4 entering{};
    const auto step = [&] (int t, const Double2& in) noexcept
    {
        Double2 low, high;
#pragma GCC unroll 8
        for (int k = P - 1; k >= 0; --k)
        {
            Double4 out;
            stage (k, k == 0 ? entering : y[k == 0 ? 0 : k - 1], out);
            if (k == P - 1)
                roundLastOutput (out, low, high);
            else
                roundOutput (k, out);
        }
        entering = __builtin_shufflevector (in, low, 0, 1, 2, 3);
        if (t >= depth)
            io[t - depth] = high;
    };

    // While the group fills and drains, stages with no frame of the block keep their state.
    const auto partialStep = [&] (int t, const Double2& in) noexcept
    {
        Double4 kept1[P], kept2[P];
#pragma GCC unroll 8
        for (int k = 0; k < P; ++k)
        {
            kept1[k] = s1[k];
            kept2[k] = s2[k];
        }
        step (t, in);
#pragma GCC unroll 8
        for (int k = 0; k < P; ++k)
        {
            const Int4 frame = static_cast<long long> (t) - Int4{k, k, P + k, P + k};
            const Int4 valid = (frame >= 0) & (frame < static_cast<long long> (numSamples));
            s1[k] = valid ? s1[k] : kept1[k];
            s2[k] = valid ? s2[k] : kept2[k];
        }
    };

    // Step t takes frame t and readies frame t + 1 to enter.
    const int steps = numSamples + depth;
    const auto next = [&] (int t) noexcept { return t + 1 < numSamples ? io[t + 1] : Double2{}; };
    // Frame t + 1 goes to the frame work as it is readied; the draining steps ready none.
    entering = __builtin_shufflevector (io[0], Double2{}, 0, 1, 2, 3);
    work.addFrame (io[0]);
    int t = 0;
    for (; t < std::min (depth, steps); ++t)
    {
        const Double2 in = next (t);
        if (t + 1 < numSamples)
            work.addFrame (in);
        partialStep (t, in);
    }
    for (; t < numSamples - 1; ++t)
    {
        const Double2 in = io[t + 1];
        work.addFrame (in);
        step (t, in);
    }
    for (; t < steps; ++t)
        partialStep (t, next (t));

#pragma GCC unroll 8
    for (int k = 0; k < P; ++k)
    {
        store4 (pairs[k].s1, s1[k]);
        store4 (pairs[k].s2, s2[k]);
    }
    frameWork = work;
}

// Per-frame work for groups that carry none.
struct NoFrameWork
{
    [[gnu::always_inline]] void addFrame (Double2) noexcept {}
};

template <int P, typename FrameWork>
[[gnu::always_inline]] inline void runStageGroup (EqBand::PlainPipeline& p, int firstPair, Double2* io,
                                                  int numSamples, Rounding rounding, FrameWork& work) noexcept
{
    switch (rounding)
    {
        case Rounding::None:
            runStageGroup<P, Rounding::None> (p, firstPair, io, numSamples, work);
            break;
        case Rounding::Some:
            runStageGroup<P, Rounding::Some> (p, firstPair, io, numSamples, work);
            break;
        case Rounding::All:
            runStageGroup<P, Rounding::All> (p, firstPair, io, numSamples, work);
            break;
    }
}

Rounding groupRounding (const EqBand::PlainPipeline& p, int firstPair, int numPairs) noexcept
{
    int rounded = 0;
    for (int k = firstPair; k < firstPair + numPairs; ++k)
        for (const Int2& mask : p.pairs[k].roundAfter)
            rounded += mask[0] != 0 ? 1 : 0;
    return rounded == 0 ? Rounding::None : rounded == 2 * numPairs ? Rounding::All : Rounding::Some;
}

template <typename FrameWork>
[[gnu::always_inline]] inline void runSizedStageGroup (EqBand::PlainPipeline& p, int firstPair, int numPairs,
                                                       Double2* io, int numSamples, FrameWork& work) noexcept
{
    const Rounding rounding = groupRounding (p, firstPair, numPairs);
    switch (numPairs)
    {
        case 1:
            runStageGroup<1> (p, firstPair, io, numSamples, rounding, work);
            break;
        case 2:
            runStageGroup<2> (p, firstPair, io, numSamples, rounding, work);
            break;
        case 3:
            runStageGroup<3> (p, firstPair, io, numSamples, rounding, work);
            break;
        default:
            runStageGroup<EqBand::PlainPipeline::kMaxGroupPairs> (p, firstPair, io, numSamples, rounding,
                                                                  work);
            break;
    }
}

// Where a stage of the pipeline lives: stages are split into groups of up to kMaxGroupPairs pairs,
// as even as possible, and group stage j of a group of P pairs sits in pair j % P, half j / P.
struct StageLayout
{
    int pairs = 0, groups = 0;

    StageLayout (int stages) noexcept
        : pairs ((stages + 1) / 2),
          groups ((pairs + EqBand::PlainPipeline::kMaxGroupPairs - 1) / EqBand::PlainPipeline::kMaxGroupPairs)
    {
    }

    int firstPair (int group) const noexcept { return group * pairs / groups; }
    int groupPairs (int group) const noexcept { return firstPair (group + 1) - firstPair (group); }

    int slot (int stage) const noexcept
    {
        int group = stage * groups / (2 * pairs);
        while (2 * firstPair (group + 1) <= stage)
            ++group;
        while (2 * firstPair (group) > stage)
            --group;
        const int first = firstPair (group), size = groupPairs (group), local = stage - 2 * first;
        return 2 * (first + local % size) + local / size;
    }
};

// Copies sections into pipeline stages from `stage` on; with `roundLast` the last one rounds its
// output to float. Returns the next free stage.
int loadStages (EqBand::PlainPipeline& p, const StageLayout& layout, int stage, StereoSection* sections,
                int count, bool roundLast) noexcept
{
    // Walks the groups alongside the stages instead of searching each stage's group.
    int group = stage * layout.groups / std::max (1, 2 * layout.pairs);
    while (group > 0 && 2 * layout.firstPair (group) > stage)
        --group;
    while (2 * layout.firstPair (group + 1) <= stage)
        ++group;
    int first = layout.firstPair (group), size = layout.groupPairs (group), local = stage - 2 * first;
    for (int k = 0; k < count; ++k, ++stage, ++local)
    {
        if (local == 2 * size)
        {
            ++group;
            first = layout.firstPair (group);
            size = layout.groupPairs (group);
            local = 0;
        }
        const int slot = local < size ? 2 * (first + local) : 2 * (first + local - size) + 1, half = slot % 2;
        StereoSection& section = sections[k];
        auto& pair = p.pairs[slot / 2];
        pair.b0[half] = section.b0;
        pair.b1[half] = section.b1;
        pair.b2[half] = section.b2;
        pair.a1[half] = section.a1;
        pair.a2[half] = section.a2;
        pair.s1[half] = section.s1;
        pair.s2[half] = section.s2;
        pair.roundAfter[half] = Int2{} - (roundLast && k == count - 1 ? 1 : 0);
        p.source[slot] = &section;
    }
    return stage;
}

// Fills an odd count up with a pass-through stage (y = x exactly) so that the stages pair up.
void padStages (EqBand::PlainPipeline& p, const StageLayout& layout, int stages) noexcept
{
    p.paddingSlot = -1;
    if (stages % 2 == 0)
        return;
    const int slot = layout.slot (stages), half = slot % 2;
    p.paddingSlot = slot;
    auto& pair = p.pairs[slot / 2];
    pair.b0[half] = Double2{1.0, 1.0};
    pair.b1[half] = pair.b2[half] = pair.a1[half] = pair.a2[half] = pair.s1[half] = pair.s2[half] = Double2{};
    pair.roundAfter[half] = Int2{};
    p.source[slot] = nullptr;
}

void storeStages (const EqBand::PlainPipeline& p, const StageLayout& layout) noexcept
{
    for (int slot = 0; slot < 2 * layout.pairs; ++slot)
        if (p.source[slot] != nullptr)
        {
            p.source[slot]->s1 = p.pairs[slot / 2].s1[slot % 2];
            p.source[slot]->s2 = p.pairs[slot / 2].s2[slot % 2];
        }
}

// Every group of the pipeline over the frames of `io`, in place, one group after the other. A given
// `level` follows the input frames alongside the first group, the only one that sees them.
VELLUMBRIX_CLONES void runStageGroups (EqBand::PlainPipeline& p, const StageLayout& layout, Double2* io,
                                       int numSamples, ProgrammeLevel* level) noexcept
{
    NoFrameWork none;
    for (int g = 0; g < layout.groups; ++g)
    {
        const int first = layout.firstPair (g), size = layout.groupPairs (g);
        if (g == 0 && level != nullptr)
            runSizedStageGroup (p, first, size, io, numSamples, *level);
        else
            runSizedStageGroup (p, first, size, io, numSamples, none);
    }
}
} // namespace

VELLUMBRIX_CLONES bool EqBand::processChain (const ChainLink* chain, int numLinks, float* left, float* right,
                                             int numSamples, PlainPipeline& p, ProgrammeLevel* level,
                                             float outputLimit) noexcept
{
    if (numSamples <= 0)
        return false;

    bool plain = right != nullptr && numLinks > 0;
    int stages = 0;
    for (int c = 0; c < numLinks && plain; ++c)
    {
        const EqBand& band = *chain[c].band;
        plain = chain[c].route == Route::Both && !band.satActive && band.rampRemaining[0] < 1 &&
                band.rampRemaining[1] < 1;
        stages += band.numSections;
    }

    // Anywhere but in the pipeline the level follows the input before anything changes it.
    if (level != nullptr && !plain)
        level->addBlock (left, right, numSamples);
    if (numLinks <= 0)
        return false;

    if (plain)
    {
        // Every band is a bare cascade: all their sections form one pipeline, each band's output
        // rounded to float after its last section. The stages still hold the chain of the block
        // before, with the state stored back after it, unless a band has changed since.
        const StageLayout layout (stages);
        bool loaded = p.numLoaded == numLinks;
        for (int c = 0; c < numLinks && loaded; ++c)
            loaded =
                p.loadedBands[c] == chain[c].band && p.loadedRevisions[c] == chain[c].band->sectionsRevision;
        if (loaded)
        {
            // A pass-through stage keeps no state, but a non-finite input would leave some.
            if (p.paddingSlot >= 0)
            {
                auto& padding = p.pairs[p.paddingSlot / 2];
                padding.s1[p.paddingSlot % 2] = padding.s2[p.paddingSlot % 2] = Double2{};
            }
        }
        else
        {
            int stage = 0;
            for (int c = 0; c < numLinks; ++c)
            {
                EqBand& band = *chain[c].band;
                stage = loadStages (p, layout, stage, band.sections, band.numSections, true);
                p.loadedBands[c] = &band;
                p.loadedRevisions[c] = band.sectionsRevision;
            }
            padStages (p, layout, stage);
            p.numLoaded = numLinks;
        }
        for (int start = 0; start < numSamples; start += PlainPipeline::kChunk)
        {
            const int n = std::min (PlainPipeline::kChunk, numSamples - start);
            float* const l = left + start;
            float* const r = right + start;
            toFrames (l, r, p.input, n);
            runStageGroups (p, layout, p.input, n, level);
            if (outputLimit > 0.0f)
                fromFrames<true> (p.input, l, r, n, outputLimit);
            else
                fromFrames<false> (p.input, l, r, n, outputLimit);
        }
        storeStages (p, layout);
        return outputLimit > 0.0f;
    }

    // The band-by-band path loads its own stages.
    p.numLoaded = -1;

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
                const Double2 y = band.processRouted (
                    route, Double2{static_cast<double> (left[i]), static_cast<double> (right[i])});
                left[i] = static_cast<float> (y[0]);
                right[i] = static_cast<float> (y[1]);
            }
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                left[i] = static_cast<float> (band.processRouted (route, Double2{static_cast<double> (left[i]), 0.0})[0]);
        }
    }
    return false;
}

// The sample step of a stereo band over a block, in chunks: saturation of every frame, then the
// cascade through the pipeline, then the sum, the fade-in and the float store. Each frame gets
// exactly the operations of processStereo.
VELLUMBRIX_HOT_INLINE void EqBand::processStereoBlock (float* left, float* right, int numSamples,
                                                       PlainPipeline& p) noexcept
{
    const StageLayout layout (numSections);
    padStages (p, layout, loadStages (p, layout, 0, sections, numSections, false));
    for (int start = 0; start < numSamples; start += PlainPipeline::kChunk)
    {
        const int n = std::min (PlainPipeline::kChunk, numSamples - start);
        float* const l = left + start;
        float* const r = right + start;
        toFrames (l, r, p.input, n);
        std::copy (p.input, p.input + n, p.output);
        if (satActive)
        {
            StereoSection filter = saturation; // local copies stay in registers
            Double2 drivePrev = prevDrive;
            shapeSaturationRun (filter, drivePrev, p.input, p.sat, n, satDrive, satCharacter);
            saturation = filter;
            prevDrive = drivePrev;
        }

        runStageGroups (p, layout, p.output, n, nullptr);

        // The saturation's DC blocker runs here, its short recursion alongside the output's work.
        const bool ramping = rampRemaining[0] >= 1 || rampRemaining[1] >= 1;
        Double2 shapedPrev = satShapedPrev, dc = dcOut;
        for (int i = 0; i < n; ++i)
        {
            Double2 y = p.output[i];
            if (satActive)
            {
                dc = dcCoefficient * dc + (p.sat[i] - shapedPrev);
                shapedPrev = p.sat[i];
                y += dc * satMix;
            }
            if (ramping)
                y = Double2{fadeIn (0, p.input[i][0], y[0]), fadeIn (1, p.input[i][1], y[1])};
            l[i] = static_cast<float> (y[0]);
            r[i] = static_cast<float> (y[1]);
        }
        satShapedPrev = shapedPrev;
        dcOut = dc;
    }
    storeStages (p, layout);
}

bool EqBand::stateIsFinite() const noexcept
{
    // Sections past the cascade and an idle saturation path keep the state they had when they last
    // ran, and that was checked then.
    bool finite = std::isfinite (envelope) && detector.stateIsFinite();
    for (int k = 0; k < numSections; ++k)
        finite &= sections[k].stateIsFinite();
    if (satActive)
        finite &= saturation.stateIsFinite() && isFinite (satShapedPrev) && isFinite (dcOut) &&
                  isFinite (prevDrive);
    return finite;
}

} // namespace vellumbrix
