#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/canvas/PictureCache.h"

#include <functional>
#include <vector>

namespace vellumbrix::ui
{
// The gesture cheat sheet: three chalk columns of what every gesture, key and top-bar control does.
// Any press or Escape closes it; a press on the footer line also replays the first-run lesson.
class HelpOverlay : public juce::Component
{
public:
    struct Row
    {
        juce::String key;
        juce::String description;
    };

    struct Column
    {
        juce::String title;
        std::vector<Row> rows;
    };

    HelpOverlay();
    ~HelpOverlay() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;
    bool keyPressed (const juce::KeyPress&) override;

    void buildContent();
    const std::vector<Column>& getColumns() const noexcept { return columns; }

    // The card inside the dimmed overlay, and the footer line that replays the lesson.
    juce::Rectangle<float> cardArea() const;
    juce::Rectangle<float> footerLine() const;

    std::function<void()> onReplayLesson;

private:
    void hideIfVisible();

    std::vector<Column> columns;
    void paintSheet (juce::Graphics& g) const;

    PictureCache picture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpOverlay)
};
} // namespace vellumbrix::ui
