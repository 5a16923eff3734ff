#include "ui/canvas/EqDisplay.h"

#include "processor/ParameterWrites.h"
#include "processor/PluginProcessor.h"

// Band memos live in the plug-in state as "b<n>_memo", so they travel with presets and A/B slots, and
// every change goes through the undo manager.
namespace vellumbrix::ui
{
juce::String EqDisplay::memoKey (int band) const
{
    return "b" + juce::String (band + 1) + "_memo";
}

juce::String EqDisplay::getMemo (int band) const
{
    if (band < 0 || band >= vellumbrix::kNumBands)
        return {};
    return processor.apvts.state.getProperty (juce::Identifier (memoKey (band))).toString();
}

void EqDisplay::eraseMemo (int band)
{
    if (getMemo (band).isEmpty())
        return;
    ScopedNamedUndoStep step (processor.apvts, processor.undoManager, "Erase memo");
    processor.apvts.state.setProperty (juce::Identifier (memoKey (band)), juce::String(),
                                       &processor.undoManager);
}

void EqDisplay::clearMemoOnDeactivate (int band)
{
    if (getMemo (band).isEmpty())
        return;
    processor.apvts.state.setProperty (juce::Identifier (memoKey (band)), juce::String(),
                                       &processor.undoManager);
}
} // namespace vellumbrix::ui
