#include "engine/EqBand.h"

#include "engine/FastTanh.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace vellumbrix
{

namespace
{
bool allFinite (const Section& s) noexcept
{
    return std::all_of (s.begin(), s.end(), [] (double v) { return std::isfinite (v); });
}

// The shaper of the saturation path: character 0 is a symmetric tanh, character 1 softens the
// negative half-wave.
inline double shape (double v, double character) noexcept
{
    const TanhPair t = fastTanhPair (v);
    const double asymmetric = v >= 0.0 ? t.full : t.half;
    return (1.0 - character) * t.full + character * asymmetric;
}
} // namespace

bool StereoSection::stateIsFinite() const noexcept
{
    return std::isfinite (s1[0]) && std::isfinite (s1[1]) && std::isfinite (s2[0]) && std::isfinite (s2[1]);
}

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
    const Section unity { 1.0, -2.0 * std::cos (w) / a0, (1.0 - alpha) / a0,
                          1.0, -2.0 * std::cos (w) / a0, (1.0 - alpha) / a0 };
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
    for (int lane = 0; lane < 2; ++lane)
    {
        satShapedPrev[lane] = 0.0;
        dcOut[lane] = 0.0;
        prevDrive[lane] = 0.0;
        rampRemaining[lane] = 0;
    }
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
    for (int lane = 0; lane < 2; ++lane)
    {
        satShapedPrev[lane] = 0.0;
        dcOut[lane] = 0.0;
        prevDrive[lane] = 0.0;
    }
}

void EqBand::updateBlock (const BandParameters& p, double sampleRate, double dynamicGainDb,
                          const BlockConstants& constants) noexcept
{
    const double s = constants.smoothing;

    // Targets; a value that is not finite keeps the band where it is.
    double gainTarget = p.gain;
    if (! std::isfinite (gainTarget))
        gainTarget = gainInitialised ? smoothedGain : 0.0;
    double freqTarget = p.freq;
    if (! std::isfinite (freqTarget))
        freqTarget = freqQInitialised ? std::exp2 (log2Freq) : 1000.0;
    double qTarget = p.q;
    if (! std::isfinite (qTarget))
        qTarget = freqQInitialised ? std::exp (lnQ) : 1.0;

    qTarget = std::clamp (qTarget, 0.1, 18.0);
    freqTarget = freqTarget < 20.0 ? 20.0 : std::min (freqTarget, constants.maxFreq);

    if (! gainInitialised)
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
    if (! freqQInitialised)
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
    if (! cacheValid)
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
    if (! satInitialised)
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
    if (wasActive && ! satActive)
        clearSaturation();
    satDrive = drive;
    satCharacter = satCharacterState;
    satMix = 0.5 * satDrive;
}

double EqBand::processLane (int lane, double x) noexcept
{
    double sat = 0.0;
    if (satActive)
    {
        const double b = saturation.processSample (lane, x);
        const double d = (1.0 + 24.0 * satDrive) * b;
        const double m = (prevDrive[lane] + d) / 2.0;
        prevDrive[lane] = d;
        const double sh = (shape (m, satCharacter) + shape (d, satCharacter)) / 2.0;
        sat = dcCoefficient * dcOut[lane] + (sh - satShapedPrev[lane]);
        satShapedPrev[lane] = sh;
        dcOut[lane] = sat;
    }

    double y = x;
    for (int k = 0; k < numSections; ++k)
        y = sections[k].processSample (lane, y);

    if (satActive)
        y += sat * satMix;

    if (rampRemaining[lane] >= 1)
    {
        y = x + (y - x) * (1.0 - static_cast<double> (rampRemaining[lane]) / static_cast<double> (rampLength[lane]));
        --rampRemaining[lane];
    }
    return y;
}

void EqBand::processBlock (ChannelMode mode, float* left, float* right, int numSamples) noexcept
{
    switch (mode)
    {
        case ChannelMode::Stereo:
            if (right != nullptr)
            {
                for (int i = 0; i < numSamples; ++i)
                {
                    left[i] = static_cast<float> (processLane (0, left[i]));
                    right[i] = static_cast<float> (processLane (1, right[i]));
                }
                return;
            }
            [[fallthrough]];
        case ChannelMode::Left:
            for (int i = 0; i < numSamples; ++i)
                left[i] = static_cast<float> (processLane (0, left[i]));
            return;
        case ChannelMode::Right:
            if (right != nullptr)
                for (int i = 0; i < numSamples; ++i)
                    right[i] = static_cast<float> (processLane (1, right[i]));
            return;
        case ChannelMode::Mid:
            if (right == nullptr)
            {
                for (int i = 0; i < numSamples; ++i)
                    left[i] = static_cast<float> (processLane (0, left[i]));
                return;
            }
            for (int i = 0; i < numSamples; ++i)
            {
                const double l = left[i], r = right[i];
                const double m = (l + r) / 2.0, s = (l - r) / 2.0;
                const double mid = processLane (0, m);
                left[i] = static_cast<float> (mid + s);
                right[i] = static_cast<float> (mid - s);
            }
            return;
        case ChannelMode::Side:
            if (right == nullptr)
                return;
            for (int i = 0; i < numSamples; ++i)
            {
                const double l = left[i], r = right[i];
                const double m = (l + r) / 2.0, s = (l - r) / 2.0;
                const double side = processLane (1, s);
                left[i] = static_cast<float> (m + side);
                right[i] = static_cast<float> (m - side);
            }
            return;
    }
}

bool EqBand::stateIsFinite() const noexcept
{
    bool finite = std::isfinite (envelope) && detector.stateIsFinite() && saturation.stateIsFinite();
    for (const auto& s : sections)
        finite = finite && s.stateIsFinite();
    for (int lane = 0; lane < 2; ++lane)
        finite = finite && std::isfinite (satShapedPrev[lane]) && std::isfinite (dcOut[lane])
                 && std::isfinite (prevDrive[lane]);
    return finite;
}

} // namespace vellumbrix
