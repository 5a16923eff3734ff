/*
 * Keeps the primary band, the set of selected bands and the inspector card in step. Cycling,
 * toggling and the lasso pass their result to selectImpl, which publishes the primary band to the
 * engine and shows or fades the card. An additive call leaves the set as it is, so callers must
 * set or clear the bits beforehand.
 */
#include "ui/canvas/EqDisplay.h"

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <utility>

// The primary band, the multi-selection, the lasso and the card that follows the primary band.
namespace vellumbrix::ui
{
void EqDisplay::selectImpl (int band, bool additive)
{
    primaryBand = band;
    if (!additive)
    {
        multiSelection.clear();
        if (band >= 0)
            multiSelection.setBit (band);
    }
    processor.eqEngine.selectedBand.store (band, std::memory_order_relaxed);

    if (band < 0)
    {
        // A visible card keeps its band while it fades out, so its content does not vanish early;
        // a hidden one is emptied at once.
        if (inspector.isVisible())
        {
            inspector.fadingOut = true;
            inspector.fadeTarget = 0.0f;
        }
        else
        {
            inspector.band = -1;
            inspector.rebuildBand();
        }
        updateHint();
        repaint();
        return;
    }

    // Reselecting the shown band only wakes the card and keeps its pin. Another band, or a hidden
    // card, takes the other branch, which drops the pin.
    if (band == inspector.band && inspector.isVisible())
    {
        inspector.idleTicks = 0;
        inspector.fadingOut = false;
        inspector.fadeTarget = 1.0f;
    }
    else
    {
        inspector.fadingOut = false;
        inspector.band = band;
        inspector.pinned = false;
        inspector.pinButton.setToggleState (false, juce::dontSendNotification);
        inspector.rebuildBand();
        inspector.idleTicks = 0;
        // Called directly because JUCE calls it unasked only when the size changes.
        inspector.resized();
        inspector.show();
    }
    inspector.repaint();
    placeInspectorAtPrimary();
    updateHint();
    repaint();
}

void EqDisplay::placeInspectorAtPrimary()
{
    if (primaryBand < 0)
        return;
    const auto node = nodePoint (primaryBand);
    inspector.positionNear ({(int) node.x, (int) node.y}, getLocalBounds());
}

void EqDisplay::cycleSelection (bool forward)
{
    // Frequencies by the canvas rule (non-finite reads as 1000 Hz), so the order stays strict.
    std::vector<std::pair<float, int>> order;
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
        if (bandOn (b))
            order.emplace_back (bandFreq (b), b);
    if (order.empty())
        return;
    // Pairs compare by frequency, then by band index, so bands at equal frequencies keep a fixed
    // order.
    std::sort (order.begin(), order.end());
    const int count = (int) order.size();
    int p = 0;
    for (int i = 0; i < count; ++i)
        if (order[(size_t) i].second == primaryBand)
            p = i;
    // Adding count keeps the backward step from going negative: with 3 bands at position 0 it
    // gives 2, the last.
    const int next = forward ? (p + 1) % count : (p + count - 1) % count;
    selectImpl (order[(size_t) next].second, false);
}

void EqDisplay::toggleMember (int band)
{
    if (multiSelection[band])
    {
        multiSelection.clearBit (band);
        // Only losing the primary band needs a successor, taken as the highest index still
        // selected.
        if (band == primaryBand)
        {
            const int highest = multiSelection.getHighestBit();
            if (highest >= 0)
                selectImpl (highest, true);
            else
                selectImpl (-1, false);
        }
    }
    else
    {
        multiSelection.setBit (band);
        selectImpl (band, true);
    }
    selectionToggled = true;
    updateHint();
    repaint();
}

void EqDisplay::finishLasso()
{
    multiSelection.clear();
    int lowest = -1;
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
    {
        if (!bandOn (b))
            continue;
        const auto n = nodePoint (b);
        // Left and top edges are inside, right and bottom edges outside.
        if (n.x >= lassoRect.getX() && n.x < lassoRect.getRight() && n.y >= lassoRect.getY() &&
            n.y < lassoRect.getBottom())
        {
            multiSelection.setBit (b);
            // The lowest frequency becomes primary; on a tie the lower index stays.
            if (lowest < 0 || bandFreq (b) < bandFreq (lowest))
                lowest = b;
        }
    }
    if (lowest >= 0)
        selectImpl (lowest, true);
    else
        selectImpl (-1, false);
}

void EqDisplay::dimInspector()
{
    if (inspector.dimmed)
        return;
    inspector.dimmed = true;
    // Scales the current fade instead of replacing it: a fade of 0.8 dims to 0.2 and
    // undimInspector returns it to 0.8.
    inspector.setAlpha (0.25f * inspector.fade);
}

void EqDisplay::undimInspector()
{
    if (!inspector.dimmed)
        return;
    inspector.dimmed = false;
    inspector.setAlpha (inspector.fade);
}

int EqDisplay::selectedActiveCount() const
{
    int n = 0;
    // A band can stay in the set while it is off, so both are checked.
    for (int b = 0; b < vellumbrix::kNumBands; ++b)
        n += multiSelection[b] && bandOn (b) ? 1 : 0;
    return n;
}
} // namespace vellumbrix::ui
