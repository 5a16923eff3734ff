#pragma once

#include <algorithm>
#include <cmath>

// The canvas's coordinate system: a logarithmic frequency axis from 20 Hz to 40 kHz, a gain axis of
// ±range dB and the analyzer's level axis with its display tilt. Pure functions, no component.
namespace vellumbrix::ui::geometry
{
inline constexpr double log10Of20 = 1.3010299956639813;
inline constexpr double log10Of2000 = 3.3010299956639813;

// 0 at 20 Hz (and below), 1 at 40 kHz (and above).
inline float xNorm (double f) noexcept
{
    if (!(f >= 20.0))
        return 0.0f;
    return static_cast<float> ((std::log10 (std::min (f, 40000.0)) - log10Of20) / log10Of2000);
}

// The frequency at a fraction t of the width.
inline double freqAt (double t) noexcept { return std::pow (10.0, t * log10Of2000 + log10Of20); }

// +range at the top edge, −range at the bottom, 0 dB in the middle.
inline float gainToY (float gainDb, float range, float height) noexcept
{
    return (range - std::clamp (gainDb, -range, range)) * height / (2.0f * range);
}

// +6 dB sits 4 % below the top, −90 dB and below on the bottom edge.
inline float levelToY (float levelDb, float height) noexcept
{
    if (levelDb < -90.0f)
        return height;
    return 0.04f * height + 0.96f * height * (6.0f - std::min (levelDb, 6.0f)) / 96.0f;
}

// +4.5 dB per octave about 1 kHz, faded in between −60 dB (none) and −30 dB (full).
inline float tiltDb (float levelDb, double freqHz) noexcept
{
    const auto slope = static_cast<float> (4.5 * std::log2 (std::max (freqHz, 1.0) / 1000.0));
    return levelDb + std::clamp ((levelDb + 60.0f) / 30.0f, 0.0f, 1.0f) * slope;
}

// The inverse of tiltDb by two fixed-point steps, floored at −90 dB.
inline float unTiltDb (float levelDb, double freqHz) noexcept
{
    const auto t = static_cast<float> (4.5 * std::log2 (std::max (freqHz, 1.0) / 1000.0));
    const auto a = std::clamp ((levelDb - t + 60.0f) / 30.0f, 0.0f, 1.0f);
    const auto b = std::clamp ((levelDb - a * t + 60.0f) / 30.0f, 0.0f, 1.0f);
    return std::max (levelDb - b * t, -90.0f);
}
} // namespace vellumbrix::ui::geometry

#include <juce_graphics/juce_graphics.h>

namespace vellumbrix::ui
{
// Colour c with its alpha replaced by a fraction (clamped to 0 ... 1) or by a byte.
inline juce::Colour atAlpha (juce::Colour c, float a) { return c.withAlpha (std::clamp (a, 0.0f, 1.0f)); }
inline juce::Colour atAlphaByte (juce::Colour c, int byte)
{
    return c.withAlpha (static_cast<juce::uint8> (std::clamp (byte, 0, 255)));
}
} // namespace vellumbrix::ui
