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

// In [-1, 1).
inline float jitter (Seed s) noexcept
{
    return 2.0f * hash01 (s) - 1.0f;
}

// The colour at a float alpha, clamped as withAlpha does, without its range assertion.
inline juce::Colour atAlpha (juce::Colour c, float alpha)
{
    return c.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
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

// One dash of a chalk stroke: the part of its segment it covers and its colour.
struct Dash
{
    juce::Line<float> line;
    juce::Colour colour;
};

// The dashes of the segment a -> b: one per 3.2 units, none when it is shorter than 0.001.
inline int dashCount (juce::Point<float> a, juce::Point<float> b) noexcept
{
    const float length = a.getDistanceFrom (b);
    return length < 0.001f ? 0 : juce::jmax (1, static_cast<int> (length / 3.2f));
}

// Dash k of the n dashes of the segment a -> b whose seed is `seed`. Each lies within the fractions
// k / n - 0.09 ... (k + 1) / n + 0.09 of the segment.
inline Dash dashAt (juce::Point<float> a, juce::Point<float> b, int n, int k, juce::Colour colour, Seed seed)
{
    const auto d = b - a;
    const auto uk = static_cast<Seed> (k);
    const float start = juce::jlimit (0.0f, 1.0f,
                                      static_cast<float> (k) / static_cast<float> (n) - 0.09f * jitter (seed + 13u * uk));
    const float end = juce::jlimit (0.0f, 1.0f,
                                    static_cast<float> (k + 1) / static_cast<float> (n) + 0.09f * jitter (seed + 7u + 29u * uk));
    const float alpha = colour.getFloatAlpha() * (0.72f + 0.28f * hash01 (seed + 3u + 53u * uk));
    return {{a + d * start, a + d * end}, atAlpha (colour, alpha)};
}

// Calls draw (const Dash&) for each dash of the segment a -> b as chalkStrokePath lays them out, then moves
// the seed on to the next segment's (a segment without dashes keeps it).
template <typename Draw>
void forEachDash (juce::Point<float> a, juce::Point<float> b, juce::Colour colour, Seed& seed, Draw&& draw)
{
    const int n = dashCount (a, b);
    if (n == 0)
        return;
    for (int k = 0; k < n; ++k)
        draw (dashAt (a, b, n, k, colour, seed));
    seed += 97u;
}

// Calls segment (a, b) for each element of the path as chalkStrokePath strokes it: a line, a curve's chord
// or the closing line of a sub-path.
template <typename Segment>
void forEachChord (const juce::Path& path, Segment&& segment)
{
    juce::Point<float> current, subPathStart;
    juce::Path::Iterator it (path);
    while (it.next())
    {
        juce::Point<float> end;
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                current = subPathStart = {it.x1, it.y1};
                continue;
            case juce::Path::Iterator::lineTo:
                end = {it.x1, it.y1};
                break;
            case juce::Path::Iterator::quadraticTo:
                end = {it.x2, it.y2};
                break;
            case juce::Path::Iterator::cubicTo:
                end = {it.x3, it.y3};
                break;
            case juce::Path::Iterator::closePath:
            default:
                end = subPathStart;
                break;
        }
        segment (current, end);
        current = end;
    }
}

// A single straight chalk line: the common case of chalkStrokePath.
void chalkLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour,
                float width, Seed seed);
} // namespace vellumbrix::ui::chalk
