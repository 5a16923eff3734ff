/*
 * Collects a preset name on a card and passes it to the owner's callback. Return and SAVE both run
 * commit, while the other ways out go through hideIfVisible and leave onCommit alone. The owner
 * sets the proposed name before showing the prompt; that also drops an old failure line, so
 * showFailure has to come after it. Painting goes through a cached picture that is given the size
 * and a hash of the failure text, and hiding the prompt drops it.
 */
#include "ui/editor/SavePresetPrompt.h"

#include "ui/canvas/PictureCache.h"
#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"

namespace vellumbrix::ui
{
namespace
{
// The font of the typed name. Names may hold characters outside the hand font's subset; this is
// the one place to give the field a font that falls back for them.
void useNameFont (juce::TextEditor& field)
{
    field.setFont (Theme::hand (16.0f));
}
} // namespace

SavePresetPrompt::SavePresetPrompt()
{
    // A press on the bare card can move the focus from the field to the prompt itself, where
    // keyPressed still takes Escape.
    setWantsKeyboardFocus (true);

    nameField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xFF0B0E12));
    nameField.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    nameField.setColour (juce::TextEditor::focusedOutlineColourId,
                         Theme::accent.withAlpha ((juce::uint8)0x99));
    nameField.setColour (juce::TextEditor::textColourId, Theme::textHi);
    nameField.setColour (juce::TextEditor::highlightColourId, Theme::accent.withAlpha ((juce::uint8)0x4C));
    nameField.setColour (juce::CaretComponent::caretColourId, Theme::accent);
    useNameFont (nameField);
    nameField.setJustification (juce::Justification::centredLeft);
    nameField.setSelectAllWhenFocused (true);
    nameField.setTypingLimit (maxNameLength);
    nameField.setMultiLine (false, false);
    nameField.onReturnKey = [this] { commit(); };
    nameField.onEscapeKey = [this] { hideIfVisible(); };
    addAndMakeVisible (nameField);

    saveButton.onClick = [this] { commit(); };
    cancelButton.onClick = [this] { hideIfVisible(); };
    addAndMakeVisible (saveButton);
    addAndMakeVisible (cancelButton);
    setVisible (false);
}

SavePresetPrompt::~SavePresetPrompt() = default;

// Half the card's size is taken off the centre: at 1400 × 680 the card starts at 490, 265.
juce::Rectangle<float> SavePresetPrompt::cardArea() const
{
    return {(float)getWidth() * 0.5f - 210.0f, (float)getHeight() * 0.5f - 75.0f, 420.0f, 150.0f};
}

void SavePresetPrompt::hideIfVisible()
{
    if (isVisible())
        setVisible (false);
}

void SavePresetPrompt::commit()
{
    // A name of spaces trims to nothing, so the prompt then closes without calling onCommit.
    const auto name = nameField.getText().trim();
    if (name.isNotEmpty() && onCommit)
        onCommit (name);
    // This runs after the callback, so a prompt reopened inside onCommit would be hidden again
    // here. The editor therefore reopens it from an asynchronous call.
    hideIfVisible();
}

void SavePresetPrompt::setProposedName (const juce::String& name)
{
    failureText.clear();
    nameField.setTextWithFallback (name);
    nameField.selectAll();
    repaint();
}

void SavePresetPrompt::showFailure (const juce::String& text)
{
    failureText = text;
    repaint();
}

void SavePresetPrompt::mouseDown (const juce::MouseEvent& e)
{
    // The field and the buttons take their own presses, so what arrives here is the card's bare
    // surface or the area around it.
    if (!cardArea().contains (e.position))
        hideIfVisible();
}

bool SavePresetPrompt::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    hideIfVisible();
    return true;
}

void SavePresetPrompt::resized()
{
    const auto card = cardArea();
    // The field leaves 20 units on both sides of the card. CANCEL ends at 316 + 84 = 400, level
    // with the field's right edge.
    nameField.setBounds (juce::roundToInt (card.getX() + 20.0f), juce::roundToInt (card.getY() + 46.0f), 380,
                         32);
    saveButton.setBounds (juce::roundToInt (card.getX() + 220.0f), juce::roundToInt (card.getY() + 92.0f), 84,
                          28);
    cancelButton.setBounds (juce::roundToInt (card.getX() + 316.0f), juce::roundToInt (card.getY() + 92.0f),
                            84, 28);
}

void SavePresetPrompt::paint (juce::Graphics& g)
{
    // The chalk is drawn once per opening (and when its failure line changes) at the screen's resolution: the
    // canvas and meter beneath repaint many times a second, and each of their repaints would redraw it here.
    picture.draw (g, getWidth(), getHeight(), (std::uint64_t)failureText.hashCode64(),
                  [this] (juce::Graphics& ig) { paintCard (ig); });
}

void SavePresetPrompt::visibilityChanged()
{
    if (!isVisible())
        picture.reset();
}

void SavePresetPrompt::paintCard (juce::Graphics& g) const
{
    using namespace chalk;
    const auto card = cardArea();

    g.fillAll (Theme::panel.withAlpha ((juce::uint8)0xE0));
    g.setColour (Theme::panel.withAlpha ((juce::uint8)0xF7));
    g.fillRoundedRectangle (card, 10.0f);
    chalkStrokePath (g, wobbleRoundedRect (card, 0xC0DE, 1.1f, 10.0f),
                     Theme::curve.withAlpha ((juce::uint8)0x80), 1.4f, 0xC0DF);

    g.setFont (Theme::hand (20.0f));
    g.setColour (Theme::accent);
    g.drawText ("Save preset",
                juce::Rectangle<float> (card.getX() + 20.0f, card.getY() + 16.0f, 380.0f, 30.0f),
                juce::Justification::centredLeft, true);

    // Left of the buttons, where nothing else is drawn.
    if (failureText.isNotEmpty())
    {
        // The line ends at 20 + 190 = 210, ten units short of SAVE.
        g.setFont (Theme::hand (13.0f));
        g.setColour (Theme::warn);
        g.drawFittedText (
            failureText,
            juce::Rectangle<float> (card.getX() + 20.0f, card.getY() + 92.0f, 190.0f, 28.0f).toNearestInt(),
            juce::Justification::centredLeft, 2, 0.85f);
    }
}
} // namespace vellumbrix::ui
