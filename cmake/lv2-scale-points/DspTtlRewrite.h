#pragma once

#include "ScalePoints.h"

#include <string>

namespace vellumbrix::lv2
{

// Replaces the scale points JUCE's LV2 helper wrote into dsp.ttl with the given ones, parameter by
// parameter; everything else in the file (ranges, defaults, order) is kept byte for byte. Fails, leaving
// `ttl` unspecified, when a parameter's block is missing or not in the helper's shape, or when a point
// lies outside the minimum and maximum written for its parameter.
juce::Result rewriteScalePoints (std::string& ttl, const std::vector<ParameterScalePoints>& parameters);

} // namespace vellumbrix::lv2
