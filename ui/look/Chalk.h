#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// Hand-drawn chalk from plain vector drawing. Every irregularity comes from hash01 of an explicit
// seed, so equal arguments always give the same path or the same pixels. Seeds wrap modulo 2^32.
namespace vellumbrix::ui::chalk
{
using Seed = std::uint32_t;

// Thomas Wang's 32-bit integer hash, low 24 bits scaled to [0, 1).
inline float hash01 (Seed x) noexcept
{
    Seed h = (x ^ 61u) ^ (x >> 16);
    h = h * 9u;
    h = h ^ (h >> 4);
    h = h * 0x27D4EB2Du;
    h = h ^ (h >> 15);
    return static_cast<float> (h & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

// The golden-ratio step that separates the seeds of neighbouring elements.
inline constexpr Seed seedStep = 0x9E3779B1u;

enum class Halo
{
    None, // dashes only
    Soft  // two soft passes under the dashes
};

juce::Path wobbleRoundedRect (juce::Rectangle<float> r, Seed seed, float wobble, float corner);

// Closed wobbly circle of 29 vertices (the last on the first one's ray).
juce::Path wobbleCirclePath (juce::Point<float> centre, float radius, Seed seed, float wobble);

// Strokes each element's chord as a run of overlapping dashes; pass flattened or straight paths.
// Leaves the last dash colour set on the context.
void chalkStrokePath (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width, Seed seed,
                      Halo halo = Halo::None);

// A wooden plank: grain lines and a light-to-dark overlay. The flag has no effect.
void woodFill (juce::Graphics& g, juce::Rectangle<float> r, Seed seed, bool flag, juce::Colour wood,
               juce::Colour woodDark);

void chalkDust (juce::Graphics& g, juce::Point<float> centre, float radius, int count, juce::Colour colour,
                Seed seed, float intensity);

// A tilted stick of chalk whose writing end touches tip. Restores the graphics state. The float has no
// effect.
void drawChalkStick (juce::Graphics& g, juce::Point<float> tip, juce::Colour colour, float f = 0.0f);

// A single straight chalk line: the common case of chalkStrokePath.
void chalkLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour,
                float width, Seed seed);
} // namespace vellumbrix::ui::chalk
