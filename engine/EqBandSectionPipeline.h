#pragma once

// The section pipeline of EqBand's chain loop: the stages of every plain band in a chain run side by side
// over a chunk of frames with their state in registers. Included by the chain loop's source file only.

#include "engine/CpuDispatch.h"
#include "engine/EqBand.h"
#include "engine/LevelFollower.h"

#include <algorithm>
#include <cstring>

namespace vellumbrix
{

namespace
{

// Four-wide vectors never pass by value here: that would change the calling convention between the
// baseline and the AVX builds.
template <typename T> [[gnu::always_inline]] inline void load4 (const T* p, Double4& v) noexcept
{
    std::memcpy (&v, p, sizeof v);
}

template <typename T> [[gnu::always_inline]] inline void store4 (T* p, const Double4& v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// Widens four floats. Element by element: GCC splits a whole-vector widening into halves. The empty
// statement keeps it from merging neighbouring widenings through lane shuffles.
[[gnu::always_inline]] inline void widen (Single4 narrow, Double4& wide) noexcept
{
    asm ("" : "+x"(narrow));
    wide = Double4{static_cast<double> (narrow[0]), static_cast<double> (narrow[1]),
                   static_cast<double> (narrow[2]), static_cast<double> (narrow[3])};
}

// Both channels as frames of two doubles, and back to floats, four frames at a time.
[[gnu::always_inline]] inline void toFrames (const float* left, const float* right, Double2* frames, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Single4 l, r;
        std::memcpy (&l, left + i, sizeof l);
        std::memcpy (&r, right + i, sizeof r);
        Double4 first, second;
        widen (__builtin_shufflevector (l, r, 0, 4, 1, 5), first);
        widen (__builtin_shufflevector (l, r, 2, 6, 3, 7), second);
        store4 (frames + i, first);
        store4 (frames + i + 2, second);
    }
    for (; i < n; ++i)
        frames[i] = Double2{static_cast<double> (left[i]), static_cast<double> (right[i])};
}

// Samples whose magnitude exceeds `limit`, and NaN, become 0; a limit of 0 keeps every sample.
template <bool guarded> [[gnu::always_inline]] inline Single4 limited (Single4 v, float limit) noexcept
{
    if constexpr (guarded)
    {
        SingleBits4 bits;
        std::memcpy (&bits, &v, sizeof bits);
        Single4 magnitude;
        const SingleBits4 magnitudeBits = bits & 0x7fffffff;
        std::memcpy (&magnitude, &magnitudeBits, sizeof magnitude);
        return magnitude <= limit ? v : Single4{}; // false for NaN
    }
    return v;
}

template <bool guarded>
[[gnu::always_inline]] inline void fromFrames (const Double2* frames, float* left, float* right, int n, float limit) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Double4 first, second;
        load4 (frames + i, first);
        load4 (frames + i + 2, second);
        const Single4 a = __builtin_convertvector(first, Single4), b = __builtin_convertvector(second, Single4);
        const Single4 l = limited<guarded> (__builtin_shufflevector (a, b, 0, 2, 4, 6), limit);
        const Single4 r = limited<guarded> (__builtin_shufflevector (a, b, 1, 3, 5, 7), limit);
        std::memcpy (left + i, &l, sizeof l);
        std::memcpy (right + i, &r, sizeof r);
    }
    for (; i < n; ++i)
    {
        const Single4 frame = limited<guarded> (
            Single4{static_cast<float> (frames[i][0]), static_cast<float> (frames[i][1]), 0.0f, 0.0f}, limit);
        left[i] = frame[0];
        right[i] = frame[1];
    }
}

// Which stages of a group round their output to float: none (a lone band's cascade), all (a chain
// of single-section bands) or those where a band ends.
enum class Rounding
{
    None,
    Some,
    All
};

// A group of P stage pairs run in place over a buffer of frames with its state in registers. Pair k
// holds group stage k in its low half and stage P + k in its high half: each half is a chain of P
// stages, and the end of the low chain feeds the start of the high one. In step t stage j works on
// frame t - j, taking what stage j - 1 produced in step t - 1, so the stages of a step are
// independent and their recursions overlap. Every stage does exactly what
// StereoSection::processStereo does.
//
// `frameWork` sees every input frame once, in order, as it enters: work with a recursion of its own
// runs there alongside the stages'.
template <int P, Rounding R, typename FrameWork>
[[gnu::always_inline]] inline void runStageGroup (EqBand::PlainPipeline& p, int firstPair, Double2* io,
                                                  int numSamples, FrameWork& frameWork) noexcept
{
    constexpr int depth = 2 * P - 1; // steps between a frame entering and leaving the group
    FrameWork work = frameWork;      // a local copy stays in registers; stores through `io` cannot reach it
    EqBand::PlainPipeline::StagePair* const pairs = p.pairs + firstPair;
    Double4 s1[P], s2[P], y[P];
#pragma GCC unroll 8
    for (int k = 0; k < P; ++k)
    {
        load4 (pairs[k].s1, s1[k]);
        load4 (pairs[k].s2, s2[k]);
        y[k] = Double4{};
    }

    // One step of pair k on its input x: its state moves on and `out` is its unrounded output.
    const auto stage = [&] (int k, const Double4& x, Double4& out) noexcept
    {
        const auto& pair = pairs[k];
        Double4 b0, b1, b2, a1, a2;
        load4 (pair.b0, b0);
        load4 (pair.b1, b1);
        load4 (pair.b2, b2);
        load4 (pair.a1, a1);
        load4 (pair.a2, a2);
        out = b0 * x + s1[k];
        s1[k] = b1 * x - a1 * out + s2[k];
        s2[k] = b2 * x - a2 * out;
    };
    const auto roundOutput = [&] (int k, const Double4& out) noexcept
    {
        if constexpr (R == Rounding::None)
        {
            y[k] = out;
        }
        else
        {
            Double4 rounded;
            widen (__builtin_convertvector(out, Single4), rounded);
            if constexpr (R == Rounding::All)
            {
                y[k] = rounded;
            }
            else
            {
                Int4 mask;
                std::memcpy (&mask, pairs[k].roundAfter, sizeof mask);
                y[k] = mask ? rounded : out;
            }
        }
    };
    // The last pair's output is only used by halves: the low one enters the group again, the high
    // one leaves it. Rounded half by half, so that neither waits for a lane shuffle.
    const auto roundLastOutput = [&] (const Double4& out, Double2& low, Double2& high) noexcept
    {
        low = __builtin_shufflevector (out, out, 0, 1);
        high = __builtin_shufflevector (out, out, 2, 3);
        if constexpr (R != Rounding::None)
        {
            Single4 narrow = __builtin_convertvector(out, Single4);
            asm ("" : "+x"(narrow));
            const Double2 roundedLow = __builtin_convertvector(__builtin_shufflevector (narrow, narrow, 0, 1), Double2);
            // The upper pair is moved down first: taken where it is, it would be widened one by one.
            Single4 upper = __builtin_shufflevector (narrow, narrow, 2, 3, 0, 1);
            asm ("" : "+x"(upper));
            const Double2 roundedHigh = __builtin_convertvector(__builtin_shufflevector (upper, upper, 0, 1), Double2);
            if constexpr (R == Rounding::All)
            {
                low = roundedLow;
                high = roundedHigh;
            }
            else
            {
                low = pairs[P - 1].roundAfter[0] ? roundedLow : low;
                high = pairs[P - 1].roundAfter[1] ? roundedHigh : high;
            }
        }
    };

    // Later pairs first: each takes the output its predecessor left in the step before. The last
    // pair's output is kept as the next step's entering vector and the frame leaving, never in a
    // register of its own.
    Double4 entering{};
    const auto step = [&] (int t, const Double2& in) noexcept
    {
        Double2 low, high;
#pragma GCC unroll 8
        for (int k = P - 1; k >= 0; --k)
        {
            Double4 out;
            stage (k, k == 0 ? entering : y[k == 0 ? 0 : k - 1], out);
            if (k == P - 1)
                roundLastOutput (out, low, high);
            else
                roundOutput (k, out);
        }
        entering = __builtin_shufflevector (in, low, 0, 1, 2, 3);
        if (t >= depth)
            io[t - depth] = high;
    };

    // While the group fills and drains, stages with no frame of the block keep their state.
    const auto partialStep = [&] (int t, const Double2& in) noexcept
    {
        Double4 kept1[P], kept2[P];
#pragma GCC unroll 8
        for (int k = 0; k < P; ++k)
        {
            kept1[k] = s1[k];
            kept2[k] = s2[k];
        }
        step (t, in);
#pragma GCC unroll 8
        for (int k = 0; k < P; ++k)
        {
            const Int4 frame = static_cast<long long> (t) - Int4{k, k, P + k, P + k};
            const Int4 valid = (frame >= 0) & (frame < static_cast<long long> (numSamples));
            s1[k] = valid ? s1[k] : kept1[k];
            s2[k] = valid ? s2[k] : kept2[k];
        }
    };

    // Step t takes frame t and readies frame t + 1 to enter.
    const int steps = numSamples + depth;
    const auto next = [&] (int t) noexcept { return t + 1 < numSamples ? io[t + 1] : Double2{}; };
    // Frame t + 1 goes to the frame work as it is readied; the draining steps ready none.
    entering = __builtin_shufflevector (io[0], Double2{}, 0, 1, 2, 3);
    work.addFrame (io[0]);
    int t = 0;
    for (; t < std::min (depth, steps); ++t)
    {
        const Double2 in = next (t);
        if (t + 1 < numSamples)
            work.addFrame (in);
        partialStep (t, in);
    }
    for (; t < numSamples - 1; ++t)
    {
        const Double2 in = io[t + 1];
        work.addFrame (in);
        step (t, in);
    }
    for (; t < steps; ++t)
        partialStep (t, next (t));

#pragma GCC unroll 8
    for (int k = 0; k < P; ++k)
    {
        store4 (pairs[k].s1, s1[k]);
        store4 (pairs[k].s2, s2[k]);
    }
    frameWork = work;
}

// Per-frame work for groups that carry none.
struct NoFrameWork
{
    [[gnu::always_inline]] void addFrame (Double2) noexcept {}
};

template <int P, typename FrameWork>
[[gnu::always_inline]] inline void runStageGroup (EqBand::PlainPipeline& p, int firstPair, Double2* io,
                                                  int numSamples, Rounding rounding, FrameWork& work) noexcept
{
    switch (rounding)
    {
        case Rounding::None:
            runStageGroup<P, Rounding::None> (p, firstPair, io, numSamples, work);
            break;
        case Rounding::Some:
            runStageGroup<P, Rounding::Some> (p, firstPair, io, numSamples, work);
            break;
        case Rounding::All:
            runStageGroup<P, Rounding::All> (p, firstPair, io, numSamples, work);
            break;
    }
}

Rounding groupRounding (const EqBand::PlainPipeline& p, int firstPair, int numPairs) noexcept
{
    int rounded = 0;
    for (int k = firstPair; k < firstPair + numPairs; ++k)
        for (const Int2& mask : p.pairs[k].roundAfter)
            rounded += mask[0] != 0 ? 1 : 0;
    return rounded == 0 ? Rounding::None : rounded == 2 * numPairs ? Rounding::All : Rounding::Some;
}

template <typename FrameWork>
[[gnu::always_inline]] inline void runSizedStageGroup (EqBand::PlainPipeline& p, int firstPair, int numPairs,
                                                       Double2* io, int numSamples, FrameWork& work) noexcept
{
    const Rounding rounding = groupRounding (p, firstPair, numPairs);
    switch (numPairs)
    {
        case 1:
            runStageGroup<1> (p, firstPair, io, numSamples, rounding, work);
            break;
        case 2:
            runStageGroup<2> (p, firstPair, io, numSamples, rounding, work);
            break;
        case 3:
            runStageGroup<3> (p, firstPair, io, numSamples, rounding, work);
            break;
        default:
            runStageGroup<EqBand::PlainPipeline::kMaxGroupPairs> (p, firstPair, io, numSamples, rounding,
                                                                  work);
            break;
    }
}

// Where a stage of the pipeline lives: stages are split into groups of up to kMaxGroupPairs pairs,
// as even as possible, and group stage j of a group of P pairs sits in pair j % P, half j / P.
struct StageLayout
{
    int pairs = 0, groups = 0;

    StageLayout (int stages) noexcept
        : pairs ((stages + 1) / 2),
          groups ((pairs + EqBand::PlainPipeline::kMaxGroupPairs - 1) / EqBand::PlainPipeline::kMaxGroupPairs)
    {
    }

    int firstPair (int group) const noexcept { return group * pairs / groups; }
    int groupPairs (int group) const noexcept { return firstPair (group + 1) - firstPair (group); }

    int slot (int stage) const noexcept
    {
        int group = stage * groups / (2 * pairs);
        while (2 * firstPair (group + 1) <= stage)
            ++group;
        while (2 * firstPair (group) > stage)
            --group;
        const int first = firstPair (group), size = groupPairs (group), local = stage - 2 * first;
        return 2 * (first + local % size) + local / size;
    }
};

// Copies sections into pipeline stages from `stage` on; with `roundLast` the last one rounds its
// output to float. Returns the next free stage.
int loadStages (EqBand::PlainPipeline& p, const StageLayout& layout, int stage, StereoSection* sections,
                int count, bool roundLast) noexcept
{
    // Walks the groups alongside the stages instead of searching each stage's group.
    int group = stage * layout.groups / std::max (1, 2 * layout.pairs);
    while (group > 0 && 2 * layout.firstPair (group) > stage)
        --group;
    while (2 * layout.firstPair (group + 1) <= stage)
        ++group;
    int first = layout.firstPair (group), size = layout.groupPairs (group), local = stage - 2 * first;
    for (int k = 0; k < count; ++k, ++stage, ++local)
    {
        if (local == 2 * size)
        {
            ++group;
            first = layout.firstPair (group);
            size = layout.groupPairs (group);
            local = 0;
        }
        const int slot = local < size ? 2 * (first + local) : 2 * (first + local - size) + 1, half = slot % 2;
        StereoSection& section = sections[k];
        auto& pair = p.pairs[slot / 2];
        pair.b0[half] = section.b0;
        pair.b1[half] = section.b1;
        pair.b2[half] = section.b2;
        pair.a1[half] = section.a1;
        pair.a2[half] = section.a2;
        pair.s1[half] = section.s1;
        pair.s2[half] = section.s2;
        pair.roundAfter[half] = Int2{} - (roundLast && k == count - 1 ? 1 : 0);
        p.source[slot] = &section;
    }
    return stage;
}

// Fills an odd count up with a pass-through stage (y = x exactly) so that the stages pair up.
void padStages (EqBand::PlainPipeline& p, const StageLayout& layout, int stages) noexcept
{
    p.paddingSlot = -1;
    if (stages % 2 == 0)
        return;
    const int slot = layout.slot (stages), half = slot % 2;
    p.paddingSlot = slot;
    auto& pair = p.pairs[slot / 2];
    pair.b0[half] = Double2{1.0, 1.0};
    pair.b1[half] = pair.b2[half] = pair.a1[half] = pair.a2[half] = pair.s1[half] = pair.s2[half] = Double2{};
    pair.roundAfter[half] = Int2{};
    p.source[slot] = nullptr;
}

void storeStages (const EqBand::PlainPipeline& p, const StageLayout& layout) noexcept
{
    for (int slot = 0; slot < 2 * layout.pairs; ++slot)
        if (p.source[slot] != nullptr)
        {
            p.source[slot]->s1 = p.pairs[slot / 2].s1[slot % 2];
            p.source[slot]->s2 = p.pairs[slot / 2].s2[slot % 2];
        }
}

// Every group of the pipeline over the frames of `io`, in place, one group after the other. A given
// `level` follows the input frames alongside the first group, the only one that sees them.
VELLUMBRIX_CLONES void runStageGroups (EqBand::PlainPipeline& p, const StageLayout& layout, Double2* io,
                                       int numSamples, ProgrammeLevel* level) noexcept
{
    NoFrameWork none;
    for (int g = 0; g < layout.groups; ++g)
    {
        const int first = layout.firstPair (g), size = layout.groupPairs (g);
        if (g == 0 && level != nullptr)
            runSizedStageGroup (p, first, size, io, numSamples, *level);
        else
            runSizedStageGroup (p, first, size, io, numSamples, none);
    }
}
} // namespace

} // namespace vellumbrix
