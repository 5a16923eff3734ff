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

// The group delay at DC of the polyphase structure taken as one transfer function, in the stage's
// own (doubled) samples: juce::dsp::Oversampling derives its latency this way.
float groupDelayAtDc (const Structure& structure)
{
    using Polynomial = juce::dsp::Polynomial<float>;
    constexpr auto one = 1.0f;

    const auto multiplyPath = [] (const auto& path, Polynomial& numerator, Polynomial& denominator)
    {
        for (auto* section : path)
        {
            const auto* c = section->getRawCoefficients();
            if (section->getFilterOrder() == 1)
            {
                numerator = numerator.getProductWith (Polynomial ({ c[0], c[1] }));
                denominator = denominator.getProductWith (Polynomial ({ one, c[2] }));
            }
            else
            {
                numerator = numerator.getProductWith (Polynomial ({ c[0], c[1], c[2] }));
                denominator = denominator.getProductWith (Polynomial ({ one, c[3], c[4] }));
            }
        }
    };

    Polynomial numerator1 ({ one }), denominator1 ({ one }), numerator2 ({ one }), denominator2 ({ one });
    multiplyPath (structure.directPath, numerator1, denominator1);
    multiplyPath (structure.delayedPath, numerator2, denominator2);

    auto numerator =
        numerator1.getProductWith (denominator2).getSumWith (numerator2.getProductWith (denominator1));
    auto denominator = denominator1.getProductWith (denominator2);

    juce::dsp::IIR::Coefficients<float> filter;
    filter.coefficients.clear();
    const auto inversion = one / denominator[0];
    for (int i = 0; i <= numerator.getOrder(); ++i)
        filter.coefficients.add (numerator[i] * inversion);
    for (int i = 1; i <= denominator.getOrder(); ++i)
        filter.coefficients.add (denominator[i] * inversion);

    constexpr double frequency = 0.0001;
    return static_cast<float> (-filter.getPhaseForFrequency (frequency, 1.0)
                               / (frequency * juce::MathConstants<double>::twoPi));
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

// One first-order allpass section on all four lanes, operations in JUCE's order.
template <int Sections>
__attribute__ ((always_inline)) inline Lanes runCascade (Lanes x, const Lanes (&alpha)[Sections],
                                                         Lanes (&state)[Sections]) noexcept
{
    for (int k = 0; k < Sections; ++k)
    {
        const Lanes y = alpha[k] * x + state[k];
        state[k] = x - alpha[k] * y;
        x = y;
    }
    return x;
}

template <int Sections>
__attribute__ ((always_inline)) inline void upsampleLanes (const float* inL, const float* inR, float* outL,
                                                           float* outR, size_t n, const Lanes* alphaIn,
                                                           Lanes* stateInOut) noexcept
{
    Lanes alpha[Sections], state[Sections];
    for (int k = 0; k < Sections; ++k)
    {
        alpha[k] = alphaIn[k];
        state[k] = stateInOut[k];
    }

    for (size_t i = 0; i < n; ++i)
    {
        const Lanes y = runCascade (Lanes { inL[i], inL[i], inR[i], inR[i] }, alpha, state);
        const LanePair left = __builtin_shufflevector (y, y, 0, 1);
        const LanePair right = __builtin_shufflevector (y, y, 2, 3);
        std::memcpy (outL + 2 * i, &left, sizeof (left));
        std::memcpy (outR + 2 * i, &right, sizeof (right));
    }

    for (int k = 0; k < Sections; ++k)
        stateInOut[k] = state[k];
}

struct DownsampleState
{
    Lanes* cascade;
    Lanes& delayedPath;
    Lanes& thiranInput;
    Lanes& thiranOutput;
};

// Also runs JUCE's integer-latency Thiran allpass on the result when `Thiran` is set:
// out = previous in + alpha * (in - previous out).
template <int Sections, bool Thiran>
__attribute__ ((always_inline)) inline void downsampleLanes (const float* inL, const float* inR, float* outL,
                                                             float* outR, size_t n, const Lanes* alphaIn,
                                                             const DownsampleState& io,
                                                             float thiranAlpha) noexcept
{
    Lanes alpha[Sections], state[Sections];
    for (int k = 0; k < Sections; ++k)
    {
        alpha[k] = alphaIn[k];
        state[k] = io.cascade[k];
    }
    Lanes delayed = io.delayedPath, thiranIn = io.thiranInput, thiranOut = io.thiranOutput;
    const Lanes half = Lanes {} + 0.5f;
    const Lanes fraction = Lanes {} + thiranAlpha;

    for (size_t i = 0; i < n; ++i)
    {
        LanePair left, right;
        std::memcpy (&left, inL + 2 * i, sizeof (left));
        std::memcpy (&right, inR + 2 * i, sizeof (right));
        const Lanes y = runCascade (__builtin_shufflevector (left, right, 0, 1, 2, 3), alpha, state);

        // Lanes 0 and 2 carry the outputs: the previous delayed-path result plus this direct one.
        Lanes out = (delayed + y) * half;
        delayed = __builtin_shufflevector (y, y, 1, 1, 3, 3);

        if constexpr (Thiran)
        {
            const Lanes shifted = thiranIn + fraction * (out - thiranOut);
            thiranIn = out;
            thiranOut = shifted;
            out = shifted;
        }
        outL[i] = out[0];
        outR[i] = out[2];
    }

    for (int k = 0; k < Sections; ++k)
        io.cascade[k] = state[k];
    io.delayedPath = delayed;
    io.thiranInput = thiranIn;
    io.thiranOutput = thiranOut;
}

// Calls `body` with the section count as a compile-time constant, so the states live in registers.
template <typename Body>
__attribute__ ((always_inline)) inline void withSections (int sections, Body&& body)
{
    switch (sections)
    {
        case 1: body (std::integral_constant<int, 1> {}); break;
        case 2: body (std::integral_constant<int, 2> {}); break;
        case 3: body (std::integral_constant<int, 3> {}); break;
        case 4: body (std::integral_constant<int, 4> {}); break;
        case 5: body (std::integral_constant<int, 5> {}); break;
        case 6: body (std::integral_constant<int, 6> {}); break;
        case 7: body (std::integral_constant<int, 7> {}); break;
        case 8: body (std::integral_constant<int, 8> {}); break;
        default: jassertfalse; break;
    }
}

VELLUMBRIX_CLONES
void upsamplePair (int sections, const float* inL, const float* inR, float* outL, float* outR, size_t n,
                   const Lanes* alpha, Lanes* state) noexcept
{
    withSections (sections, [&] (auto count)
                  { upsampleLanes<decltype (count)::value> (inL, inR, outL, outR, n, alpha, state); });
}

VELLUMBRIX_CLONES
void downsamplePair (int sections, bool thiran, const float* inL, const float* inR, float* outL, float* outR,
                     size_t n, const Lanes* alpha, const DownsampleState& io, float thiranAlpha) noexcept
{
    withSections (sections,
                  [&] (auto count)
                  {
                      constexpr int s = decltype (count)::value;
                      if (thiran)
                          downsampleLanes<s, true> (inL, inR, outL, outR, n, alpha, io, thiranAlpha);
                      else
                          downsampleLanes<s, false> (inL, inR, outL, outR, n, alpha, io, thiranAlpha);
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

    float uncompensated = 0.0f;
    int rate = 1;
    for (int s = 0; s < numStages; ++s)
    {
        const auto up = designStageFilter (s, true);
        const auto down = designStageFilter (s, false);

        auto stageLatency = groupDelayAtDc (up);
        stageLatency += groupDelayAtDc (down);
        rate *= 2;
        uncompensated += stageLatency / static_cast<float> (rate);

        Stage stage;
        fillCascade (up, stage.up.alpha, stage.up.sections);
        fillCascade (down, stage.down.alpha, stage.down.sections);
        stages.push_back (std::move (stage));
    }
    latency = uncompensated;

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

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        for (auto& channel : stage.buffer)
            std::fill (channel.begin(), channel.end(), 0.0f);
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

    // The first doubling reads the block's channels; later ones all of the previous stage's, as in JUCE.
    for (size_t s = 0; s < stages.size(); ++s)
    {
        auto& stage = stages[s];
        const size_t count = n << s;
        const int sections = stage.up.sections;
        for (int pair = 0; pair < numPairs; ++pair)
        {
            const int left = 2 * pair, right = left + 1;
            auto* state = stage.up.state.data() + pair * sections;
            auto* outL = stage.buffer[static_cast<size_t> (left)].data();
            auto* outR = stage.buffer[static_cast<size_t> (right)].data();

            if (s > 0)
            {
                const auto& source = stages[s - 1].buffer;
                upsamplePair (sections, source[static_cast<size_t> (left)].data(),
                              source[static_cast<size_t> (right)].data(), outL, outR, count, stage.up.alpha.data(),
                              state);
                continue;
            }

            if (left >= channelsIn)
                break;
            const bool rightMissing = right >= channelsIn;
            const float* inL = input.getChannelPointer (static_cast<size_t> (left));
            const float* inR = rightMissing ? inL : input.getChannelPointer (static_cast<size_t> (right));
            Lanes saved[kMaxSections];
            std::copy (state, state + sections, saved);
            upsamplePair (sections, inL, inR, outL, rightMissing ? discarded.data() : outR, count,
                          stage.up.alpha.data(), state);
            if (rightMissing && right < numChannels)
                restoreRightLanes (state, saved, sections);
        }
        snapStatesToZero (stage.up);
    }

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

    for (size_t s = stages.size(); s-- > 0;)
    {
        auto& stage = stages[s];
        const size_t count = n << s;
        const int sections = stage.down.sections;
        for (int pair = 0; pair < numPairs; ++pair)
        {
            const int left = 2 * pair, right = left + 1;
            const auto* inL = stage.buffer[static_cast<size_t> (left)].data();
            const auto* inR = stage.buffer[static_cast<size_t> (right)].data();
            const auto p = static_cast<size_t> (pair);
            const DownsampleState io { stage.down.state.data() + pair * sections, stage.delayedPathOutput[p],
                                       thiranInput[p], thiranOutput[p] };

            if (s > 0)
            {
                auto& target = stages[s - 1].buffer;
                downsamplePair (sections, false, inL, inR, target[static_cast<size_t> (left)].data(),
                                target[static_cast<size_t> (right)].data(), count, stage.down.alpha.data(), io,
                                thiranAlpha);
                continue;
            }

            if (left >= channelsOut)
                break;
            const bool rightMissing = right >= channelsOut;
            float* outL = output.getChannelPointer (static_cast<size_t> (left));
            float* outR = rightMissing ? discarded.data() : output.getChannelPointer (static_cast<size_t> (right));

            Lanes saved[kMaxSections], savedSingles[3] { io.delayedPath, io.thiranInput, io.thiranOutput };
            std::copy (io.cascade, io.cascade + sections, saved);
            downsamplePair (sections, thiran, inL, inR, outL, outR, count, stage.down.alpha.data(), io,
                            thiranAlpha);
            if (rightMissing && right < numChannels)
            {
                restoreRightLanes (io.cascade, saved, sections);
                restoreRightLanes (&io.delayedPath, savedSingles, 1);
                restoreRightLanes (&io.thiranInput, savedSingles + 1, 1);
                restoreRightLanes (&io.thiranOutput, savedSingles + 2, 1);
            }
        }
        snapStatesToZero (stage.down);
    }
}

} // namespace vellumbrix
