#include "engine/EqEngine.h"

#include "engine/CpuDispatch.h"
#include "engine/LevelFollower.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vellumbrix
{

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
constexpr float kOutputLimit = 10.0f; // larger output samples mean an unstable filter

bool isActive (const BandParameters& p) noexcept
{
    return p.on && !p.bypass;
}

// Replaces samples larger than `limit` and NaN by silence.
VELLUMBRIX_CLONES void zeroAbove (float* samples, int n, float limit) noexcept
{
    for (int i = 0; i < n; ++i)
        samples[i] = std::abs (samples[i]) <= limit ? samples[i] : 0.0f; // false for NaN
}

// Replaces NaN and infinite samples by silence so that they never reach a filter's state.
void zeroNonFinite (float* samples, int n) noexcept
{
    zeroAbove (samples, n, std::numeric_limits<float>::max());
}

// The programme level over a whole block at once.
VELLUMBRIX_CLONES void followProgramme (ProgrammeLevel& level, const float* left, const float* right,
                                        int n) noexcept
{
    level.addBlock (left, right, n);
}

// The dynamics' 6 dB soft knee: 0 below -3 dB, o above +3 dB, a quadratic blend between.
inline double softKnee (double o) noexcept
{
    if (o <= -3.0)
        return 0.0;
    if (o >= 3.0)
        return o;
    const double t = (o + 3.0) / 6.0;
    return o * t * t;
}

inline double levelDb (double envelope) noexcept
{
    return std::max (-100.0, 20.0 * std::log10 (envelope + 1e-6));
}

// Returns whether the band was at rest already.
bool decay (double& envelope, std::atomic<float>& gainDb, double factor) noexcept
{
    // A band at rest stays as it is (the steps below would keep both at +0): most bands are.
    const float gain = gainDb.load (relaxed);
    std::uint32_t gainBits;
    std::memcpy (&gainBits, &gain, sizeof gainBits);
    if (envelope == 0.0 && gainBits == 0)
    {
        envelope = 0.0;
        return true;
    }

    envelope *= factor;
    if (envelope < 1e-8)
        envelope = 0.0;
    double g = static_cast<double> (gain) * factor;
    if (std::abs (g) < 1e-4 || !std::isfinite (g))
        g = 0.0;
    gainDb.store (static_cast<float> (g), relaxed);
    return false;
}
} // namespace

EqEngine::EqEngine()
{
    for (auto& level : bandLevelDb)
        level.store (-120.0f, relaxed);
    std::fill (std::begin (bandInactive), std::end (bandInactive), true);
}

void EqEngine::prepare (double rate)
{
    const double fs = rate > 0.0 && std::isfinite (rate) ? rate : 48000.0;
    const juce::dsp::ProcessSpec spec{fs, 4096, 2};
    for (auto& band : bands)
        band.prepare (spec);

    for (auto& f : listenFilters)
    {
        f.setCoefficients (EqBand::bandPassSection (fs, 1000.0, 1.0));
        f.reset();
    }
    listenLastBand = -1;
    reset();
}

void EqEngine::reset() noexcept
{
    for (auto& band : bands)
        band.reset();
    for (auto& g : dynGainDb)
        g.store (0.0f, relaxed);
    programEnvelope = 0.0;
    settingsRead = false;
    dynamicsAtRest = false;
}

BandParameters EqEngine::snapshot (int band) const noexcept
{
    BandParameters p;
    if (band >= 0 && band < kNumBands)
        readBand (band, false, p);
    return p;
}

bool EqEngine::readBand (int band, bool activeOnly, BandParameters& p) const noexcept
{
    static constexpr BandParameters defaults{};
    std::atomic<float>* const* const values = bandParams[band];
    const auto read = [values] (int field, float fallback) noexcept
    {
        const auto* value = values[field];
        return value != nullptr ? value->load (relaxed) : fallback;
    };
    // Choice values truncated toward zero and limited to their range; unreadable values keep the default.
    const auto choice = [&read] (int field, int fallback, int last) noexcept
    {
        const float v = read (field, static_cast<float> (fallback));
        if (std::isnan (v))
            return fallback;
        return v < 0.0f ? 0 : static_cast<int> (std::min (v, static_cast<float> (last)));
    };

    // Decided from the values read, not from `p`: reading back what was just stored stalls.
    const bool on = read (fieldOn, 0.0f) > 0.5f, bypass = read (fieldBypass, 0.0f) > 0.5f;
    p.on = on;
    p.bypass = bypass;
    const bool active = on && !bypass;
    if (activeOnly && !active)
        return false;
    p.freq = read (fieldFreq, defaults.freq);
    p.gain = read (fieldGain, defaults.gain);
    p.q = read (fieldQ, defaults.q);
    p.type = static_cast<FilterType> (
        choice (fieldType, static_cast<int> (FilterType::Bell), kNumFilterTypes - 1));
    p.slope = choice (fieldSlope, 0, kNumSlopes - 1);
    p.channel = static_cast<ChannelMode> (choice (fieldChannel, 0, kNumChannelModes - 1));
    p.dynOn = read (fieldDynOn, 0.0f) > 0.5f;
    p.dynAuto = read (fieldDynAuto, 1.0f) > 0.5f;
    p.dynThreshold = read (fieldDynThreshold, defaults.dynThreshold);
    p.dynRange = read (fieldDynRange, defaults.dynRange);
    p.dynAttack = read (fieldDynAttack, defaults.dynAttack);
    p.dynRelease = read (fieldDynRelease, defaults.dynRelease);
    p.satDrive = read (fieldSatDrive, defaults.satDrive);
    p.satCharacter = read (fieldSatCharacter, defaults.satCharacter);
    p.proportionalQ = proportionalQParam != nullptr && proportionalQParam->load (relaxed) > 0.5f;
    return active;
}

void EqEngine::snapshotAll (BandParameters (&out)[kNumBands]) const noexcept
{
    for (int b = 0; b < kNumBands; ++b)
        out[b] = snapshot (b);
}

void EqEngine::snapshotAll (std::array<BandParameters, kNumBands>& out) const noexcept
{
    for (int b = 0; b < kNumBands; ++b)
        out[static_cast<size_t> (b)] = snapshot (b);
}

const EqEngine::BlockTiming& EqEngine::timingFor (double fs, int n) noexcept
{
    if (fs != blockTiming.rate || n != blockTiming.length)
    {
        blockTiming.rate = fs;
        blockTiming.length = n;
        blockTiming.band = EqBand::BlockConstants::make (fs, n);
        blockTiming.programme = LevelFollower (0.004 * fs, 0.060 * fs);
        blockTiming.decay = std::exp (-static_cast<double> (n) / std::max (1.0, 0.2 * fs));
    }
    return blockTiming;
}

void EqEngine::process (juce::dsp::AudioBlock<float>& block, double sampleRate,
                        const bool* firEligible) noexcept
{
    const double fs = (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : 44100.0;
    const int n = static_cast<int> (block.getNumSamples());
    if (block.getNumChannels() == 0 || n <= 0)
        return;
    float* const left = block.getChannelPointer (0);
    float* const right = block.getNumChannels() >= 2 ? block.getChannelPointer (1) : nullptr;

    // A NaN or infinite input sample would poison every filter it meets: it becomes silence here.
    zeroNonFinite (left, n);
    if (right != nullptr)
        zeroNonFinite (right, n);

    for (int b = 0; b < kNumBands; ++b)
        // A plain load first: the locked exchange costs more than the rest of an idle band's block.
        if (bandResetRequested[static_cast<size_t> (b)].load (relaxed) &&
            bandResetRequested[static_cast<size_t> (b)].exchange (false))
        {
            bands[b].reset();
            dynGainDb[static_cast<size_t> (b)].store (0.0f, relaxed);
        }

    // Only the on and bypass values of a band that is off are read: nothing else of it is used. The
    // values lie spread over as many cache lines as there are parameters, so they are read again only
    // after one of them has changed; the count is taken first, so a change made while they are read
    // is read in the next block.
    BandParameters (&params)[kNumBands] = blockParams;
    bool (&active)[kNumBands] = blockActive;
    const unsigned version = parameterVersion != nullptr ? parameterVersion->load (std::memory_order_acquire) : 0;
    const bool settingsChanged = parameterVersion == nullptr || !settingsRead || version != readVersion;
    if (settingsChanged)
    {
        readVersion = version;
        settingsRead = true;
        for (int b = 0; b < kNumBands; ++b)
            active[b] = readBand (b, true, params[b]);
    }
    // The bands that are on and not bypassed, as a list in band order for the loops over them.
    int activeBands[kNumBands], numActive = 0;
    for (int b = 0; b < kNumBands; ++b)
    {
        activeBands[numActive] = b;
        numActive += active[b] ? 1 : 0;
    }

    // Wide-band programme level. Only bands with dynamics on and the selected band (for its level
    // display) read it; without them nothing in this block depends on it, and it is followed later,
    // alongside the filters, where its recursion overlaps theirs.
    const int selected = selectedBand.load (relaxed);
    bool levelRead = false;
    for (int i = 0; i < numActive; ++i)
        levelRead |= params[activeBands[i]].dynOn || activeBands[i] == selected;
    const BlockTiming& timing = timingFor (fs, n);
    ProgrammeLevel programme{timing.programme, Double2{programEnvelope, programEnvelope}};
    if (levelRead)
    {
        followProgramme (programme, left, right, n);
        programEnvelope = LevelFollower::valid (programme.envelope[0]);
    }
    // Once every band's level and gain have come to rest and nothing reads a level, the dynamics
    // would leave everything as it is, block after block, until a setting or the selection changes
    // that. (A band reset leaves a band at rest as it is.)
    if (!dynamicsAtRest || settingsChanged || levelRead)
        dynamicsAtRest =
            runDynamics (params, active, left, right, n, fs, timing.decay, selected,
                         levelRead ? levelDb (programEnvelope) : std::numeric_limits<double>::quiet_NaN());

    const auto& constants = timing.band;
    for (int i = 0; i < numActive; ++i)
    {
        const int b = activeBands[i];
        bands[b].updateBlock (params[b], fs,
                              static_cast<double> (dynGainDb[static_cast<size_t> (b)].load (relaxed)),
                              constants);
    }

    EqBand::ChainLink (&chain)[kNumBands] = blockChain;
    int links = 0;
    for (int i = 0; i < numActive; ++i)
    {
        const int b = activeBands[i];
        if (firEligible != nullptr && firEligible[b])
            continue;
        const auto route = EqBand::routeFor (params[b].channel, right != nullptr);
        if (route != EqBand::Route::None)
            chain[links++] = {&bands[b], route};
    }
    const bool guarded = EqBand::processChain (chain, links, left, right, n, plainPipeline,
                                               levelRead ? nullptr : &programme, kOutputLimit);
    if (!levelRead)
        programEnvelope = LevelFollower::valid (programme.envelope[0]);

    // A band whose state has blown up starts afresh; its broken samples go no further.
    bool reset = false;
    for (int i = 0; i < numActive; ++i)
        if (!bands[activeBands[i]].stateIsFinite())
        {
            bands[activeBands[i]].reset();
            reset = true;
        }
    if (reset)
    {
        zeroNonFinite (left, n);
        if (right != nullptr)
            zeroNonFinite (right, n);
    }

    // Output guard: an unstable filter never reaches the host. The section pipeline applies it as it
    // stores its output; the zeroing above changes nothing it has let through.
    if (!guarded)
    {
        zeroAbove (left, n, kOutputLimit);
        if (right != nullptr)
            zeroAbove (right, n, kOutputLimit);
    }

    runListen (params, left, right, n, fs);
}

// The levels of `count` bands over the block: each band's detector band-pass on the input, a wild
// reading counting as 0, followed by its envelope. The bands' recursions are independent, so one pass
// over the block runs them side by side. Leaves each band's envelope (made valid) and detector state,
// and the raw envelopes in `envelopes`.
template <int count>
[[gnu::always_inline]] inline void EqEngine::measureLevels (const int* which, const LevelFollower* follows,
                                                           double* envelopes, const float* left,
                                                           const float* right, int n) noexcept
{
    const auto reading = [] (double y) noexcept { return std::abs (y) <= 10.0 ? std::abs (y) : 0.0; };
    StereoSection det[count]; // local copies keep the recursions in registers
    Double2 envelope[count];
    for (int c = 0; c < count; ++c)
    {
        det[c] = bands[which[c]].detector;
        envelope[c] = Double2{bands[which[c]].envelope, bands[which[c]].envelope};
    }
    if (right != nullptr)
    {
        for (int i = 0; i < n; ++i)
        {
            const Double2 frame{static_cast<double> (left[i]), static_cast<double> (right[i])};
            for (int c = 0; c < count; ++c)
            {
                const Double2 y = det[c].processStereo (frame);
                envelope[c] = follows[c] (envelope[c], std::max (reading (y[0]), reading (y[1])));
            }
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < count; ++c)
                envelope[c] = follows[c] (envelope[c],
                                          reading (det[c].processSample (0, static_cast<double> (left[i]))));
    }
    for (int c = 0; c < count; ++c)
    {
        envelopes[c] = envelope[c][0];
        bands[which[c]].envelope = LevelFollower::valid (envelopes[c]);
        bands[which[c]].detector = det[c];
    }
}

// measureLevels for stereo blocks, two bands to a four-wide vector: {left, right} of one band beside
// those of the next, each lane with exactly the operations the two-wide step gives it. Half the
// instructions, and `pairs` vectors' recursions overlap.
template <int pairs>
[[gnu::always_inline]] inline void
EqEngine::measureStereoLevels (const int* which, const LevelFollower* follows, double* envelopes,
                               const float* left, const float* right, int n) noexcept
{
    // Two bands' values side by side (four-wide vectors never pass by value: the baseline and the AVX
    // builds would call differently).
    const auto lanes = [] (Double4& out, const Double2& first, const Double2& second) noexcept
    { out = __builtin_shufflevector (first, second, 0, 1, 2, 3); };
    const auto both = [] (Double4& out, double first, double second) noexcept
    { out = __builtin_shufflevector (Double2{first, first}, Double2{second, second}, 0, 1, 2, 3); };

    Double4 b0[pairs], b1[pairs], b2[pairs], a1[pairs], a2[pairs], s1[pairs], s2[pairs];
    Double4 attack[pairs], release[pairs], slowRelease[pairs], envelope[pairs];
    for (int k = 0; k < pairs; ++k)
    {
        const EqBand& first = bands[which[2 * k]];
        const EqBand& second = bands[which[2 * k + 1]];
        lanes (b0[k], first.detector.b0, second.detector.b0);
        lanes (b1[k], first.detector.b1, second.detector.b1);
        lanes (b2[k], first.detector.b2, second.detector.b2);
        lanes (a1[k], first.detector.a1, second.detector.a1);
        lanes (a2[k], first.detector.a2, second.detector.a2);
        lanes (s1[k], first.detector.s1, second.detector.s1);
        lanes (s2[k], first.detector.s2, second.detector.s2);
        both (attack[k], follows[2 * k].attack, follows[2 * k + 1].attack);
        both (release[k], follows[2 * k].release, follows[2 * k + 1].release);
        both (slowRelease[k], follows[2 * k].slowRelease, follows[2 * k + 1].slowRelease);
        both (envelope[k], first.envelope, second.envelope);
    }

    constexpr long long magnitudeBits = 0x7fffffffffffffffLL;
    for (int i = 0; i < n; ++i)
    {
        const double l = static_cast<double> (left[i]), r = static_cast<double> (right[i]);
        const Double4 x{l, r, l, r};
        for (int k = 0; k < pairs; ++k)
        {
            // StereoSection::processStereo, then the reading: a wild one (or NaN) counts as 0.
            const Double4 y = b0[k] * x + s1[k];
            s1[k] = b1[k] * x - a1[k] * y + s2[k];
            s2[k] = b2[k] * x - a2[k] * y;
            const Double4 magnitude = reinterpret_cast<Double4> (reinterpret_cast<Int4> (y) & magnitudeBits);
            const Double4 reading = magnitude <= 10.0 ? magnitude : Double4{};
            // The louder channel of each band in both of its lanes, as std::max picks it.
            const Double4 other = __builtin_shufflevector (reading, reading, 1, 0, 3, 2);
            const Double4 louder = reading < other ? other : reading;
            // LevelFollower's step.
            const Double4 falling = louder + louder < envelope[k] ? slowRelease[k] : release[k];
            const Double4 factor = louder > envelope[k] ? attack[k] : falling;
            envelope[k] = louder + factor * (envelope[k] - louder);
        }
    }

    for (int k = 0; k < pairs; ++k)
        for (int half = 0; half < 2; ++half)
        {
            EqBand& band = bands[which[2 * k + half]];
            const int at = 2 * half;
            envelopes[2 * k + half] = envelope[k][at];
            band.envelope = LevelFollower::valid (envelope[k][at]);
            band.detector.s1 = Double2{s1[k][at], s1[k][at + 1]};
            band.detector.s2 = Double2{s2[k][at], s2[k][at + 1]};
        }
}

VELLUMBRIX_CLONES
bool EqEngine::runDynamics (const BandParameters (&params)[kNumBands], const bool (&active)[kNumBands],
                            const float* left, const float* right, int n, double fs, double blockDecay,
                            int selected, double programLevel) noexcept
{
    bool atRest = true;
    // The bands whose level is measured in this block, in band order.
    int metered[kNumBands], numMetered = 0;
    LevelFollower follows[kNumBands];
    double attacks[kNumBands], releases[kNumBands]; // in samples
    for (int b = 0; b < kNumBands; ++b)
    {
        const BandParameters& p = params[b];
        EqBand& band = bands[b];
        auto& gainDb = dynGainDb[static_cast<size_t> (b)];

        if (!active[b])
        {
            bandInactive[b] = true;
            atRest &= decay (band.envelope, gainDb, blockDecay);
            continue;
        }
        if (bandInactive[b])
        {
            band.reset();
            atRest = false;
        }
        bandInactive[b] = false;

        if (!p.dynOn && b != selected)
        {
            band.detector.reset();
            band.referenceLearned = false;
            atRest &= decay (band.envelope, gainDb, blockDecay);
            continue;
        }
        atRest = false;

        double attackMs = 4.0, releaseMs = 60.0;
        if (p.dynOn && !p.dynAuto)
        {
            if (std::isfinite (p.dynAttack))
                attackMs = std::clamp (static_cast<double> (p.dynAttack), 0.1, 200.0);
            if (std::isfinite (p.dynRelease))
                releaseMs = std::clamp (static_cast<double> (p.dynRelease), 5.0, 2000.0);
        }
        attacks[numMetered] = attackMs * fs * 0.001;
        releases[numMetered] = releaseMs * fs * 0.001;
        follows[numMetered] = LevelFollower (attacks[numMetered], releases[numMetered]);
        metered[numMetered++] = b;
    }

    // Band levels from the detector band-passes on the block's input, several bands to a pass: their
    // recursions overlap.
    double envelopes[kNumBands];
    int m = 0;
    if (right != nullptr)
        for (; m + 4 <= numMetered; m += 4)
            measureStereoLevels<2> (metered + m, follows + m, envelopes + m, left, right, n);
    for (; m + 2 <= numMetered; m += 2)
        measureLevels<2> (metered + m, follows + m, envelopes + m, left, right, n);
    if (m < numMetered)
        measureLevels<1> (metered + m, follows + m, envelopes + m, left, right, n);

    for (int j = 0; j < numMetered; ++j)
    {
        const int b = metered[j];
        const BandParameters& p = params[b];
        EqBand& band = bands[b];
        auto& gainDb = dynGainDb[static_cast<size_t> (b)];
        const double attackSamples = attacks[j], releaseSamples = releases[j];
        const double env = envelopes[j];

        const double bandLevel = levelDb (env);
        bandLevelDb[static_cast<size_t> (b)].store (static_cast<float> (bandLevel), relaxed);
        const double relative = bandLevel - programLevel;

        // Automatic reference: learned relative to the programme, slow to follow, forgotten after 3 s away.
        if (programLevel >= -70.0 && !band.referenceLearned)
        {
            band.autoReference = relative;
            band.referenceLearned = true;
            band.belowCount = 0;
        }
        else if (programLevel >= -70.0 && relative >= band.autoReference - 15.0)
        {
            band.belowCount = 0;
            const double seconds = relative > band.autoReference ? 20.0 : 2.0;
            const double f = std::exp (-static_cast<double> (n) / std::max (1.0, seconds * fs));
            band.autoReference = band.autoReference * f + relative * (1.0 - f);
        }
        else
        {
            band.belowCount += n;
            if (static_cast<double> (band.belowCount) > 3.0 * fs)
                band.referenceLearned = false;
        }

        if (!p.dynOn)
        {
            // Selected for display only: keep the level current, let the gain go.
            const double g = static_cast<double> (gainDb.load (relaxed)) * blockDecay;
            gainDb.store (std::abs (g) < 1e-4 || !std::isfinite (g) ? 0.0f : static_cast<float> (g), relaxed);
            continue;
        }

        const double range = std::isfinite (p.dynRange) ? static_cast<double> (p.dynRange) : -6.0;
        const bool cut = range <= 0.0;
        double threshold, value;
        bool tooQuiet;
        if (p.dynAuto)
        {
            threshold = std::clamp (band.autoReference + (cut ? 3.5 : -3.5), -80.0, 12.0);
            value = relative;
            tooQuiet = programLevel < -70.0;
        }
        else
        {
            threshold = std::isfinite (p.dynThreshold) ? static_cast<double> (p.dynThreshold) : -20.0;
            value = bandLevel;
            tooQuiet = bandLevel < -70.0;
        }

        double target = 0.0;
        if (!tooQuiet)
        {
            // The knee's sign is clamped: inside the knee a cut never boosts and a boost never cuts.
            if (cut)
                target = std::max (std::min (-softKnee (value - threshold), 0.0), range);
            else
                target = std::min (std::max (softKnee (threshold - value), 0.0), range);
        }

        double g = static_cast<double> (gainDb.load (relaxed));
        const double timeConstant = std::abs (g) < std::abs (target) ? std::max (1.0, 0.4 * attackSamples)
                                                                     : std::max (1.0, releaseSamples);
        const double k = std::exp (-static_cast<double> (n) / timeConstant);
        g = g * k + (1.0 - k) * target;
        gainDb.store (std::isfinite (g) ? static_cast<float> (g) : 0.0f, relaxed);
    }
    return atRest;
}

void EqEngine::runListen (const BandParameters (&params)[kNumBands], float* left, float* right, int n,
                          double fs) noexcept
{
    int lb = listenBand.load (relaxed);
    if (lb < 0 || lb >= kNumBands || !isActive (params[lb]))
        lb = -1;
    if (lb != listenLastBand)
    {
        for (auto& f : listenFilters)
            f.reset();
        listenLastBand = lb;
    }

    double target = 0.0;
    ChannelMode mode = ChannelMode::Stereo;
    if (lb < 0)
    {
        if (listenMix <= 1e-4)
        {
            listenMix = 0.0;
            return;
        }
    }
    else
    {
        const BandParameters& p = params[lb];
        const bool narrow =
            p.type == FilterType::Bell || p.type == FilterType::Notch || p.type == FilterType::BandPass;
        const double q = narrow ? std::max (1.0, static_cast<double> (p.q)) : 0.9;
        double f = static_cast<double> (p.freq);
        f = f < 20.0 ? 20.0 : std::min (f, std::min (0.45 * fs, 40000.0));
        const Section bp =
            EqBand::bandPassSection (fs, std::isfinite (f) ? f : 1000.0, std::isfinite (q) ? q : 1.0);
        if (std::all_of (bp.begin(), bp.end(), [] (double v) { return std::isfinite (v); }))
            for (auto& stage : listenFilters)
                stage.setCoefficients (bp);
        target = 1.0;
        mode = p.channel;
    }

    const double step = 1.0 / std::max (1.0, 0.005 * fs);
    const auto bandPass = [this] (int lane, double x) noexcept
    { return listenFilters[1].processSample (lane, listenFilters[0].processSample (lane, x)); };
    const auto blend = [] (double x, double y, double mix) noexcept
    {
        const double out = x * std::sqrt (1.0 - mix) + 2.0 * y * std::sqrt (mix);
        return static_cast<float> (std::abs (out) <= 10.0 ? out : 0.0); // also silences NaN
    };

    for (int i = 0; i < n; ++i)
    {
        listenMix =
            target > listenMix ? std::min (target, listenMix + step) : std::max (target, listenMix - step);
        if (target == 0.0 && listenMix <= 0.0)
        {
            listenMix = 0.0;
            break;
        }

        const double xL = static_cast<double> (left[i]);
        const double xR = right != nullptr ? static_cast<double> (right[i]) : xL;
        double yL = 0.0, yR = 0.0;
        switch (mode)
        {
            case ChannelMode::Stereo:
                yL = bandPass (0, xL);
                yR = right != nullptr ? bandPass (1, xR) : yL;
                break;
            case ChannelMode::Left:
                yL = yR = bandPass (0, xL);
                break;
            case ChannelMode::Right:
                yL = yR = bandPass (0, xR);
                break;
            case ChannelMode::Mid:
                yL = yR = bandPass (0, (xL + xR) / 2.0);
                break;
            case ChannelMode::Side:
                yL = yR = bandPass (0, (xL - xR) / 2.0);
                break;
        }
        left[i] = blend (xL, yL, listenMix);
        if (right != nullptr)
            right[i] = blend (xR, yR, listenMix);
    }

    for (auto& f : listenFilters)
        if (!f.stateIsFinite())
            f.reset();
}

} // namespace vellumbrix
