#pragma once

#include "LilvHost.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vellumbrix::peerbench
{

struct Bell
{
    float freqHz;
    float gainDb;
};

// The same eight bells on every plug-in, all at Q 1.
inline constexpr std::array<Bell, 8> kBells{{{60.0f, 6.0f},
                                             {150.0f, -6.0f},
                                             {400.0f, 6.0f},
                                             {1000.0f, -6.0f},
                                             {2500.0f, 6.0f},
                                             {5000.0f, -6.0f},
                                             {8000.0f, 6.0f},
                                             {12000.0f, -6.0f}}};
inline constexpr float kBellQ = 1.0f;

using Stages = std::vector<std::unique_ptr<HostedPlugin>>;

// What a subject stands for in the report.
enum class Role
{
    LspReference, // the fastest open peer, the base of every ratio
    Calf,
    Fil4,
    Fil4Pair,
    OursOff,
    Ours2x,
    Ours4x,
    OursWorstCase
};

// A plug-in under test: one instance, or a chain where one instance cannot hold the eight bells.
// `configure` sets the bells; with `flat` it sets the same controls with every gain at 0 dB, the reference
// that shows whether the bells really change the signal.
struct Subject
{
    std::string name;
    std::string mapping; // how the eight bells were set on this plug-in
    std::vector<std::string> uris;
    std::function<void (Stages&, bool flat)> configure;
    Role role = Role::LspReference;

    bool isOurs() const { return role >= Role::OursOff; }
};

std::vector<Subject> makeSubjects (const std::string& ourUri);

// Our plug-in at its heaviest: 24 bands of alternating Low Cut / High Cut at 96 dB/oct with dynamics and
// saturation, 4x oversampling. `flat` switches every band off.
Subject makeWorstCase (const std::string& ourUri);

// A chain of instances run in series; only the plug-ins' run() calls are timed.
class Chain
{
public:
    Chain (LilvSession& session, const Subject& subject, const BlockSetup& setup, bool flat);

    float* input (int channel) { return stages.front()->input (channel); }
    const float* output (int channel) const { return stages.back()->output (channel); }

    // Runs one block through every stage; returns the nanoseconds spent inside the plug-ins.
    int64_t run (uint32_t frames);

private:
    Stages stages;
};

} // namespace vellumbrix::peerbench
