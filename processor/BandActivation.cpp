#include "processor/PluginProcessor.h"

#include "engine/BandParameters.h"
#include "processor/ParameterWrites.h"

#include <cmath>

using namespace vellumbrix;

// The caller opens the named undo step first; these only write, each write in its own gesture, and
// record the writes at once so they land in that step.

int QuilmoraQAudioProcessor::activateNextBand (float frequencyHz, float gainDb)
{
    // A non-finite frequency or gain would put a NaN into the band's parameters.
    if (!std::isfinite (frequencyHz) || !std::isfinite (gainDb))
        return -1;

    // Below the lows a band is most useful as a cut, likewise above the highs.
    auto type = FilterType::Bell;
    float q = 1.0f;
    if (frequencyHz < 80.0f)
    {
        type = FilterType::LowCut;
        q = 0.707f;
    }
    else if (frequencyHz > 16000.0f)
    {
        type = FilterType::HighCut;
        q = 0.707f;
    }

    int freeBand = -1;
    for (int b = 0; b < kNumBands && freeBand < 0; ++b)
        if (const auto* on = eqEngine.bandParams[b][fieldOn]; on != nullptr && on->load() < 0.5f)
            freeBand = b;
    if (freeBand < 0)
        return -1;

    beforeOwnGestures();
    const auto write = [this, freeBand] (int field, float plainValue)
    { setPlainValueInGesture (apvts, bandParameterId (freeBand, field), plainValue); };

    write (fieldOn, 1.0f);
    write (fieldFreq, frequencyHz);
    write (fieldGain, gainDb);
    write (fieldType, static_cast<float> (static_cast<int> (type)));
    write (fieldQ, q);

    // Whatever the band held before it was switched off starts over from the defaults.
    for (int field : {fieldBypass, fieldChannel, fieldSlope, fieldDynOn, fieldDynAuto, fieldDynThreshold,
                      fieldDynRange, fieldDynAttack, fieldDynRelease, fieldSatDrive, fieldSatCharacter})
        if (auto* parameter = apvts.getParameter (bandParameterId (freeBand, field)))
            write (field, parameter->convertFrom0to1 (parameter->getDefaultValue()));

    flushParameterChangesToUndo (apvts);
    eqEngine.bandResetRequested[static_cast<size_t> (freeBand)].store (true);
    return freeBand;
}

void QuilmoraQAudioProcessor::deactivateBand (int band)
{
    if (band < 0 || band >= kNumBands)
        return;

    beforeOwnGestures();
    setPlainValueInGesture (apvts, bandParameterId (band, fieldOn), 0.0f);
    setPlainValueInGesture (apvts, bandParameterId (band, fieldGain), 0.0f);

    flushParameterChangesToUndo (apvts);
    eqEngine.bandResetRequested[static_cast<size_t> (band)].store (true);
}
