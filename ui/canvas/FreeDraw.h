#pragma once

#include <juce_core/juce_core.h>

// The codec links against juce_core only. juce::Point is a header-only template, so builds without the
// graphics module (the headless tests and the fuzzer) take just its header.
#if JUCE_MODULE_AVAILABLE_juce_graphics || defined(JUCE_GRAPHICS_H_INCLUDED)
#include <juce_graphics/juce_graphics.h>
#else
#include <juce_graphics/geometry/juce_AffineTransform.h>
#include <juce_graphics/geometry/juce_Point.h>
#endif

#include <cstdint>
#include <vector>

namespace vellumbrix::freedraw
{

// Limits of the "FD1" text; the canvas keeps to the same limits while drawing.
constexpr int kMaxStrokes = 512;
constexpr int kMaxPointsPerStroke = 2048;
constexpr int kMaxTotalPoints = 20000;

// One doodle stroke: a chalk seed and points as fractions of the canvas size (0 ... 1 on the board).
struct Stroke
{
    std::uint32_t seed = 0;
    std::vector<juce::Point<float>> points;
};

// "FD1" + Base64 of the little-endian stroke block. Strokes and points beyond the limits and
// non-finite points are left out; coordinates are clamped to 0 ... 1 and quantised to 1/65535.
juce::String encode (const std::vector<Stroke>& strokes);

// The strokes of a valid "FD1" text; anything malformed, truncated or over a limit gives an empty list.
std::vector<Stroke> decode (const juce::String& text);

} // namespace vellumbrix::freedraw
