#include "engine/EqEngine.h"

#include "engine/CpuDispatch.h"
#include "engine/LevelFollower.h"

#include <algorithm>
#include <cmath>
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
