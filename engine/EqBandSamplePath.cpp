// The band's sample steps (per sample, routed, and the stereo block) and the chain loop that runs them.

#include "engine/EqBand.h"
#include "engine/CpuDispatch.h"
#include "engine/EqBandSectionPipeline.h"
#include "engine/FastTanh.h"
#include "engine/LevelFollower.h"

#include <algorithm>
#include <cmath>

namespace vellumbrix
{

// The per-sample steps are inlined into the chain loop so that the bands' recursions overlap.
#define VELLUMBRIX_HOT_INLINE [[gnu::always_inline]] inline

namespace
{
// The shaper of the saturation path, value by value: character 0 is a symmetric tanh, character 1
// softens the negative half-wave. In single precision, with a tanh accurate to float rounding: the
// shaped signal only feeds the small parallel saturation path.
template <typename V>
[[gnu::always_inline]] inline void shape (const V& v, float character, V& result) noexcept
{
    TanhPair<V> t;
    fastTanhPair (v, t);
    const V asymmetric = v >= 0.0f ? t.full : t.half;
    result = (1.0f - character) * t.full + character * asymmetric;
}

// Each lane's mean of its shaped midpoint and shaped driven sample, given as {m0, m1, d0, d1}.
[[gnu::always_inline]] inline Double2 laneMeans (Single4 shaped) noexcept
{
    const Double4 wide = __builtin_convertvector(shaped, Double4);
    return (Double2{wide[0], wide[1]} + Double2{wide[2], wide[3]}) / 2.0;
}

// The shaper on the midpoint m and the driven sample d of both lanes, {m0, m1, d0, d1}.
[[gnu::always_inline]] inline Double2 shapedMean (const Double4& both, float character) noexcept
{
    Single4 shaped;
    shape (__builtin_convertvector(both, Single4), character, shaped);
    return laneMeans (shaped);
}
} // namespace

VELLUMBRIX_HOT_INLINE double EqBand::fadeIn (int lane, double x, double y) noexcept
{
    if (rampRemaining[lane] < 1)
        return y;
    y = x +
        (y - x) * (1.0 - static_cast<double> (rampRemaining[lane]) / static_cast<double> (rampLength[lane]));
    --rampRemaining[lane];
    return y;
}

namespace
{
// One frame of the stereo saturation path. The state comes by reference so that a block loop can
// run it on local copies, which stay in registers.
[[gnu::always_inline]] inline Double2 saturationStep (StereoSection& filter, Double2& prevDrive,
                                                      Double2& shapedPrev, Double2& dcOut, Double2 x,
                                                      double drive, double character, double dcPole) noexcept
{
    const Double2 b = filter.processStereo (x);
    const Double2 d = (1.0 + 24.0 * drive) * b;
    const Double2 m = (prevDrive + d) / 2.0;
    prevDrive = d;
    // Both lanes of the midpoint and of the driven sample shaped together.
    const Double2 sh = shapedMean (Double4{m[0], m[1], d[0], d[1]}, static_cast<float> (character));
    const Double2 sat = dcPole * dcOut + (sh - shapedPrev);
    shapedPrev = sh;
    dcOut = sat;
    return sat;
}

// The state of the stereo saturation path that carries from frame to frame, as local copies a block
// loop keeps in registers.
struct SaturationState
{
    StereoSection filter;
    Double2 prevDrive, shapedPrev, dcOut;
};

// The stereo saturation path over a run of frames, frame by frame the operations of saturationStep:
// `out` receives each frame's DC-blocked value. The band-pass and the DC blocker carry short
// recursions; the shaper's long chain per frame (a tanh pair from one exponential and a division)
// does not. All three in one loop, two frames at a time, so that the shaping of a pair of frames fills
// the time the recursions wait on each other instead of following them.
[[gnu::always_inline]] inline void saturationRun (SaturationState& state, const Double2* x, Double2* out,
                                                  int n, double drive, double character,
                                                  double dcPole) noexcept
{
    const float characterSingle = static_cast<float> (character);
    SaturationState st = state;
    const auto blockDc = [&] (const Double2& shaped, Double2& result) noexcept
    {
        st.dcOut = dcPole * st.dcOut + (shaped - st.shapedPrev);
        st.shapedPrev = shaped;
        result = st.dcOut;
    };
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const Double2 b0 = st.filter.processStereo (x[i]), b1 = st.filter.processStereo (x[i + 1]);
        const Double2 d0 = (1.0 + 24.0 * drive) * b0, d1 = (1.0 + 24.0 * drive) * b1;
        const Double2 m0 = (st.prevDrive + d0) / 2.0, m1 = (d0 + d1) / 2.0;
        st.prevDrive = d1;
        const Double4 first{m0[0], m0[1], d0[0], d0[1]}, second{m1[0], m1[1], d1[0], d1[1]};
        const Single4 narrowFirst = __builtin_convertvector(first, Single4);
        const Single4 narrowSecond = __builtin_convertvector(second, Single4);
        Single8 both;
        shape (__builtin_shufflevector (narrowFirst, narrowSecond, 0, 1, 2, 3, 4, 5, 6, 7), characterSingle,
               both);
        blockDc (laneMeans (__builtin_shufflevector (both, both, 0, 1, 2, 3)), out[i]);
        blockDc (laneMeans (__builtin_shufflevector (both, both, 4, 5, 6, 7)), out[i + 1]);
    }
    for (; i < n; ++i)
    {
        const Double2 d = (1.0 + 24.0 * drive) * st.filter.processStereo (x[i]);
        const Double2 m = (st.prevDrive + d) / 2.0;
        st.prevDrive = d;
        blockDc (shapedMean (Double4{m[0], m[1], d[0], d[1]}, characterSingle), out[i]);
    }
    state = st;
}
} // namespace

VELLUMBRIX_HOT_INLINE Double2 EqBand::saturate (Double2 x) noexcept
{
    return saturationStep (saturation, prevDrive, satShapedPrev, dcOut, x, satDrive, satCharacter,
                           dcCoefficient);
}

VELLUMBRIX_HOT_INLINE double EqBand::processLane (int lane, double x) noexcept
{
    double sat = 0.0;
    if (satActive)
    {
        const double b = saturation.processSample (lane, x);
        const double d = (1.0 + 24.0 * satDrive) * b;
        const double m = (prevDrive[lane] + d) / 2.0;
        prevDrive[lane] = d;
        Single4 shaped;
        shape (Single4{static_cast<float> (m), static_cast<float> (d), 0.0f, 0.0f},
               static_cast<float> (satCharacter), shaped);
        const double sh = (static_cast<double> (shaped[0]) + static_cast<double> (shaped[1])) / 2.0;
        sat = dcCoefficient * dcOut[lane] + (sh - satShapedPrev[lane]);
        satShapedPrev[lane] = sh;
        dcOut[lane] = sat;
    }

    double y = x;
    for (int k = 0; k < numSections; ++k)
        y = sections[k].processSample (lane, y);

    if (satActive)
        y += sat * satMix;
    return fadeIn (lane, x, y);
}

VELLUMBRIX_HOT_INLINE Double2 EqBand::processStereo (Double2 x) noexcept
{
    Double2 sat{};
    if (satActive)
        sat = saturate (x);

    Double2 y = x;
    for (int k = 0; k < numSections; ++k)
        y = sections[k].processStereo (y);

    if (satActive)
        y += sat * satMix;
    if (rampRemaining[0] >= 1 || rampRemaining[1] >= 1)
        return Double2{fadeIn (0, x[0], y[0]), fadeIn (1, x[1], y[1])};
    return y;
}

VELLUMBRIX_HOT_INLINE Double2 EqBand::processRouted (Route route, Double2 x) noexcept
{
    switch (route)
    {
        case Route::None:
            return x;
        case Route::Both:
            return processStereo (x);
        case Route::Left:
            return Double2{processLane (0, x[0]), x[1]};
        case Route::Right:
            return Double2{x[0], processLane (1, x[1])};
        case Route::Mid:
        {
            const double side = (x[0] - x[1]) / 2.0;
            const double mid = processLane (0, (x[0] + x[1]) / 2.0);
            return Double2{mid + side, mid - side};
        }
        case Route::Side:
        {
            const double mid = (x[0] + x[1]) / 2.0;
            const double side = processLane (1, (x[0] - x[1]) / 2.0);
            return Double2{mid + side, mid - side};
        }
    }
    return x;
}

VELLUMBRIX_CLONES bool EqBand::processChain (const ChainLink* chain, int numLinks, float* left, float* right,
                                             int numSamples, PlainPipeline& p, ProgrammeLevel* level,
                                             float outputLimit) noexcept
{
    if (numSamples <= 0)
        return false;

    bool plain = right != nullptr && numLinks > 0;
    int stages = 0;
    for (int c = 0; c < numLinks && plain; ++c)
    {
        const EqBand& band = *chain[c].band;
        plain = chain[c].route == Route::Both && !band.satActive && band.rampRemaining[0] < 1 &&
                band.rampRemaining[1] < 1;
        stages += band.numSections;
    }

    // Anywhere but in the pipeline the level follows the input before anything changes it.
    if (level != nullptr && !plain)
        level->addBlock (left, right, numSamples);
    if (numLinks <= 0)
        return false;

    if (plain)
    {
        // Every band is a bare cascade: all their sections form one pipeline, each band's output
        // rounded to float after its last section. The stages still hold the chain of the block
        // before, with the state stored back after it, unless a band has changed since.
        const StageLayout layout (stages);
        bool loaded = p.numLoaded == numLinks;
        for (int c = 0; c < numLinks && loaded; ++c)
            loaded =
                p.loadedBands[c] == chain[c].band && p.loadedRevisions[c] == chain[c].band->sectionsRevision;
        if (loaded)
        {
            // A pass-through stage keeps no state, but a non-finite input would leave some.
            if (p.paddingSlot >= 0)
            {
                auto& padding = p.pairs[p.paddingSlot / 2];
                padding.s1[p.paddingSlot % 2] = padding.s2[p.paddingSlot % 2] = Double2{};
            }
        }
        else
        {
            int stage = 0;
            for (int c = 0; c < numLinks; ++c)
            {
                EqBand& band = *chain[c].band;
                stage = loadStages (p, layout, stage, band.sections, band.numSections, true);
                p.loadedBands[c] = &band;
                p.loadedRevisions[c] = band.sectionsRevision;
            }
            padStages (p, layout, stage);
            p.numLoaded = numLinks;
        }
        for (int start = 0; start < numSamples; start += PlainPipeline::kChunk)
        {
            const int n = std::min (PlainPipeline::kChunk, numSamples - start);
            float* const l = left + start;
            float* const r = right + start;
            toFrames (l, r, p.input, n);
            runStageGroups (p, layout, p.input, n, level);
            if (outputLimit > 0.0f)
                fromFrames<true> (p.input, l, r, n, outputLimit);
            else
                fromFrames<false> (p.input, l, r, n, outputLimit);
        }
        storeStages (p, layout);
        return outputLimit > 0.0f;
    }

    // The band-by-band path loads its own stages.
    p.numLoaded = -1;

    // One band over the whole block, then the next. A band's saturation and long cascades are then
    // independent from frame to frame apart from their short recursions, so consecutive frames
    // overlap in the processor. The samples are those of the per-frame order: a band only sees its
    // own state and its input sample.
    for (int c = 0; c < numLinks; ++c)
    {
        EqBand& band = *chain[c].band;
        const Route route = chain[c].route;
        if (route == Route::Both && right != nullptr)
        {
            band.processStereoBlock (left, right, numSamples, p);
        }
        else if (right != nullptr)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const Double2 y = band.processRouted (
                    route, Double2{static_cast<double> (left[i]), static_cast<double> (right[i])});
                left[i] = static_cast<float> (y[0]);
                right[i] = static_cast<float> (y[1]);
            }
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                left[i] = static_cast<float> (band.processRouted (route, Double2{static_cast<double> (left[i]), 0.0})[0]);
        }
    }
    return false;
}

// The sample step of a stereo band over a block, in chunks: saturation of every frame, then the
// cascade through the pipeline, then the sum, the fade-in and the float store. Each frame gets
// exactly the operations of processStereo.
VELLUMBRIX_HOT_INLINE void EqBand::processStereoBlock (float* left, float* right, int numSamples,
                                                       PlainPipeline& p) noexcept
{
    const StageLayout layout (numSections);
    padStages (p, layout, loadStages (p, layout, 0, sections, numSections, false));
    for (int start = 0; start < numSamples; start += PlainPipeline::kChunk)
    {
        const int n = std::min (PlainPipeline::kChunk, numSamples - start);
        float* const l = left + start;
        float* const r = right + start;
        toFrames (l, r, p.input, n);
        std::copy (p.input, p.input + n, p.output);
        if (satActive)
        {
            SaturationState state{saturation, prevDrive, satShapedPrev, dcOut};
            saturationRun (state, p.input, p.sat, n, satDrive, satCharacter, dcCoefficient);
            saturation = state.filter;
            prevDrive = state.prevDrive;
            satShapedPrev = state.shapedPrev;
            dcOut = state.dcOut;
        }

        runStageGroups (p, layout, p.output, n, nullptr);

        if (satActive)
            for (int i = 0; i < n; ++i)
                p.output[i] += p.sat[i] * satMix;
        if (rampRemaining[0] >= 1 || rampRemaining[1] >= 1)
            for (int i = 0; i < n; ++i)
                p.output[i] = Double2{fadeIn (0, p.input[i][0], p.output[i][0]),
                                      fadeIn (1, p.input[i][1], p.output[i][1])};
        fromFrames<false> (p.output, l, r, n, 0.0f);
    }
    storeStages (p, layout);
}

} // namespace vellumbrix
