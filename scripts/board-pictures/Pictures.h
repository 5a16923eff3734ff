#pragma once

#include <juce_graphics/juce_graphics.h>

// The four pictures of the chalkboard, each a square of pictureSide pixels on a clear background.
namespace vellumbrix::boardpictures
{
// The maker's word in fat teal letters outlined in yellow, with a red cap over its last letters.
juce::Image drawLogo();

// A shared umbrella: heart, roof, pole and a made-up name on each side; the lower quarter beside the
// pole stays empty for the A and B the editor writes there.
juce::Image drawUmbrella();

// The mascot's face: floppy ears, a small hat, tongue out, sparkles and a little sun.
juce::Image drawMascot();

// The duty corner: "on duty today" and the mascot's name lettered top to bottom in columns; the
// right-most tenth stays clear because the editor lets that part hang over the canvas edge.
juce::Image drawDuty();
} // namespace vellumbrix::boardpictures
