#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace vellumbrix
{

// Sets a parameter from a plain value so that the host hears of it; an unknown ID is skipped.
// A non-finite value is never written: it would reach the engine as a filter coefficient.
inline void setPlainValue (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float plainValue)
{
    if (!std::isfinite (plainValue))
        return;
    if (auto* parameter = tree.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// One write inside its own host change gesture.
inline void setPlainValueInGesture (juce::AudioProcessorValueTreeState& tree, const juce::String& id,
                                    float plainValue)
{
    if (!std::isfinite (plainValue))
        return;
    if (auto* parameter = tree.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        parameter->endChangeGesture();
    }
}

// The tree copies parameter changes into its value tree (and so into the undo manager) only from
// its own timer; copyState() does that copy at once, so the changes land in the current transaction.
inline void flushParameterChangesToUndo (juce::AudioProcessorValueTreeState& tree)
{
    [[maybe_unused]] const auto copy = tree.copyState();
}

// Begins a change gesture on every parameter in host order and ends them all, again in host order.
class ScopedGesturesOnAllParameters
{
public:
    explicit ScopedGesturesOnAllParameters (juce::AudioProcessor& processorToUse) : processor (processorToUse)
    {
        for (auto* parameter : processor.getParameters())
            parameter->beginChangeGesture();
    }

    ~ScopedGesturesOnAllParameters()
    {
        for (auto* parameter : processor.getParameters())
            parameter->endChangeGesture();
    }

private:
    juce::AudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE (ScopedGesturesOnAllParameters)
};

// A named undo step that holds exactly the parameter changes made while it lives: changes still
// pending from earlier edits are recorded before it opens, its own are recorded before it closes,
// and closing it leaves no name waiting for the next, unrelated edit.
class ScopedNamedUndoStep
{
public:
    ScopedNamedUndoStep (juce::AudioProcessorValueTreeState& treeToUse, juce::UndoManager& undoManagerToUse,
                         const juce::String& name)
        : tree (treeToUse), undoManager (undoManagerToUse)
    {
        flushParameterChangesToUndo (tree);
        undoManager.beginNewTransaction (name);
    }

    ~ScopedNamedUndoStep()
    {
        flushParameterChangesToUndo (tree);
        undoManager.beginNewTransaction();
    }

private:
    juce::AudioProcessorValueTreeState& tree;
    juce::UndoManager& undoManager;

    JUCE_DECLARE_NON_COPYABLE (ScopedNamedUndoStep)
};

} // namespace vellumbrix
