#include "engine/HalfBandOversampler.h"

#include "engine/CpuDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace vellumbrix
{
namespace
{
using Lanes = HalfBandOversampler::Lanes;
using LanePair = float __attribute__ ((vector_size (8)));
using Structure = juce::dsp::FilterDesign<float>::IIRPolyphaseAllpassStructure;

// juce::dsp::Oversampling's filters at maximum quality: the first doubling gets the narrower transition
// band, each further one a 10 dB shallower stop band.
Structure designStageFilter (int stageIndex, bool up)
{
    const auto width = (up ? 0.10f : 0.12f) * (stageIndex == 0 ? 0.5f : 1.0f);
    const auto stopBandDb = (up ? -90.0f : -75.0f) + 10.0f * static_cast<float> (stageIndex);
    return juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (width, stopBandDb);
}

// Direct and delayed paths side by side. The delayed path's leading unit delay is the interleaving
// itself, so it is left out; a path shorter than the other is padded with alpha = 1, which with its
// state at zero passes the input through exactly (x * 1 + 0, and x - x * 1 = 0 back into the state).
void fillCascade (const Structure& structure, std::vector<Lanes>& alpha, int& sections)
{
    // Each section's first coefficient is its alpha (JUCE's Oversampling reads them the same way).
    const auto alphasOf = [] (const auto& path, int skip)
    {
        std::vector<float> alphas;
        for (auto* section : path)
            if (skip-- <= 0 && section->coefficients.size() > 0)
                alphas.push_back (*section->coefficients.begin());
        return alphas;
    };
    const auto direct = alphasOf (structure.directPath, 0);
    const auto delayed = alphasOf (structure.delayedPath, 1);

    sections = static_cast<int> (std::max (direct.size(), delayed.size()));
    jassert (sections <= HalfBandOversampler::kMaxSections);

    alpha.assign (static_cast<size_t> (sections), Lanes {});
    for (size_t k = 0; k < alpha.size(); ++k)
    {
        const float d = k < direct.size() ? direct[k] : 1.0f;
        const float e = k < delayed.size() ? delayed[k] : 1.0f;
        alpha[k] = Lanes { d, e, d, e };
    }
}

// A pair of channels' samples at one stage: where a kernel reads, where a fused 4x kernel leaves the
// samples at twice the rate, and where it writes.
struct PairPointers
{
    const float* inL;
    const float* inR;
    float* midL;
    float* midR;
    float* outL;
    float* outR;
};

// {left[0], left[1], right[0], right[1]} and back.
__attribute__ ((always_inline)) inline Lanes loadPairs (const float* left, const float* right) noexcept
{
    LanePair l, r;
    std::memcpy (&l, left, sizeof (l));
    std::memcpy (&r, right, sizeof (r));
    return __builtin_shufflevector (l, r, 0, 1, 2, 3);
}

__attribute__ ((always_inline)) inline void storePairs (Lanes x, float* left, float* right) noexcept
{
    const LanePair l = __builtin_shufflevector (x, x, 0, 1);
    const LanePair r = __builtin_shufflevector (x, x, 2, 3);
    std::memcpy (left, &l, sizeof (l));
    std::memcpy (right, &r, sizeof (r));
}

// A cascade's coefficients and states as locals over a block, so they stay in registers.
template <int Sections>
struct CascadeRun
{
    __attribute__ ((always_inline)) CascadeRun (const Lanes* alphaIn, Lanes* stateHome) noexcept
        : home (stateHome)
    {
        for (int k = 0; k < Sections; ++k)
        {
            alpha[k] = alphaIn[k];
            state[k] = stateHome[k];
        }
    }

    __attribute__ ((always_inline)) void keep() noexcept
    {
        for (int k = 0; k < Sections; ++k)
            home[k] = state[k];
    }

    // First-order allpass sections in series on all four lanes, operations in JUCE's order.
    __attribute__ ((always_inline)) Lanes process (Lanes x) noexcept
    {
        for (int k = 0; k < Sections; ++k)
        {
            const Lanes y = alpha[k] * x + state[k];
            state[k] = x - alpha[k] * y;
            x = y;
        }
        return x;
    }

    Lanes alpha[Sections], state[Sections];
    Lanes* home;
};

// The downsampler's end: the previous delayed-path result plus this direct one, halved, in lanes 0 and 2.
struct PathSum
{
    __attribute__ ((always_inline)) Lanes next (Lanes paths) noexcept
    {
        const Lanes out = (delayed + paths) * half;
        delayed = __builtin_shufflevector (paths, paths, 1, 1, 3, 3);
        return out;
    }

    Lanes delayed;
    Lanes half = Lanes {} + 0.5f;
};

// JUCE's integer-latency Thiran allpass: out = previous in + alpha * (in - previous out).
struct ThiranStep
{
    __attribute__ ((always_inline)) Lanes next (Lanes x) noexcept
    {
        const Lanes y = input + alpha * (x - output);
        input = x;
        output = y;
        return y;
    }

    Lanes input, output, alpha;
};

struct DownsampleState
{
    Lanes* cascade;
    Lanes& delayedPath;
    Lanes& thiranInput;
    Lanes& thiranOutput;
};

template <int Sections>
__attribute__ ((always_inline)) inline void upsampleLanes (const PairPointers& p, size_t n, const Lanes* alpha,
                                                           Lanes* state) noexcept
{
    CascadeRun<Sections> cascade (alpha, state);
    for (size_t i = 0; i < n; ++i)
        storePairs (cascade.process (Lanes { p.inL[i], p.inL[i], p.inR[i], p.inR[i] }), p.outL + 2 * i,
                    p.outR + 2 * i);
    cascade.keep();
}

template <int Sections, bool Thiran>
__attribute__ ((always_inline)) inline void downsampleLanes (const PairPointers& p, size_t n, const Lanes* alpha,
                                                             const DownsampleState& io, float thiranAlpha) noexcept
{
    CascadeRun<Sections> cascade (alpha, io.cascade);
    PathSum sum { io.delayedPath };
    ThiranStep thiran { io.thiranInput, io.thiranOutput, Lanes {} + thiranAlpha };

    for (size_t i = 0; i < n; ++i)
    {
        Lanes out = sum.next (cascade.process (loadPairs (p.inL + 2 * i, p.inR + 2 * i)));
        if constexpr (Thiran)
            out = thiran.next (out);
        p.outL[i] = out[0];
        p.outR[i] = out[2];
    }

    cascade.keep();
    io.delayedPath = sum.delayed;
    io.thiranInput = thiran.input;
    io.thiranOutput = thiran.output;
}

// Both doublings of 4x in one pass, software-pipelined: each step runs the earlier stage on one frame
// and the later stage on the frame before, two independent chains side by side. `early (i)` returns
// what `late (i, value)` takes.
template <typename Early, typename Late>
__attribute__ ((always_inline)) inline void runStaggered (size_t n, Early&& early, Late&& late) noexcept
{
    auto carried = early (0);
    for (size_t i = 0; i + 1 < n; ++i)
    {
        const auto next = early (i + 1);
        late (i, carried);
        carried = next;
    }
    late (n - 1, carried);
}

// Upsampling: the samples at twice the rate still go to the first stage's buffer, where JUCE keeps them.
template <int First, int Second>
__attribute__ ((always_inline)) inline void upsampleTwiceLanes (const PairPointers& pointers, size_t n,
                                                                const Lanes* alpha0, Lanes* state0,
                                                                const Lanes* alpha1, Lanes* state1) noexcept
{
    if (n == 0)
        return;
    const PairPointers p = pointers;
    CascadeRun<First> first (alpha0, state0);
    CascadeRun<Second> second (alpha1, state1);

    const auto firstStage = [&] (size_t i)
    {
        const Lanes mid = first.process (Lanes { p.inL[i], p.inL[i], p.inR[i], p.inR[i] });
        storePairs (mid, p.midL + 2 * i, p.midR + 2 * i);
        return mid;
    };
    const auto secondStage = [&] (size_t i, Lanes mid)
    {
        storePairs (second.process (__builtin_shufflevector (mid, mid, 0, 0, 2, 2)), p.outL + 4 * i,
                    p.outR + 4 * i);
        storePairs (second.process (__builtin_shufflevector (mid, mid, 1, 1, 3, 3)), p.outL + 4 * i + 2,
                    p.outR + 4 * i + 2);
    };

    runStaggered (n, firstStage, secondStage);

    first.keep();
    second.keep();
}

// Downsampling: the stage at four times the rate runs a frame ahead of the one at twice the rate.
template <int First, int Second, bool Thiran>
__attribute__ ((always_inline)) inline void downsampleTwiceLanes (const PairPointers& pointers, size_t n,
                                                                  const Lanes* alpha0, const DownsampleState& io0,
                                                                  const Lanes* alpha1, const DownsampleState& io1,
                                                                  float thiranAlpha) noexcept
{
    if (n == 0)
        return;
    const PairPointers p = pointers;
    CascadeRun<First> first (alpha0, io0.cascade);
    CascadeRun<Second> second (alpha1, io1.cascade);
    PathSum firstSum { io0.delayedPath }, secondSum { io1.delayedPath };
    ThiranStep thiran { io0.thiranInput, io0.thiranOutput, Lanes {} + thiranAlpha };

    const auto secondStage = [&] (size_t i)
    {
        const Lanes early = secondSum.next (second.process (loadPairs (p.inL + 4 * i, p.inR + 4 * i)));
        const Lanes late = secondSum.next (second.process (loadPairs (p.inL + 4 * i + 2, p.inR + 4 * i + 2)));
        const Lanes mid = __builtin_shufflevector (early, late, 0, 4, 2, 6);
        storePairs (mid, p.midL + 2 * i, p.midR + 2 * i);
        return mid;
    };
    const auto firstStage = [&] (size_t i, Lanes mid)
    {
        Lanes out = firstSum.next (first.process (mid));
        if constexpr (Thiran)
            out = thiran.next (out);
        p.outL[i] = out[0];
        p.outR[i] = out[2];
    };

    runStaggered (n, secondStage, firstStage);

    first.keep();
    second.keep();
    io0.delayedPath = firstSum.delayed;
    io1.delayedPath = secondSum.delayed;
    io0.thiranInput = thiran.input;
    io0.thiranOutput = thiran.output;
}

template <int Sections>
using Count = std::integral_constant<int, Sections>;

// Calls `body` with the section count as a compile-time constant, so the states live in registers.
template <typename Body>
__attribute__ ((always_inline)) inline void withSections (int sections, Body&& body)
{
    switch (sections)
    {
        case 1: body (Count<1> {}); break;
        case 2: body (Count<2> {}); break;
        case 3: body (Count<3> {}); break;
        case 4: body (Count<4> {}); break;
        case 5: body (Count<5> {}); break;
        case 6: body (Count<6> {}); break;
        case 7: body (Count<7> {}); break;
        case 8: body (Count<8> {}); break;
        default: jassertfalse; break;
    }
}

// The fused 4x kernels exist for the section counts of our own designs only (up 4 then 3, down 3 then
// 2); other counts take the stage-by-stage road. Returns whether `body` ran.
template <typename Body>
__attribute__ ((always_inline)) inline bool withFusedSections (int first, int second, Body&& body)
{
    if (first == 4 && second == 3)
        body (Count<4> {}, Count<3> {});
    else if (first == 3 && second == 2)
        body (Count<3> {}, Count<2> {});
    else
        return false;
    return true;
}

VELLUMBRIX_CLONES
void upsamplePair (int sections, const PairPointers& p, size_t n, const Lanes* alpha, Lanes* state) noexcept
{
    withSections (sections, [&] (auto count) { upsampleLanes<decltype (count)::value> (p, n, alpha, state); });
}

VELLUMBRIX_CLONES
void downsamplePair (int sections, bool thiran, const PairPointers& p, size_t n, const Lanes* alpha,
                     const DownsampleState& io, float thiranAlpha) noexcept
{
    withSections (sections,
                  [&] (auto count)
                  {
                      constexpr int s = decltype (count)::value;
                      if (thiran)
                          downsampleLanes<s, true> (p, n, alpha, io, thiranAlpha);
                      else
                          downsampleLanes<s, false> (p, n, alpha, io, thiranAlpha);
                  });
}

VELLUMBRIX_CLONES
bool upsamplePairTwice (int sections0, int sections1, const PairPointers& p, size_t n, const Lanes* alpha0,
                        Lanes* state0, const Lanes* alpha1, Lanes* state1) noexcept
{
    return withFusedSections (sections0, sections1,
                              [&] (auto first, auto second)
                              {
                                  upsampleTwiceLanes<decltype (first)::value, decltype (second)::value> (
                                      p, n, alpha0, state0, alpha1, state1);
                              });
}

VELLUMBRIX_CLONES
bool downsamplePairTwice (int sections0, int sections1, bool thiran, const PairPointers& p, size_t n,
                          const Lanes* alpha0, const DownsampleState& io0, const Lanes* alpha1,
                          const DownsampleState& io1, float thiranAlpha) noexcept
{
    return withFusedSections (
        sections0, sections1,
        [&] (auto first, auto second)
        {
            constexpr int s0 = decltype (first)::value, s1 = decltype (second)::value;
            if (thiran)
                downsampleTwiceLanes<s0, s1, true> (p, n, alpha0, io0, alpha1, io1, thiranAlpha);
            else
                downsampleTwiceLanes<s0, s1, false> (p, n, alpha0, io0, alpha1, io1, thiranAlpha);
        });
}

// A channel the block leaves out keeps its state, as it would in JUCE: lanes 2 and 3 go back.
void restoreRightLanes (Lanes* states, const Lanes* saved, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        states[k] = Lanes { states[k][0], states[k][1], saved[k][2], saved[k][3] };
}
} // namespace

HalfBandOversampler::HalfBandOversampler (int channels, int order)
    : numChannels (std::max (1, channels)), numPairs ((numChannels + 1) / 2)
{
    jassert (order == 1 || order == 2);
    const int numStages = juce::jlimit (1, 2, order);

    for (int s = 0; s < numStages; ++s)
    {
        Stage stage;
        fillCascade (designStageFilter (s, true), stage.up.alpha, stage.up.sections);
        fillCascade (designStageFilter (s, false), stage.down.alpha, stage.down.sections);
        stages.push_back (std::move (stage));
    }

    // The filters' own latency, before rounding to whole samples, exactly as JUCE's oversampler with
    // the same filters works it out.
    latency = juce::dsp::Oversampling<float> (1, static_cast<size_t> (numStages),
                                              juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
                  .getLatencyInSamples();

    // The delay that rounds the latency up to whole samples, kept at 0.618 or more for a well-behaved
    // Thiran allpass, and that allpass's coefficient, as juce::dsp::DelayLine computes it.
    fractionalDelay = 1.0f - (latency - std::floor (latency));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;

    auto delayFraction = fractionalDelay - std::floor (fractionalDelay);
    if (delayFraction < 0.618f && fractionalDelay >= 1.0f)
        ++delayFraction;
    thiranAlpha = (1 - delayFraction) / (1 + delayFraction);
}

void HalfBandOversampler::initProcessing (size_t maxSamplesBeforeOversampling)
{
    maxSamples = maxSamplesBeforeOversampling;
    size_t length = maxSamples;
    for (auto& stage : stages)
    {
        length *= 2;
        stage.buffer.assign (static_cast<size_t> (numPairs * 2), std::vector<float> (length, 0.0f));
        stage.channels.clear();
        for (int channel = 0; channel < numChannels; ++channel)
            stage.channels.push_back (stage.buffer[static_cast<size_t> (channel)].data());
        for (auto* cascade : { &stage.up, &stage.down })
            cascade->state.assign (static_cast<size_t> (numPairs * cascade->sections), Lanes {});
        stage.delayedPathOutput.assign (static_cast<size_t> (numPairs), Lanes {});
    }
    thiranInput.assign (static_cast<size_t> (numPairs), Lanes {});
    thiranOutput.assign (static_cast<size_t> (numPairs), Lanes {});
    discarded.assign (2 * maxSamples, 0.0f);
    reset();
}

// Only the filter states carry from block to block: a block writes the stage buffers of its channels
// before it reads them. Leaving the buffers alone keeps a reset on the audio thread to a few hundred
// bytes, where clearing them would touch up to a megabyte.
void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        for (auto* cascade : { &stage.up, &stage.down })
            std::fill (cascade->state.begin(), cascade->state.end(), Lanes {});
        std::fill (stage.delayedPathOutput.begin(), stage.delayedPathOutput.end(), Lanes {});
    }
    std::fill (thiranInput.begin(), thiranInput.end(), Lanes {});
    std::fill (thiranOutput.begin(), thiranOutput.end(), Lanes {});
}

// JUCE clears filter states below 1e-8 after every block (JUCE_DSP_ENABLE_SNAP_TO_ZERO); so do we.
void HalfBandOversampler::snapStatesToZero (Cascade& cascade) noexcept
{
    for (auto& state : cascade.state)
        for (int lane = 0; lane < 4; ++lane)
        {
            float value = state[lane];
            juce::dsp::util::snapToZero (value);
            state[lane] = value;
        }
}

juce::dsp::AudioBlock<float>
    HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    const size_t n = input.getNumSamples();
    jassert (n <= maxSamples && !stages.empty() && !stages.front().channels.empty());
    const int channelsIn = std::min (static_cast<int> (input.getNumChannels()), numChannels);
    const auto channel = [] (Stage& stage, int index) { return stage.buffer[static_cast<size_t> (index)].data(); };

    // The first doubling reads the block's channels; a second one all of the first stage's, as in JUCE.
    bool fused = stages.size() == 2 && channelsIn == numChannels;
    for (int pair = 0; fused && pair < numPairs; ++pair)
    {
        const int left = 2 * pair, right = std::min (left + 1, numChannels - 1);
        const PairPointers p { input.getChannelPointer (static_cast<size_t> (left)),
                               input.getChannelPointer (static_cast<size_t> (right)),
                               channel (stages[0], left),
                               channel (stages[0], left + 1),
                               channel (stages[1], left),
                               channel (stages[1], left + 1) };
        auto& first = stages[0].up;
        auto& second = stages[1].up;
        fused = upsamplePairTwice (first.sections, second.sections, p, n, first.alpha.data(),
                                   first.state.data() + pair * first.sections, second.alpha.data(),
                                   second.state.data() + pair * second.sections);
    }

    for (size_t s = 0; !fused && s < stages.size(); ++s)
    {
        auto& stage = stages[s];
        const int sections = stage.up.sections;
        for (int pair = 0; pair < numPairs; ++pair)
        {
            const int left = 2 * pair, right = left + 1;
            auto* state = stage.up.state.data() + pair * sections;

            if (s > 0)
            {
                const PairPointers p { channel (stages[s - 1], left), channel (stages[s - 1], right), nullptr,
                                       nullptr, channel (stage, left), channel (stage, right) };
                upsamplePair (sections, p, n << s, stage.up.alpha.data(), state);
                continue;
            }

            if (left >= channelsIn)
                break;
            const bool rightMissing = right >= channelsIn;
            const float* inL = input.getChannelPointer (static_cast<size_t> (left));
            const PairPointers p { inL,
                                   rightMissing ? inL : input.getChannelPointer (static_cast<size_t> (right)),
                                   nullptr,
                                   nullptr,
                                   channel (stage, left),
                                   rightMissing ? discarded.data() : channel (stage, right) };
            Lanes saved[kMaxSections];
            std::copy (state, state + sections, saved);
            upsamplePair (sections, p, n, stage.up.alpha.data(), state);
            if (rightMissing && right < numChannels)
                restoreRightLanes (state, saved, sections);
        }
    }

    for (auto& stage : stages)
        snapStatesToZero (stage.up);

    auto& last = stages.back();
    return juce::dsp::AudioBlock<float> (last.channels.data(), static_cast<size_t> (numChannels),
                                         n << stages.size());
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const size_t n = output.getNumSamples();
    jassert (n <= maxSamples && !stages.empty());
    const int channelsOut = std::min (static_cast<int> (output.getNumChannels()), numChannels);
    const bool thiran = fractionalDelay > 0.0f;
    const auto channel = [] (Stage& stage, int index) { return stage.buffer[static_cast<size_t> (index)].data(); };
    const auto stateOf = [this] (Stage& stage, int pair)
    {
        const auto p = static_cast<size_t> (pair);
        return DownsampleState { stage.down.state.data() + pair * stage.down.sections, stage.delayedPathOutput[p],
                                 thiranInput[p], thiranOutput[p] };
    };

    bool fused = stages.size() == 2 && channelsOut == numChannels;
    for (int pair = 0; fused && pair < numPairs; ++pair)
    {
        const int left = 2 * pair, right = left + 1;
        const PairPointers p { channel (stages[1], left),
                               channel (stages[1], right),
                               channel (stages[0], left),
                               channel (stages[0], right),
                               output.getChannelPointer (static_cast<size_t> (left)),
                               right < numChannels ? output.getChannelPointer (static_cast<size_t> (right))
                                                   : discarded.data() };
        fused = downsamplePairTwice (stages[0].down.sections, stages[1].down.sections, thiran, p, n,
                                     stages[0].down.alpha.data(), stateOf (stages[0], pair),
                                     stages[1].down.alpha.data(), stateOf (stages[1], pair), thiranAlpha);
    }

    for (size_t s = stages.size(); !fused && s-- > 0;)
    {
        auto& stage = stages[s];
        const int sections = stage.down.sections;
        for (int pair = 0; pair < numPairs; ++pair)
        {
            const int left = 2 * pair, right = left + 1;
            const DownsampleState io = stateOf (stage, pair);

            if (s > 0)
            {
                const PairPointers p { channel (stage, left),
                                       channel (stage, right),
                                       nullptr,
                                       nullptr,
                                       channel (stages[s - 1], left),
                                       channel (stages[s - 1], right) };
                downsamplePair (sections, false, p, n << s, stage.down.alpha.data(), io, thiranAlpha);
                continue;
            }

            if (left >= channelsOut)
                break;
            const bool rightMissing = right >= channelsOut;
            const PairPointers p { channel (stage, left),
                                   channel (stage, right),
                                   nullptr,
                                   nullptr,
                                   output.getChannelPointer (static_cast<size_t> (left)),
                                   rightMissing ? discarded.data()
                                                : output.getChannelPointer (static_cast<size_t> (right)) };

            Lanes saved[kMaxSections], savedSingles[3] { io.delayedPath, io.thiranInput, io.thiranOutput };
            std::copy (io.cascade, io.cascade + sections, saved);
            downsamplePair (sections, thiran, p, n, stage.down.alpha.data(), io, thiranAlpha);
            if (rightMissing && right < numChannels)
            {
                restoreRightLanes (io.cascade, saved, sections);
                restoreRightLanes (&io.delayedPath, savedSingles, 1);
                restoreRightLanes (&io.thiranInput, savedSingles + 1, 1);
                restoreRightLanes (&io.thiranOutput, savedSingles + 2, 1);
            }
        }
    }

    for (auto& stage : stages)
        snapStatesToZero (stage.down);
}

} // namespace vellumbrix
