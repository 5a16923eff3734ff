#include "ui/canvas/EqDisplay.h"

#include "processor/PluginProcessor.h"

#include <cmath>

// The view settings the canvas keeps as properties of the plug-in state, so they travel with presets,
// A/B slots and the host's session: read once when the canvas opens, written by their setters.
namespace vellumbrix::ui
{
namespace
{
const juce::Identifier dbViewKey { "dbView" };
const juce::Identifier peakHoldKey { "analyzerPeakHold" };
const juce::Identifier noteSnapKey { "noteSnap" };
const juce::Identifier resonanceHunterKey { "resonanceHunter" };
const juce::Identifier mascotReactionsKey { "mascotReactions" };

// A stored number, or the fallback when the property is missing, not a number or not finite.
double numberProperty (const juce::ValueTree& state, const juce::Identifier& key, double fallback)
{
    const auto& v = state.getProperty (key);
    if (!(v.isDouble() || v.isInt() || v.isInt64() || v.isBool()))
        return fallback;
    const double d = static_cast<double> (v);
    return std::isfinite (d) ? d : fallback;
}

bool boolProperty (const juce::ValueTree& state, const juce::Identifier& key, bool fallback)
{
    const auto& v = state.getProperty (key);
    if (v.isBool() || v.isInt() || v.isInt64())
        return static_cast<bool> (v);
    if (v.isDouble())
        return std::isfinite (static_cast<double> (v)) ? static_cast<double> (v) != 0.0 : fallback;
    if (v.isString())
        return v.toString() == "1" || v.toString() == "true" ? true
             : (v.toString() == "0" || v.toString() == "false" ? false : fallback);
    return fallback;
}

float snapDbRange (float v)
{
    if (std::abs (v - 6.0f) < std::abs (v - 12.0f) && std::abs (v - 6.0f) < std::abs (v - 24.0f))
        return 6.0f;
    return std::abs (v - 24.0f) > std::abs (v - 12.0f) ? 12.0f : 24.0f;
}

// Turns a switch of the view on or off and stores it in the state; false when it already stood so.
bool storeSwitch (juce::ValueTree state, const juce::Identifier& key, bool& setting, bool on)
{
    if (on == setting)
        return false;
    setting = on;
    state.setProperty (key, on, nullptr);
    return true;
}
} // namespace

void EqDisplay::readViewSettings()
{
    const auto state = processor.apvts.state;
    dbRange = snapDbRange (static_cast<float> (numberProperty (state, dbViewKey, 24.0)));
    peakHold = boolProperty (state, peakHoldKey, false);
    analyzer.setPeakHold (peakHold, analyzerMode(), processor.analyzerChan.load (std::memory_order_relaxed));
    noteSnap = boolProperty (state, noteSnapKey, false);
    resonanceHunter = boolProperty (state, resonanceHunterKey, false);
    mascotReactions = boolProperty (state, mascotReactionsKey, true);
}

void EqDisplay::setDbView (float db)
{
    const float r = snapDbRange (db);
    if (r == dbRange)
        return;
    dbRange = r;
    processor.apvts.state.setProperty (dbViewKey, static_cast<double> (r), nullptr);
    ghostCurve.clear();
    ++ghostSerial;
    curveMorphTicks = 0;
    repaint();
}

void EqDisplay::setAnalyzerPeakHold (bool on)
{
    if (!storeSwitch (processor.apvts.state, peakHoldKey, peakHold, on))
        return;
    if (on)
        analyzer.setPeakHold (true, analyzerMode(), processor.analyzerChan.load (std::memory_order_relaxed));
    repaint();
}

void EqDisplay::setNoteSnapMode (bool on)
{
    if (!storeSwitch (processor.apvts.state, noteSnapKey, noteSnap, on))
        return;
    updateHint();
    repaint();
}

void EqDisplay::setResonanceHunter (bool on)
{
    if (!storeSwitch (processor.apvts.state, resonanceHunterKey, resonanceHunter, on))
        return;
    analyzer.setResonanceHunter (on);
    updateHint();
    repaint();
}

void EqDisplay::setMascotReactions (bool on)
{
    if (!storeSwitch (processor.apvts.state, mascotReactionsKey, mascotReactions, on))
        return;
    if (!on)
        reactionTicks = 0;
    repaint();
}
} // namespace vellumbrix::ui
