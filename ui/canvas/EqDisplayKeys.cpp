/*
 * Turns key presses into actions on the canvas and its selected bands; true marks the key as used,
 * false passes it on. The checks run in a fixed order: Draw and Free mode, undo, Esc, the letters
 * that need no selection, and last the keys that act on the selection. An earlier match hides the
 * later ones, so moving a check can change what a key does.
 */
#include "ui/canvas/EqDisplay.h"

#include "processor/PluginProcessor.h"

// The canvas's keyboard. Key codes decide Z, Esc, Return, Tab, Delete, Backspace and the arrows; the
// typed character decides the letter keys and the command characters.
namespace vellumbrix::ui
{
namespace
{
juce::juce_wchar letterOf (const juce::KeyPress& key)
{
    // With Ctrl held some platforms report a control character as the text: fall back to the key code.
    const auto typed = key.getTextCharacter();
    // Ctrl+Z, for example, may arrive as character 26, which lies below the space, so the key code
    // supplies the Z.
    return juce::CharacterFunctions::toUpperCase (typed >= ' ' ? typed : (juce::juce_wchar) key.getKeyCode());
}
} // namespace

bool EqDisplay::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();

    if (interactionMode != InteractionMode::Normal)
    {
        // Outside Normal mode the other keys are passed on, undo included.
        if (code != juce::KeyPress::escapeKey && code != juce::KeyPress::returnKey)
            return false;
        setDrawMode (false);
        setFreeMode (false);
        return true;
    }

    const auto letter = letterOf (key);
    const bool cmd = mods.isCommandDown();

    if (letter == 'Z' && cmd)
    {
        undoOrRedo (mods.isShiftDown());
        return true;
    }
    // Each Esc takes back one layer: a running press, the lasso, the inspector, then the
    // selection.
    if (code == juce::KeyPress::escapeKey)
    {
        if (cancelPress())
            return true;
        if (lassoArmed || lassoActive)
        {
            lassoArmed = lassoActive = false;
            repaint();
            return true;
        }
        // Testing the fade target lets a second Esc reach the selection while the inspector is
        // still fading out.
        if (inspector.isVisible() && inspector.fadeTarget > 0.5f)
        {
            inspector.fadeTarget = 0.0f;
            return true;
        }
        if (primaryBand >= 0)
        {
            selectImpl (-1, false);
            return true;
        }
        return false;
    }
    if (!cmd && (letter == 'D' || letter == 'F' || letter == 'P'))
    {
        if (letter == 'D')
            processor.deltaActive.exchange (!processor.deltaActive.load());
        else if (letter == 'F')
            analyzer.analyzerFrozen = !analyzer.analyzerFrozen;
        else
            setAnalyzerPeakHold (!peakHold);
        repaint();
        return true;
    }

    // The keys below need a primary band; without one they are passed on.
    if (primaryBand < 0)
        return false;

    if (code == juce::KeyPress::tabKey)
    {
        cycleSelection (!mods.isShiftDown());
        return true;
    }
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        deleteSelectedBands();
        return true;
    }
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey ||
        code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        nudgeSelection (code, mods.isShiftDown(), mods.isAltDown());
        return true;
    }
    if (letter == 'B')
    {
        toggleBypassOfSelection();
        return true;
    }
    if (letter == 'T' && !cmd)
    {
        cycleTypeOfSelection (mods.isShiftDown());
        return true;
    }

    const auto typed = key.getTextCharacter();
    // These characters can start a number; the popup's result decides whether the key counts as
    // used.
    if (!cmd && (juce::CharacterFunctions::isDigit (typed) || typed == '+' || typed == '-' || typed == '.'))
        return openCommandPopup (typed);
    return false;
}
} // namespace vellumbrix::ui
