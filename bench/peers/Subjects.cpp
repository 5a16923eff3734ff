/*
 * Describes each equalizer in the comparison as data plus a function that writes the shared bells
 * to its controls, and runs the configured plug-ins block by block. No plug-in is created while
 * the subjects are built: a Chain later makes one instance per URI, in order, and hands them to
 * the subject's configure function. That function picks stages by index, so a subject must list as
 * many URIs as its function touches. The `flat` flag passes from the Chain through configure to
 * the gain helpers, or to the band switches in the worst case.
 */
#include "Subjects.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vellumbrix::peerbench
{
namespace
{
const std::string kLspUri = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";
const std::string kFil4Uri = "http://gareus.org/oss/lv2/fil4#stereo";
const std::string kCalfUri = "http://calf.sourceforge.net/plugins/Equalizer12Band";

// fil4's sections take a bandwidth b where Q = pi / (7 b): its section scales b by 7 f / sqrt (gain), which
// makes it the bilinear peaking filter whose poles have Q * sqrt (gain), the same as an RBJ bell of that Q.
const float kFil4BandwidthForQ1 = static_cast<float> (M_PI / 7.0) / kBellQ;

constexpr int kOurBands = 24;
constexpr float kOurBellType = 2.0f;    // "Bell" in the band type choice
constexpr float kOurLowCutType = 0.0f;  // "Low Cut"
constexpr float kOurHighCutType = 6.0f; // "High Cut"
constexpr float kOurSlope96 = 5.0f;     // "96 dB/oct"

float gainOf (const Bell& bell, bool flat)
{
    return flat ? 0.0f : bell.gainDb;
}

// For controls that take a factor instead of decibels: +6 dB becomes about 1.995, -6 dB about
// 0.501. A flat bell gives 1, not 0, because unity gain leaves the signal unchanged.
float linearGainOf (const Bell& bell, bool flat)
{
    return std::pow (10.0f, gainOf (bell, flat) / 20.0f);
}

// Bands count from 0 in the loops but from 1 in the parameter ids: band 0 with "freq" gives
// "b1_freq".
std::string bandId (int band, const char* suffix)
{
    return "b" + std::to_string (band + 1) + "_" + suffix;
}

// Our parameters take plain values through patch:Set: JUCE's LV2 wrapper converts them with convertTo0to1,
// choices by index.
void configureOurBells (HostedPlugin& ours, bool flat, int oversampling)
{
    // Runs over all 24 bands, not just the eight bells, so the spare ones are switched off here
    // whatever state they start in.
    for (int band = 0; band < kOurBands; ++band)
    {
        const bool used = band < static_cast<int> (kBells.size());
        ours.setParameter (bandId (band, "on"), used ? 1.0f : 0.0f);
        if (!used)
            continue;
        const auto& bell = kBells[static_cast<size_t> (band)];
        ours.setParameter (bandId (band, "type"), kOurBellType);
        ours.setParameter (bandId (band, "freq"), bell.freqHz);
        ours.setParameter (bandId (band, "gain"), gainOf (bell, flat));
        ours.setParameter (bandId (band, "q"), kBellQ);
    }
    // A choice index, not a factor: 0 is off, 1 is 2x and 2 is 4x.
    ours.setParameter ("g_os", static_cast<float> (oversampling));
}

void configureLsp (HostedPlugin& lsp, bool flat)
{
    lsp.setControl ("mode", 0.0f); // IIR
    for (size_t i = 0; i < kBells.size(); ++i)
    {
        // These control names count from 0, so the bells land on filters 0 to 7. The remaining
        // filters are not written here.
        const auto n = std::to_string (i);
        lsp.setControl ("ft_" + n, 1.0f); // Bell
        lsp.setControl ("fm_" + n, 0.0f); // RLC, bilinear transform
        lsp.setControl ("s_" + n, 0.0f);  // x1: one section
        lsp.setControl ("f_" + n, kBells[i].freqHz);
        lsp.setControl ("g_" + n, linearGainOf (kBells[i], flat));
        lsp.setControl ("q_" + n, kBellQ);
    }
}

void configureCalf (HostedPlugin& calf, bool flat)
{
    for (size_t i = 0; i < kBells.size(); ++i)
    {
        // Counts from 1, unlike the LSP names: bell 0 goes to "p1_freq", bell 7 to "p8_freq".
        const auto n = "p" + std::to_string (i + 1) + "_";
        calf.setControl (n + "active", 1.0f); // On, both channels
        calf.setControl (n + "freq", kBells[i].freqHz);
        calf.setControl (n + "level", linearGainOf (kBells[i], flat));
        calf.setControl (n + "q", kBellQ);
    }
}

// Sets fil4's four parametric sections, in order, to the given bells.
void setFil4Sections (HostedPlugin& fil4, const std::array<size_t, 4>& bells, bool flat)
{
    for (size_t section = 0; section < bells.size(); ++section)
    {
        const auto n = std::to_string (section + 1);
        // `bells` holds indices into kBells, not frequencies, and each must be below 8. An index
        // of 6 in the last place puts the 8 kHz bell on section 4.
        const auto& bell = kBells[bells[section]];
        fil4.setControl ("sec" + n, 1.0f);
        fil4.setControl ("freq" + n, bell.freqHz);
        fil4.setControl ("q" + n, kFil4BandwidthForQ1);
        fil4.setControl ("gain" + n, gainOf (bell, flat));
    }
    fil4.setControl ("HighPass", 0.0f);
    fil4.setControl ("LowPass", 0.0f);
}

// Only switches the shelves. A caller that turns them on must also set their frequencies and
// gains.
void setFil4Shelves (HostedPlugin& fil4, bool on)
{
    fil4.setControl ("LSsec", on ? 1.0f : 0.0f);
    fil4.setControl ("HSsec", on ? 1.0f : 0.0f);
}
} // namespace

namespace
{
Subject peer (Role role, std::string name, std::string mapping, std::vector<std::string> uris,
              std::function<void (Stages&, bool)> configure)
{
    Subject subject;
    subject.role = role;
    subject.name = std::move (name);
    subject.mapping = std::move (mapping);
    subject.uris = std::move (uris);
    subject.configure = std::move (configure);
    return subject;
}
} // namespace

// The four peers come first, then our plug-in once per oversampling setting.
std::vector<Subject> makeSubjects (const std::string& ourUri)
{
    std::vector<Subject> subjects;

    subjects.push_back (
        peer (Role::LspReference, "LSP Parametric Equalizer x16 Stereo",
              "8 of its 16 filters: Bell, RLC (BT), slope x1, IIR mode; gain as linear factor", {kLspUri},
              [] (Stages& s, bool flat) { configureLsp (*s[0], flat); }));

    subjects.push_back (peer (Role::Calf, "Calf Equalizer 12 Band",
                              "its 8 parametric bands p1-p8 (HP, LP and shelves off); level as linear factor",
                              {kCalfUri}, [] (Stages& s, bool flat) { configureCalf (*s[0], flat); }));

    // Sections 1-4 only reach 2/4/10/20 kHz and there are four of them: one instance holds 4 bells and its
    // two shelves; 5 and 8 kHz are missing.
    subjects.push_back (
        peer (Role::Fil4, "x42-eq fil4 Stereo",
              "6 of 8: sections 1-4 = bells 150, 400, 1000, 2500 Hz (bandwidth pi/7 for Q 1); "
              "low shelf 60 Hz +6 dB and high shelf 12 kHz -6 dB in place of those bells; "
              "no 5 and 8 kHz",
              {kFil4Uri},
              [] (Stages& s, bool flat)
              {
                  setFil4Sections (*s[0], {1, 2, 3, 4}, flat);
                  setFil4Shelves (*s[0], true);
                  // The shelves take the outermost bells, indices 0 and 7. Their gains go through
                  // gainOf too, so a flat run leaves them on at 0 dB like the sections.
                  s[0]->setControl ("LSfreq", kBells[0].freqHz);
                  s[0]->setControl ("LSgain", gainOf (kBells[0], flat));
                  s[0]->setControl ("HSfreq", kBells[7].freqHz);
                  s[0]->setControl ("HSgain", gainOf (kBells[7], flat));
              }));

    // Two instances in series hold all eight as true bells within the sections' frequency ranges.
    subjects.push_back (
        peer (Role::Fil4Pair, "x42-eq fil4 Stereo x2 in series",
              "all 8 as bells (bandwidth pi/7 for Q 1): first instance 60, 150, 400, 8000 Hz, "
              "second 1000, 2500, 5000, 12000 Hz; shelves off; both run() calls timed. Its bandwidth "
              "scales linearly with frequency (no pre-warping), so bells from about 2.5 kHz up "
              "are shaped differently from the others",
              {kFil4Uri, kFil4Uri},
              [] (Stages& s, bool flat)
              {
                  // The split keeps each bell within its section's reach: sections 1 to 4 get 60,
                  // 150, 400 and 8000 Hz here, and 1000, 2500, 5000 and 12000 Hz in the second
                  // instance. Splitting in plain order would put 2500 Hz on a section 1 that ends
                  // at 2 kHz.
                  setFil4Sections (*s[0], {0, 1, 2, 6}, flat);
                  setFil4Sections (*s[1], {3, 4, 5, 7}, flat);
                  setFil4Shelves (*s[0], false);
                  setFil4Shelves (*s[1], false);
              }));

    // Both arrays are indexed by the value sent to "g_os", so their order must follow that choice.
    static constexpr const char* osNames[] = {"Off", "2x", "4x"};
    static constexpr Role osRoles[] = {Role::OursOff, Role::Ours2x, Role::Ours4x};
    for (int oversampling = 0; oversampling < 3; ++oversampling)
    {
        Subject ours;
        ours.name = std::string ("Vellumbrix EQ, oversampling ") + osNames[oversampling];
        ours.mapping = "bands 1-8 Bell via patch:Set (plain values), bands 9-24 off";
        ours.uris = {ourUri};
        // Captured by value, because the function runs when a Chain is built, after this loop
        // variable is gone.
        ours.configure = [oversampling] (Stages& s, bool flat)
        { configureOurBells (*s[0], flat, oversampling); };
        ours.role = osRoles[oversampling];
        subjects.push_back (std::move (ours));
    }
    return subjects;
}

Subject makeWorstCase (const std::string& ourUri)
{
    Subject worst;
    worst.name = "Vellumbrix EQ worst case";
    worst.mapping =
        "24 bands alternating Low Cut (20-75 Hz) / High Cut (20-14.5 kHz), 96 dB/oct, dynamics on, "
        "saturation drive 0.5, oversampling 4x";
    worst.uris = {ourUri};
    worst.configure = [] (Stages& s, bool flat)
    {
        auto& ours = *s[0];
        for (int band = 0; band < kOurBands; ++band)
        {
            const bool lowCut = band % 2 == 0;
            // Integer division gives each Low Cut and High Cut pair the same step, from 0 to 11.
            // Bands 22 and 23 get step 11: 20 + 55 = 75 Hz and 20000 - 5500 = 14500 Hz.
            const auto step = static_cast<float> (band / 2);
            // No gain is set on these cuts, so a flat run turns the bands off instead; the other
            // parameters are written either way.
            ours.setParameter (bandId (band, "on"), flat ? 0.0f : 1.0f);
            ours.setParameter (bandId (band, "type"), lowCut ? kOurLowCutType : kOurHighCutType);
            ours.setParameter (bandId (band, "slope"), kOurSlope96);
            ours.setParameter (bandId (band, "freq"),
                               lowCut ? 20.0f + 5.0f * step : 20000.0f - 500.0f * step);
            ours.setParameter (bandId (band, "dyn_on"), 1.0f);
            ours.setParameter (bandId (band, "sat_drv"), 0.5f);
        }
        ours.setParameter ("g_os", 2.0f);
    };
    // Subject::isOurs() compares roles by order, so this value must stay after OursOff in the
    // enum.
    worst.role = Role::OursWorstCase;
    return worst;
}

Chain::Chain (LilvSession& session, const Subject& subject, const BlockSetup& setup, bool flat)
{
    for (const auto& uri : subject.uris)
        stages.push_back (std::make_unique<HostedPlugin> (session, uri, setup));
    // Must follow the loop: configure may reach for the second stage, which has to exist by then.
    subject.configure (stages, flat);
}

int64_t Chain::run (uint32_t frames)
{
    int64_t elapsed = 0;
    for (size_t i = 0; i < stages.size(); ++i)
    {
        // The first stage has no predecessor: the caller fills its buffers through input() before
        // each run. Later stages get both channels copied from the one before, outside the summed
        // time.
        if (i > 0)
            for (int channel = 0; channel < 2; ++channel)
                std::copy_n (stages[i - 1]->output (channel), frames, stages[i]->input (channel));
        elapsed += stages[i]->run (frames);
    }
    return elapsed;
}

} // namespace vellumbrix::peerbench
