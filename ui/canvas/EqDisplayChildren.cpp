#include "ui/canvas/EqDisplay.h"

#include "ui/look/Theme.h"

#include <algorithm>

// The canvas's two floating children: the band card and the value popup, their callbacks, where they
// open and when the canvas repaints for them.
namespace vellumbrix::ui
{
void EqDisplay::bindChildren()
{
    // A doodle picture drawn on a worker is in: the layer that holds it is drawn again.
    doodlePicture.onReady = [this]
    {
        ++doodleRevision;
        repaint();
    };

    addChildComponent (inspector);
    inspector.onClose = [this] { deselectAll(); };
    // Alt+wheel on a node latches the band's range gesture, which the card's RANGE knob begins too.
    inspector.onBeforeKnobGesture = [this] { closeLatch(); };

    addChildComponent (valueEditor);
    using Field = NodeValueEditor::Field;
    valueEditor.setFieldValue = [this] (Field field, float v) { setFieldValueOfPopup (field, v); };
    valueEditor.onEditorClosed = [this]
    {
        if (isShowing())
            grabKeyboardFocus();
        commandPreview = {};
        repaint();
    };
    valueEditor.onEdit = [this] { inspector.idleTicks = 0; };
    valueEditor.getFieldValue = [this] (Field field)
    {
        if (valueEditorBand < 0)
            return 0.0f;
        return field == Field::Freq   ? bandFreq (valueEditorBand)
               : field == Field::Gain ? bandGain (valueEditorBand)
                                      : bandQ (valueEditorBand);
    };
    valueEditor.applyCommand = [this] (const juce::String& text) { applyCommandToPopupBand (text); };
    valueEditor.onCommandNext = [this]
    {
        cycleSelection (true);
        valueEditorBand = primaryBand;
        if (valueEditorBand >= 0)
        {
            valueEditor.bandColour = Theme::forBand (valueEditorBand);
            valueEditor.bandNumber = valueEditorBand + 1;
            valueEditor.repaint();
        }
        commandPreview = {};
    };
    valueEditor.onCommandPreview = [this] (const juce::String& text)
    {
        commandPreview = text;
        repaint();
    };
}

void EqDisplay::closeValuePopup()
{
    if (valueEditor.isVisible())
        valueEditor.close();
}

void EqDisplay::openValuePopupAt (int band)
{
    valueEditorBand = band;
    const auto node = nodePoint (band);
    const int nx = (int) node.x, ny = (int) node.y, w = getWidth(), h = getHeight();
    const int m = w - 154 < 5 ? 4 : w - 154;
    const int x = nx < 79 ? 4 : std::min (nx - 75, m);
    const int y = std::min (ny < 42 ? ny + 16 : ny - 38, h - 26);
    valueEditor.openField ({x, y, 150, 22});
}

bool EqDisplay::openCommandPopup (juce::juce_wchar typed)
{
    if (valueEditor.isVisible())
        return false;
    valueEditorBand = primaryBand;
    valueEditor.openCommand (juce::String::charToString (typed), Theme::forBand (primaryBand),
                             primaryBand + 1, getLocalBounds());
    return true;
}

bool EqDisplay::tickInspectorRepaint()
{
    const auto bounds = inspector.isVisible() ? inspector.getBounds() : juce::Rectangle<int>();
    const float alpha = inspector.isVisible() ? inspector.getAlpha() : 0.0f;
    const bool moved = bounds != inspectorBoundsSeen || alpha != inspectorAlphaSeen;
    inspectorBoundsSeen = bounds;
    inspectorAlphaSeen = alpha;
    return moved;
}
} // namespace vellumbrix::ui
