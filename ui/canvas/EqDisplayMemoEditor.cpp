#include "ui/canvas/EqDisplay.h"

#include "processor/ParameterWrites.h"
#include "processor/PluginProcessor.h"
#include "ui/look/Chalk.h"
#include "ui/look/GlyphRuns.h"
#include "ui/look/Theme.h"

// The one-line memo editor beside a node, and the memo notes the board shows.
namespace vellumbrix::ui
{
void EqDisplay::setUpMemoEditor()
{
    memoEditor.setMultiLine (false, false);
    memoEditor.setTypingLimit (24);
    memoEditor.setFont (Theme::hand (14.0f));
    memoEditor.setJustification (juce::Justification::centredLeft);
    memoEditor.setSelectAllWhenFocused (true);
    memoEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xFF0B0E12));
    memoEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    memoEditor.setColour (juce::TextEditor::focusedOutlineColourId, Theme::accent.withAlpha ((juce::uint8) 0x99));
    memoEditor.setColour (juce::TextEditor::textColourId, Theme::textHi);
    memoEditor.setColour (juce::TextEditor::highlightColourId, Theme::accent.withAlpha ((juce::uint8) 0x4C));
    memoEditor.setColour (juce::CaretComponent::caretColourId, Theme::accent);
    memoEditor.onReturnKey = [this] { commitMemoEditor(); };
    memoEditor.onEscapeKey = [this] { cancelMemoEditor(); };
    // Hiding the focused editor loses its focus once more: commitMemoEditor then finds it hidden.
    memoEditor.onFocusLost = [this] { commitMemoEditor(); };
    addChildComponent (memoEditor);
}

void EqDisplay::openMemoEditor (int band)
{
    if (band < 0 || band >= vellumbrix::kNumBands)
        return;
    memoBand = band;
    const auto node = nodePoint (band);
    const int nx = (int) node.x, ny = (int) node.y, w = getWidth(), h = getHeight();
    const int xMax = w - 164;
    const int x = nx < 84 ? 4 : (xMax < 5 ? 4 : std::min (nx - 80, xMax));
    const int y = std::min (ny >= 42 ? ny - 38 : ny + 16, h - 26);
    memoEditor.setBounds (x, y, 160, 22);
    // A memo another program wrote may be of any length: the field takes its leading part, more than
    // any memo typed here holds, so opening costs what the field can show. Left untouched, the memo
    // stays whole.
    constexpr int longestTextShown = 256;
    memoEditor.setTextWithFallback (getMemo (band).substring (0, longestTextShown));
    memoEditor.setVisible (true);
    memoEditor.toFront (false);
    memoEditor.grabKeyboardFocus();
    memoEditor.selectAll();
    repaint();
}

void EqDisplay::commitMemoEditor()
{
    if (!memoEditor.isVisible())
        return;
    const int band = memoBand;
    memoEditor.setVisible (false);
    memoBand = -1;
    // Left without an edit, the editor writes nothing: what it shows is the memo on one line, which may
    // differ from the stored text (line breaks, surrounding spaces).
    if (band >= 0 && band < vellumbrix::kNumBands && bandOn (band) && !memoEditor.isUntouched())
    {
        const auto text = memoEditor.getText().trim();
        if (text.isNotEmpty())
        {
            // Holds exactly this change: an unchanged text leaves no name waiting for the next edit.
            vellumbrix::ScopedNamedUndoStep step (processor.apvts, processor.undoManager, "Write memo");
            processor.apvts.state.setProperty (juce::Identifier (memoKey (band)), text, &processor.undoManager);
        }
        else
        {
            eraseMemo (band);
        }
    }
    if (isShowing())
        grabKeyboardFocus();
    repaint();
}

void EqDisplay::cancelMemoEditor()
{
    if (!memoEditor.isVisible())
        return;
    memoEditor.setVisible (false);
    memoBand = -1;
    if (isShowing())
        grabKeyboardFocus();
    repaint();
}

// Timer step 6: an editor whose band went off closes without storing.
void EqDisplay::closeMemoEditorOfGoneBand()
{
    if (memoEditor.isVisible() && (memoBand < 0 || !bandOn (memoBand)))
        cancelMemoEditor();
}

// Step 12: the note of the primary or hovered band follows its node, leaning by its own angle.
void EqDisplay::drawMemoNote (juce::Graphics& g, int band, float w, float h)
{
    if (band == memoBand || (band != primaryBand && band != hoverBand))
        return;
    const auto memo = getMemo (band);
    if (memo.isEmpty())
        return;
    const auto font = Theme::hand (12.0f);
    const float tw = std::min (glyphs::width (memo, font, 196.0f) + 4.0f, 200.0f);
    const auto node = nodePoint (band);
    const float bx = std::clamp (node.x - tw / 2.0f, 4.0f, std::max (w - tw - 4.0f, 4.0f));
    const float by = h - 16.0f < node.y + 30.0f ? std::max (node.y - 34.0f, 4.0f) : node.y + 30.0f;
    juce::Graphics::ScopedSaveState save (g);
    const float lean = (chalk::hash01 ((std::uint32_t) band * 7919u + 4001u) - 0.5f) * 2.0f * 4.0f
                       * juce::MathConstants<float>::pi / 180.0f;
    g.addTransform (juce::AffineTransform::rotation (lean, bx, by));
    g.setColour (bandColour (band).withAlpha (std::clamp (0.6f * bypassDim, 0.0f, 1.0f)));
    glyphs::drawLine (g, memo, {bx, by, tw, 14.0f}, juce::Justification::centredLeft, font);
}
} // namespace vellumbrix::ui
