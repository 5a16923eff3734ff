#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vellumbrix
{

constexpr int kNumParameters = 391;

// Global parameter IDs; band IDs come from vellumbrix::bandParameterId.
namespace ids
{
inline constexpr const char* output = "g_output";
inline constexpr const char* proportionalQ = "g_propq";
inline constexpr const char* oversampling = "g_os";
inline constexpr const char* phase = "g_phase";
inline constexpr const char* linearResolution = "g_linres";
inline constexpr const char* bypass = "g_bypass";
inline constexpr const char* analyzer = "g_analyzer";
} // namespace ids

// Float-parameter attributes that show "On"/"Off" and read on/off words or numbers back.
juce::AudioParameterFloatAttributes switchAttributes();

} // namespace vellumbrix
