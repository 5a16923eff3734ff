// The band between blocks: preparation, reset and the block update that turns settings into sections.

#include "engine/EqBand.h"
#include "engine/LevelFollower.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vellumbrix
{

namespace
{
bool allFinite (const Section& s) noexcept
{
    return std::all_of (s.begin(), s.end(), [] (double v) { return std::isfinite (v); });
}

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
    // The share of the old value kept per block, with a time constant of 50 ms. At 48 kHz, 512
    // samples give exp(-512 / 2400), about 0.81, so a block closes some 19% of the gap. Using the
    // block length keeps the glide's speed independent of block size.
    c.smoothing = std::exp (-static_cast<double> (numSamples) / std::max (1.0, 0.05 * sampleRate));
    // Keeps designs below half the sample rate: 21600 Hz at 48 kHz. The fixed 40000 takes over
    // from about 88.9 kHz.
    c.maxFreq = std::min (40000.0, 0.45 * sampleRate);
    c.rampLength = std::max (1, static_cast<int> (0.005 * sampleRate));
    // About 0.99935 at 48 kHz. The upper limit applies above roughly 314 kHz and keeps the pole
    // below 1.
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
    // The coefficients were just overwritten, so the next recomputeBlock must design again even if
    // its inputs match the last design.
    cascadeDesigned = bandPassesDesigned = false;
    reset();
}

// Clears the filter memories and the initialised flags, so the next recomputeBlock jumps to its
// targets instead of gliding from old values. Coefficients and their keys stay, so a reset alone
// forces no redesign.
void EqBand::reset() noexcept
{
    for (auto& s : sections)
        s.reset();
    // Goes up wherever the cascade's state is cleared or its coefficients are redesigned.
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

// Used when type, slope or channel changes: the old memories belong to a different filter or
// signal. Both lanes' ramps are set to their full length.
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

// The order matters: the smoothed values are saved before they glide, the designs use the glided
// values, and the settled test at the end compares against the saved ones.
void EqBand::recomputeBlock (const BandParameters& p, double sampleRate, double dynamicGainDb,
                             const BlockConstants& constants) noexcept
{
    const UpdateInputs inputs = UpdateInputs::of (p, sampleRate, dynamicGainDb, constants);
    // Read before the code below sets these flags, so the first block after a reset cannot count
    // as settled.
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
    // Not std::clamp, which needs ordered bounds: at a very low sample rate maxFreq can be below
    // 20.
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
    // Dynamic gain is added after the smoothing, so the glide does not slow it down. A value that
    // is not finite counts as no change.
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
        // Gliding in logarithms gives equal ratios: halfway from 100 Hz to 10000 Hz is 1000 Hz.
        log2Freq = log2Freq * s + log2Memo (freqTarget) * (1.0 - s);
        lnQ = lnQ * s + logMemo (qTarget) * (1.0 - s);
    }
    double freq = exp2Memo (log2Freq);
    // Limited again, since the way through logarithm and exponential can round past a bound.
    freq = freq < 20.0 ? 20.0 : std::min (freq, constants.maxFreq);
    const double q = std::clamp (expMemo (lnQ), 0.1, 18.0);

    double designQ = q;
    // The bell widens at small gains: 55% of the set Q at 0 dB, all of it from 15 dB up. A Q of 2
    // at 7.5 dB becomes 2 * 0.775 = 1.55.
    if (p.type == FilterType::Bell && p.proportionalQ)
        designQ = std::clamp (q * (0.55 + 0.45 * std::min (std::abs (totalGain), 15.0) / 15.0), 0.1, 18.0);

    const int type = static_cast<int> (p.type), channel = static_cast<int> (p.channel);
    // After a reset the memories are already clear, so the choices are only noted, without a
    // restart.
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
    // The design takes the key's rounded floats, so glide steps too small for a float cause no
    // redesign.
    if (!cascadeDesigned || !(cascadeKey == designedCascade))
    {
        Section designed[kMaxSections];
        int count = 1;
        buildCascade (p.type, sampleRate, cascadeKey.freq, cascadeKey.q, cascadeKey.gain, p.slope, designed,
                      count);
        numSections = std::clamp (count, 1, kMaxSections);
        // A section with a coefficient that is not finite is skipped, and its slot keeps the
        // coefficients it had.
        for (int i = 0; i < numSections; ++i)
            if (allFinite (designed[i]))
                sections[i].setCoefficients (designed[i]);
        designedCascade = cascadeKey;
        cascadeDesigned = true;
        redesigned = true;
        ++sectionsRevision;
    }

    // These compare the unrounded values and use q rather than designQ, so gain changes do not
    // touch them.
    if (!bandPassesDesigned || freq != designedBandPassFreq || q != designedBandPassQ ||
        sampleRate != designedBandPassRate)
    {
        const Section detectorBand = bandPassSection (sampleRate, freq, 2.0);
        if (allFinite (detectorBand))
            detector.setCoefficients (detectorBand);
        // The saturation band follows the set Q only up to 3, while the detector's stays at 2.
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
    // A drive that is not finite holds the current value, or 0 on the first block.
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
    // The glide only creeps towards zero, so a small remainder is cut to exactly 0 once the target
    // is practically off.
    if (satDriveState < 0.0005 && driveTarget <= 0.001)
        drive = satDriveState = 0.0;

    const bool wasActive = satActive;
    satActive = drive > 0.001;
    // Cleared once, on switching off, so the path starts from silence when it is next used.
    if (wasActive && !satActive)
        clearSaturation();
    satDrive = drive;
    satCharacter = satCharacterState;
    satMix = 0.5 * satDrive;

    // Settled means this block changed nothing: no first-time setup, no redesign, no switch of
    // saturation, and every glide equal to the last bit.
    settled = initialised && !redesigned && wasActive == satActive && sameBits (gainBefore, smoothedGain) &&
              sameBits (log2FreqBefore, log2Freq) && sameBits (lnQBefore, lnQ) &&
              sameBits (driveBefore, satDriveState) && sameBits (characterBefore, satCharacterState);
    settledInputs = inputs;
}

// With a single channel, Stereo, Left and Mid all run on the left lane, while Right and Side have
// no signal to work on.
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
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return Route::None;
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
