#pragma once

#include "ui/canvas/FreeDraw.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

class QuilmoraQAudioProcessor;

namespace vellumbrix::ui
{
// The doodles of Free mode: the saved strokes, the stroke being drawn with its limits, erasing, and the
// hand-over of the "FD1" text to the processor, which keeps it with the project. Message thread only;
// the processor's text is touched only under its lock.
class DoodleBoard
{
public:
    explicit DoodleBoard (QuilmoraQAudioProcessor& processor);

    static constexpr float pointSpacing = 2.0f; // px between recorded points
    static constexpr float eraseReach = 12.0f;  // px from a stroke

    // Pointer in Free mode, p in canvas pixels on a w × h board.
    void press (juce::Point<float> p, bool erase, float w, float h);
    void drag (juce::Point<float> p, float w, float h);
    void release (float w, float h);

    // Saves the live stroke and publishes the text; false when there was nothing to save.
    bool commitLiveFreeStroke();
    // Removes every stroke within 12 px of p and publishes the text; false when none was near.
    bool eraseFreeStrokesNear (juce::Point<float> p, float w, float h);
    // Erases every stroke and publishes ""; false when there was nothing to erase.
    bool clearFreeDoodle();

    // Reads the processor's text again when another party replaced it; true when it did.
    bool reloadIfChanged();
    void reload();

    std::vector<vellumbrix::freedraw::Stroke> strokes;
    std::uint32_t liveSeed = 0;
    std::vector<juce::Point<float>> livePoints;
    bool liveActive = false;
    bool erasing = false;
    juce::Point<float> lastLivePoint;
    int strokeCounter = 0;
    int totalPoints = 0;
    int doodleVersionSeen = 0;
    bool doodleCacheDirty = false;
    // Leading strokes unchanged since the painter last took the changes in hand: a commit only appends,
    // so the doodle picture can take just the new stroke; anything else starts it over.
    int keptStrokes = 0;

private:
    void publish (const juce::String& text);
    void addLivePoint (juce::Point<float> p, float w, float h);

    QuilmoraQAudioProcessor& processor;
};
} // namespace vellumbrix::ui
