#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/canvas/PictureCache.h"

#include <functional>
#include <vector>

namespace vellumbrix::ui
{
// The first-run lesson: dims the editor, lights one region per step and points a chalk arrow at it
// from a small card. A press moves on; a press on the last step, or Escape at any step, ends it.
class LessonOverlay : public juce::Component
{
public:
    struct Step
    {
        juce::Rectangle<float> spotlight;
        juce::Rectangle<float> card;
        juce::Point<float> arrowFrom;
        juce::Point<float> arrowTo;
        juce::String title;
        juce::String body;
    };

    LessonOverlay();
    ~LessonOverlay() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;
    bool keyPressed (const juce::KeyPress&) override;

    // The editor starts every showing at step 0.
    void setCurrentStep (int step);
    int getCurrentStep() const noexcept { return currentStep; }
    const std::vector<Step>& getSteps() const noexcept { return steps; }

    std::function<void()> onFinished;

private:
    void finish();

    std::vector<Step> steps;
    int currentStep = 0;
    void paintStep (juce::Graphics& g) const;

    PictureCache picture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LessonOverlay)
};
} // namespace vellumbrix::ui
