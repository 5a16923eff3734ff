/*
 * Decides which bands the FIR kernels carry and scales kernel length with sample rate, so a
 * resolution covers roughly the same time span at each supported multiple.
 */
#include "engine/FirRules.h"

#include "engine/LinearPhaseEngine.h"

#include <cmath>

namespace vellumbrix
{

bool isFirEligible (const BandParameters& band, bool linearPhaseMode)
{
    if (!linearPhaseMode || !band.on || band.bypass || band.dynOn)
        return false;

    const bool routedToFir = band.channel == ChannelMode::Stereo || band.channel == ChannelMode::Mid ||
                             band.channel == ChannelMode::Side;

    // Written so that a drive that is not a number fails.
    return routedToFir && band.satDrive <= 0.001f;
}

int firRateMultiple (double sampleRate)
{
    if (!std::isfinite (sampleRate) || sampleRate <= 0.0)
        return 1;

    // 44.1 kHz gives 0.92 and rounds to 1; 176.4 kHz gives 3.675 and rounds to 4.
    const double multiple = std::round (sampleRate / 48000.0);
    // Limited while still a double, because casting a value beyond int's range is undefined.
    return multiple < 1.0 ? 1 : (multiple > 4.0 ? 4 : static_cast<int> (multiple));
}

int tapsAtRate (double sampleRate, int resolution)
{
    const int index = juce::jlimit (0, 3, resolution);
    return juce::nextPowerOfTwo (firRateMultiple (sampleRate) * LinearPhaseEngine::kBaseTaps[index]);
}

} // namespace vellumbrix
