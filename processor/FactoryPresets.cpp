/*
 * Builds the list of factory presets and applies one by index. Each entry pairs a name with a
 * function that resets every band field and four global parameters, then writes its own settings,
 * so the result for those values doesn't depend on what was loaded before. Loading runs that
 * function inside a named undo step, then updates the current-preset state and requests band
 * resets. initPresets has to fill the list first, because with an empty list loadPreset rejects
 * every index.
 */
#include "processor/PluginProcessor.h"

#include "engine/BandParameters.h"
#include "processor/ParameterWrites.h"

using namespace vellumbrix;

namespace
{
using Tree = juce::AudioProcessorValueTreeState;

// Takes a 0-based band and a value in the parameter's own units, such as 1000 for a frequency in
// Hz, not a normalized 0 to 1 value. It opens no gesture itself; loadPreset holds the gestures
// around the whole preset.
void setField (Tree& tree, int band, int field, float plainValue)
{
    setPlainValue (tree, bandParameterId (band, field), plainValue);
}

// Kept as int because setBand takes the type as int and converts it to float only when writing the
// parameter.
constexpr int lowCut = static_cast<int> (FilterType::LowCut);
constexpr int lowShelf = static_cast<int> (FilterType::LowShelf);
constexpr int bell = static_cast<int> (FilterType::Bell);
constexpr int highShelf = static_cast<int> (FilterType::HighShelf);
constexpr int highCut = static_cast<int> (FilterType::HighCut);

// Preset tables name bands 1-24; the writers take 0-based indices.
constexpr int band (int number)
{
    // band (8) gives index 7; a bare 8 passed to setBand would address the ninth band.
    return number - 1;
}
} // namespace

void QuilmoraQAudioProcessor::resetAllBands (Tree& tree)
{
    // The table is read by position with the field constant as index, so its order must match
    // those constants. A new field needs its value at the matching place: an entry left off the
    // end would silently become 0.
    static constexpr float neutral[kFieldsPerBand] = {
        0.0f,                      // on
        0.0f,                      // byp
        1000.0f,                   // freq
        0.0f,                      // gain
        1.0f,                      // q
        static_cast<float> (bell), // type
        0.0f,                      // slope 12 dB/oct
        0.0f,                      // chan Stereo
        0.0f,                      // dyn_on
        1.0f,                      // dyn_auto
        -20.0f,                    // dyn_thr
        -6.0f,                     // dyn_rng
        2.0f,                      // dyn_atk
        100.0f,                    // dyn_rel
        0.0f,                      // sat_drv
        0.5f                       // sat_chr
    };

    // Bands that are about to stay off are written too, so no slope, channel, dynamics or
    // saturation setting survives from the previous sound.
    for (int b = 0; b < kNumBands; ++b)
        for (int field = 0; field < kFieldsPerBand; ++field)
            setField (tree, b, field, neutral[field]);

    // Phase mode, kernel resolution and analyzer are the user's working setup, not part of a sound.
    setPlainValue (tree, ids::oversampling, 1.0f);
    setPlainValue (tree, ids::output, 0.0f);
    setPlainValue (tree, ids::proportionalQ, 0.0f);
    setPlainValue (tree, ids::bypass, 0.0f);
}

// Switches the band on and writes only its basic shape. Slope, channel, dynamics and saturation
// keep their values, which inside a preset are the neutral ones from resetAllBands.
void QuilmoraQAudioProcessor::setBand (Tree& tree, int b, int type, float frequencyHz, float gainDb, float q)
{
    setField (tree, b, fieldOn, 1.0f);
    setField (tree, b, fieldType, static_cast<float> (type));
    setField (tree, b, fieldFreq, frequencyHz);
    setField (tree, b, fieldGain, gainDb);
    setField (tree, b, fieldQ, q);
}

// Doesn't switch the band on, so a preset pairs it with setBand for the same band. The two write
// different fields and may come in either order.
void QuilmoraQAudioProcessor::setSaturation (Tree& tree, int b, float drive, float character)
{
    setField (tree, b, fieldSatDrive, drive);
    setField (tree, b, fieldSatCharacter, character);
}

// Turns dyn_auto off, which the reset leaves at 1, and stores the given threshold and range.
// Attack and release aren't touched, so presets run with the neutral 2 and 100.
void QuilmoraQAudioProcessor::setDynamics (Tree& tree, int b, float thresholdDb, float rangeDb)
{
    setField (tree, b, fieldDynOn, 1.0f);
    setField (tree, b, fieldDynAuto, 0.0f);
    setField (tree, b, fieldDynThreshold, thresholdDb);
    setField (tree, b, fieldDynRange, rangeDb);
}

void QuilmoraQAudioProcessor::initPresets()
{
    // Clearing first lets a repeated call rebuild the list instead of adding duplicates.
    presets.clear();

    // The wrapper captures settings by value because it stays in the list after this function has
    // returned.
    const auto add = [this] (const char* name, std::function<void (Tree&)> settings)
    {
        presets.push_back ({name, [settings] (Tree& tree)
                            {
                                // The reset must come first; run afterwards, it would wipe out
                                // what the preset has just written.
                                resetAllBands (tree);
                                settings (tree);
                            }});
    };

    add ("Default",
         [] (Tree& t)
         {
             setPlainValue (t, ids::oversampling, 1.0f);
             setBand (t, band (1), bell, 100.0f, 0.0f, 1.0f);
             setBand (t, band (2), bell, 500.0f, 0.0f, 1.0f);
             setBand (t, band (3), bell, 3000.0f, 0.0f, 1.0f);
             setBand (t, band (4), bell, 10000.0f, 0.0f, 1.0f);
         });
    add ("Vocal Air",
         [] (Tree& t)
         {
             setBand (t, band (1), lowCut, 100.0f, 0.0f, 0.7f);
             setBand (t, band (7), bell, 3000.0f, 2.0f, 0.7f);
             setBand (t, band (8), highShelf, 12000.0f, 4.5f, 0.6f);
         });
    add ("Kick Punch",
         [] (Tree& t)
         {
             setBand (t, band (1), bell, 60.0f, 4.0f, 1.2f);
             setBand (t, band (3), bell, 300.0f, -3.0f, 1.5f);
             setBand (t, band (7), bell, 4000.0f, 3.0f, 0.8f);
         });
    add ("Bass Body",
         [] (Tree& t)
         {
             setBand (t, band (1), lowShelf, 80.0f, 3.0f, 0.8f);
             setBand (t, band (3), bell, 250.0f, -2.0f, 1.0f);
             setSaturation (t, band (1), 0.3f, 0.5f);
         });
    add ("Snare Snap",
         [] (Tree& t)
         {
             setBand (t, band (1), lowCut, 80.0f, 0.0f, 0.7f);
             setBand (t, band (2), bell, 200.0f, 2.0f, 1.0f);
             setBand (t, band (7), bell, 5000.0f, 3.0f, 0.8f);
         });
    add ("Mastering Clarity",
         [] (Tree& t)
         {
             setBand (t, band (1), lowCut, 30.0f, 0.0f, 0.7f);
             setBand (t, band (3), bell, 350.0f, -1.5f, 0.7f);
             setBand (t, band (8), highShelf, 10000.0f, 1.5f, 0.5f);
             setPlainValue (t, ids::oversampling, 1.0f);
         });
    add ("Warmth",
         [] (Tree& t)
         {
             setBand (t, band (3), bell, 400.0f, 2.0f, 0.6f);
             setBand (t, band (8), highCut, 8000.0f, -2.0f, 0.6f);
             // The warm colour goes on the low-mid lift, where it is heard.
             setSaturation (t, band (3), 0.2f, 1.0f);
         });
    add ("Lo-Fi Telephone",
         [] (Tree& t)
         {
             // The two cuts leave roughly 400 Hz to 3 kHz, and the 6 dB bell at 1 kHz sits inside
             // that range.
             setBand (t, band (1), lowCut, 400.0f, 0.0f, 0.7f);
             setBand (t, band (8), highCut, 3000.0f, 0.0f, 0.7f);
             setBand (t, band (4), bell, 1000.0f, 6.0f, 2.0f);
             setSaturation (t, band (4), 0.8f, 0.5f);
         });
    add ("Brighten", [] (Tree& t) { setBand (t, band (8), highShelf, 8000.0f, 3.0f, 0.6f); });
    add ("Scoop (Smiley)",
         [] (Tree& t)
         {
             setBand (t, band (1), lowShelf, 100.0f, 3.0f, 0.8f);
             setBand (t, band (4), bell, 1000.0f, -4.0f, 0.5f);
             setBand (t, band (8), highShelf, 10000.0f, 3.0f, 0.8f);
         });
    add ("De-Harsh", [] (Tree& t) { setBand (t, band (7), bell, 3500.0f, -3.0f, 1.5f); });
    add ("Sub Boost",
         [] (Tree& t)
         {
             setBand (t, band (1), lowShelf, 60.0f, 4.0f, 1.0f);
             setBand (t, band (2), bell, 40.0f, 2.0f, 1.0f);
         });
    add ("Acoustic Gtr",
         [] (Tree& t)
         {
             setBand (t, band (1), lowCut, 100.0f, 0.0f, 0.7f);
             setBand (t, band (3), bell, 300.0f, -2.0f, 1.0f);
             setBand (t, band (8), highShelf, 12000.0f, 3.0f, 0.6f);
         });
    add ("Elec Gtr Crunch",
         [] (Tree& t)
         {
             setBand (t, band (1), lowCut, 80.0f, 0.0f, 0.7f);
             setBand (t, band (5), bell, 2500.0f, 3.0f, 0.8f);
         });
    add ("Piano Presence",
         [] (Tree& t)
         {
             setBand (t, band (4), bell, 800.0f, -2.0f, 1.0f);
             setBand (t, band (7), bell, 4000.0f, 2.0f, 0.8f);
         });
    add ("Drum Bus Glue",
         [] (Tree& t)
         {
             setBand (t, band (1), lowShelf, 60.0f, 2.0f, 0.7f);
             setBand (t, band (8), highShelf, 10000.0f, 2.0f, 0.6f);
             // The static gain is 0 dB, so the bell is flat by itself and the effect of this band
             // comes from the dynamics set next.
             setBand (t, band (3), bell, 300.0f, 0.0f, 1.0f);
             setDynamics (t, band (3), -24.0f, -3.0f);
         });
    add ("EDM Lead",
         [] (Tree& t)
         {
             setBand (t, band (5), bell, 1000.0f, 3.0f, 0.8f);
             setBand (t, band (8), highShelf, 8000.0f, 3.0f, 1.0f);
         });
    add ("Vocal De-Esser",
         [] (Tree& t)
         {
             setBand (t, band (7), bell, 7000.0f, 0.0f, 2.0f);
             setDynamics (t, band (7), -18.0f, -6.0f);
         });
    add ("Wide Air (M/S)",
         [] (Tree& t)
         {
             setBand (t, band (8), highShelf, 12000.0f, 4.0f, 0.6f);
             // Written by parameter ID, where the number counts from 1: b8 is the band set by band
             // (8) above. Other bands stay on Stereo from the reset.
             setPlainValue (t, "b8_chan", static_cast<float> (static_cast<int> (ChannelMode::Side)));
             setBand (t, band (1), lowCut, 40.0f, 0.0f, 0.7f);
             setPlainValue (t, "b1_chan", static_cast<float> (static_cast<int> (ChannelMode::Mid)));
         });
}

void QuilmoraQAudioProcessor::loadPreset (int index)
{
    // A bad index returns before anything is written, so parameters, undo history and the current
    // preset stay as they were.
    if (index < 0 || index >= static_cast<int> (presets.size()))
        return;

    beforeOwnGestures();
    {
        // The undo step is declared before the gestures, so it is destroyed after them: the
        // gestures end while the step is still open. The inner block closes both before the state
        // below changes.
        ScopedNamedUndoStep step (apvts, undoManager, "Preset: " + presets[static_cast<size_t> (index)].name);
        ScopedGesturesOnAllParameters gestures (*this);
        presets[static_cast<size_t> (index)].apply (apvts);
    }

    // The user preset name is cleared so that it doesn't remain current beside the factory index.
    // The band resets are requested last, once all the new values are in place.
    currentPresetIndex = index;
    currentUserPresetName.clear();
    requestAllBandResets();
}
