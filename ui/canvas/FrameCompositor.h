#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

namespace vellumbrix::ui
{
// Composes the canvas's frame at screen resolution in a picture of its own: the framework blends a
// transparent layer pixel by pixel whether or not it holds anything, while most pixels of the still
// layers are empty. These blends skip them and give, pixel for pixel, the framework's own result.
namespace compositor
{
// Copies the pixels of `area` from an RGB picture into an RGB frame of the same size.
void copyRgb (const juce::Image& source, juce::Image& frame, juce::Rectangle<int> area);

// Where a picture holds anything: per row the first and one past the last column with a pixel that is not
// empty (an empty row has first == end). Worked out once per picture, it bounds every later blend.
struct RowSpans
{
    std::vector<std::pair<int, int>> rows;
    bool valid = false;
};

// Blends a premultiplied ARGB picture over an RGB frame of the same size within `area`, as
// juce::PixelRGB::blend does. Spans that are not valid yet are learnt first.
void blendArgbOverRgb (const juce::Image& layer, juce::Image& frame, juce::Rectangle<int> area,
                       RowSpans* spans = nullptr);
} // namespace compositor
} // namespace vellumbrix::ui
