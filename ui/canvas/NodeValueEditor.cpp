/*
 * Runs a small popup around one text field, in one of two modes. Field mode edits frequency, gain
 * or Q, seeded with the current value; command mode takes free text that is previewed as it
 * changes and applied on commit. Values and commands travel through callbacks set by the owner.
 * Return commits and closes if the text is accepted, Escape closes without committing, and Tab
 * commits and moves on. Losing the focus commits at once but closes later, with closeOnFocusLoss
 * carrying the decision between the two steps.
 */
#include "ui/canvas/NodeValueEditor.h"

#include <algorithm>
#include <utility>

namespace vellumbrix::ui
{
namespace
{
const juce::Colour popupBackground (0xFF0B0E12);
}

NodeValueEditor::InnerEditor::~InnerEditor() = default;

bool NodeValueEditor::InnerEditor::keyPressed (const juce::KeyPress& key)
{
    // Tab is consumed even without a handler, so it does not go on to move the keyboard focus to
    // another component.
    if (key.getKeyCode() == juce::KeyPress::tabKey)
    {
        if (onTab)
            onTab (key.getModifiers().isShiftDown());
        return true;
    }
    return juce::TextEditor::keyPressed (key);
}

void NodeValueEditor::InnerEditor::focusLost (FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);
    if (onFocusLeaving)
        onFocusLeaving();
}

NodeValueEditor::NodeValueEditor()
{
    inner.setMultiLine (false);
    inner.setColour (juce::TextEditor::backgroundColourId, popupBackground);
    inner.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    inner.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    inner.setColour (juce::TextEditor::textColourId, Theme::textHi);
    inner.setColour (juce::TextEditor::highlightColourId, Theme::accent.withAlpha ((juce::uint8) 0x4C));
    inner.setColour (juce::CaretComponent::caretColourId, Theme::accent);
    inner.setFont (Theme::mono (12.0f));
    inner.setJustification (juce::Justification::centredLeft);
    inner.setSelectAllWhenFocused (true);

    inner.onTextChange = [this] { textChanged(); };
    // Return, Escape and focus loss arrive as messages: one may come after another has closed the popup.
    inner.onReturnKey = [this] {
        if (!isVisible())
            return;
        if (commandMode)
            commitCommand (true);
        else
            commitCurrent (true);
    };
    // Losing the focus applies the text at once: a press on a node takes the focus first, and the command
    // must be in (a gesture of its own, over) before the drag opens its gestures. Return has already
    // committed and hidden the popup; the focus it then loses commits nothing more.
    inner.onFocusLeaving = [this]
    {
        if (!isVisible())
            return;
        if (commandMode)
            commitCommand (false);
        // A command closes the popup whatever its text, and the short circuit keeps commitCurrent
        // out of that mode. A rejected field value gives false, so the popup stays open with the
        // current value put back.
        closeOnFocusLoss = commandMode || commitCurrent (false);
    };
    // The loss is reported later by a message, which closes the popup: by then it may be open again, with
    // the focus.
    inner.onFocusLost = [this]
    {
        // The exchange comes last, so the flag is used up only once the other two conditions hold.
        // Both open methods clear it, so a late message cannot close a newly opened popup.
        if (isVisible() && !inner.hasKeyboardFocus (true) && std::exchange (closeOnFocusLoss, false))
            close();
    };
    inner.onEscapeKey = [this]
    {
        if (isVisible())
            close();
    };
    inner.onTab = [this] (bool shift) { tab (shift); };

    addAndMakeVisible (inner);
    setVisible (false);
}

NodeValueEditor::~NodeValueEditor()
{
    stopTimer();
}

void NodeValueEditor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (popupBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    g.setColour (errorFlashTicks > 0 ? Theme::warn : Theme::gridStrong);
    // A one-pixel line is centred on its path, so the half-pixel inset keeps it inside the bounds;
    // the max keeps a tiny popup from giving negative sizes.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), 3.0f, 1.0f);

    if (commandMode)
    {
        g.setColour (bandColour);
        g.fillEllipse (7.0f, h / 2.0f - 5.0f, 10.0f, 10.0f);
        g.setColour (Theme::textHi);
        g.setFont (Theme::mono (11.0f));
        g.drawText (juce::String (bandNumber), juce::Rectangle<float> (20.0f, 0.0f, 18.0f, h),
                    juce::Justification::centredLeft, false);
    }
    else
    {
        // Indexed by the number of the field, so the order must match Field. The cycling in tab()
        // likewise counts on the numbers 0 to 2.
        static const char* labels[] = {"FREQ", "GAIN", "Q"};
        g.setColour (Theme::textLo);
        g.setFont (Theme::hand (10.0f));
        g.drawText (labels[(int) field], juce::Rectangle<float> (6.0f, 0.0f, 32.0f, h),
                    juce::Justification::centredLeft, false);
    }
}

void NodeValueEditor::resized()
{
    // The left 40 pixels stay free for the label, or the band's dot and number. A 220 by 24 popup
    // leaves a field of 176 by 22.
    inner.setBounds (40, 1, getWidth() - 44, getHeight() - 2);
}

void NodeValueEditor::timerCallback()
{
    // Repaints only as the flash ends, to restore the normal outline; four ticks of 33 ms make it
    // last about an eighth of a second.
    if (errorFlashTicks > 0 && --errorFlashTicks == 0)
        repaint();
}

void NodeValueEditor::openField (juce::Rectangle<int> bounds)
{
    closeOnFocusLoss = false;
    field = Field::Freq;
    commandMode = false;
    setBounds (bounds);
    setVisible (true);
    toFront (false);
    startTimer (33);
    setSeedText (getFieldValue ? getFieldValue (Field::Freq) : 0.0f);
    inner.grabKeyboardFocus();
    repaint();
}

void NodeValueEditor::openCommand (const juce::String& seed, juce::Colour colour, int number,
                                   juce::Rectangle<int> area)
{
    closeOnFocusLoss = false;
    commandMode = true;
    bandColour = colour;
    bandNumber = number;
    // Centred near the bottom, using the size of the area but not its position: 800 by 600 gives x
    // = 290 and y = 546, with 30 pixels left below.
    setBounds ((area.getWidth() - 220) / 2, area.getHeight() - 54, 220, 24);
    setVisible (true);
    toFront (false);
    startTimer (33);
    seededText = {};
    // Set without a change message, so textChanged does not run; the preview is therefore called
    // by hand below.
    inner.setText (seed, false);
    // Focus first: gaining it selects all, and the typed character must stay with the caret after it.
    inner.grabKeyboardFocus();
    inner.setHighlightedRegion ({});
    inner.setCaretPosition (inner.getTotalNumChars());
    if (onCommandPreview)
        onCommandPreview (seed);
    resized();
    repaint();
}

void NodeValueEditor::setSeedText (float value)
{
    // Remembered so that commitCurrent can tell an untouched text from an edited one.
    seededText = parsers::seedText ((int) field, value);
    inner.setText (seededText, false);
    inner.selectAll();
}

bool NodeValueEditor::commitCurrent (bool close_)
{
    const auto text = inner.getText();
    float value = 0.0f;
    // An untouched seed is accepted without parsing or calling setFieldValue, so opening and
    // leaving a field does not write its value again.
    bool accepted = text == seededText && seededText.isNotEmpty();
    if (!accepted)
    {
        accepted = field == Field::Freq   ? parseFreq (text, value)
                   : field == Field::Gain ? parseGain (text, value)
                                          : parseQ (text, value);
        if (accepted && setFieldValue)
            setFieldValue (field, value);
    }

    if (!accepted)
    {
        flashError();
        setSeedText (getFieldValue ? getFieldValue (field) : 0.0f);
        return false;
    }
    // Visibility is tested again because setFieldValue runs the owner's code, and a popup already
    // hidden must not report its closing twice.
    if (close_ && isVisible())
        close();
    return true;
}

void NodeValueEditor::commitCommand (bool close_)
{
    const auto text = inner.getText();
    const auto r = parseCommand (text);
    if (r.hasError)
        flashError();
    // Judged apart from the error: a text with one bad part and one good one flashes and still
    // goes to applyCommand, which gets the text itself, not the parsed result.
    if ((r.hasFreq || r.hasGain || r.hasQ) && applyCommand)
        applyCommand (text);
    if (close_ && isVisible())
        close();
}

void NodeValueEditor::close()
{
    // Hidden before anything else: the focus loss this causes then finds the popup invisible and
    // commits nothing, which is what lets Escape discard the text.
    setVisible (false);
    stopTimer();
    if (onEditorClosed)
        onEditorClosed();
}

void NodeValueEditor::flashError()
{
    errorFlashTicks = 4;
    repaint();
}

void NodeValueEditor::textChanged()
{
    if (onEdit)
        onEdit();
    if (commandMode && onCommandPreview)
        onCommandPreview (inner.getText());
}

void NodeValueEditor::tab (bool backwards)
{
    if (commandMode)
    {
        // The popup stays open and is emptied, ready for another command once onCommandNext has
        // run.
        commitCommand (false);
        inner.setText ({}, false);
        if (onCommandNext)
            onCommandNext();
        return;
    }
    // The result is ignored: a rejected text flashes, but the editor still moves to the next
    // field.
    commitCurrent (false);
    // Adding 2 steps back by one without a negative remainder: from 0, forwards gives 1 and
    // backwards gives 2, so FREQ goes back to Q.
    field = static_cast<Field> (((int) field + (backwards ? 2 : 1)) % 3);
    if (getFieldValue)
        setSeedText (getFieldValue (field));
    repaint();
}
} // namespace vellumbrix::ui
