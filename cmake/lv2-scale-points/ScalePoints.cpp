/*
 * Turns a parameter into the labelled plain values a host can offer: two fixed points for a
 * switch, one per step for a discrete parameter, none for others.
 */
#include "ScalePoints.h"

namespace vellumbrix::lv2
{
namespace
{
// Parameters with more steps than this are offered as sliders, not lists (JUCE draws the same line).
constexpr int kMostPoints = 1000;

bool isSwitch (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return juce::approximatelyEqual (range.start, 0.0f) && juce::approximatelyEqual (range.end, 1.0f)
           && parameter.getText (0.0f, 16) == "Off" && parameter.getText (1.0f, 16) == "On";
}
} // namespace

std::vector<ScalePoint> scalePointsFor (const juce::RangedAudioParameter& parameter)
{
    // Tested before isDiscrete(), so a switch made as a float parameter still gets its points.
    if (isSwitch (parameter))
        return { { 0.0f, "Off" }, { 1.0f, "On" } };

    const int steps = parameter.getNumSteps();
    if (! parameter.isDiscrete() || steps < 2 || steps > kMostPoints)
        return {};

    std::vector<ScalePoint> points;
    points.reserve ((size_t) steps);
    for (int step = 0; step < steps; ++step)
    {
        // Steps include both ends: five give 0, 0.25, 0.5, 0.75 and 1. The check above keeps the
        // divisor at least 1.
        const float normalised = (float) step / (float) (steps - 1);
        points.push_back ({ parameter.convertFrom0to1 (normalised), parameter.getText (normalised, 1024) });
    }
    return points;
}

ParameterScalePoints describe (const juce::RangedAudioParameter& parameter)
{
    return { parameter.getParameterID(), scalePointsFor (parameter), parameter.isBoolean() };
}

} // namespace vellumbrix::lv2
