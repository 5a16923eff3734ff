#include "engine/RealPairFft.h"

#include "engine/CpuDispatch.h"
#include "engine/FftwPlanner.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <new>

#if VELLUMBRIX_USE_FFTW
#include <fftw3.h>
#endif

namespace vellumbrix
{

namespace
{
// One spectrum of the pair: re[k] = (p[k] + p[n - k]) / 2 and im[k] = (q[k] - q[n - k]) / 2, or with
// the subtraction the other way round (which is exact, where negating afterwards would turn +0 into -0).
// Bin 0 is its own mirror; the others run in one pass, which vectorises.
template <bool reversed>
void extractSpectrum (const float* __restrict p, const float* __restrict q, int n, float* __restrict re,
                      float* __restrict im) noexcept
{
    re[0] = p[0];
    im[0] = 0.0f;

    for (int k = 1; k <= n / 2; ++k)
    {
        re[k] = 0.5f * (p[k] + p[n - k]);
        im[k] = reversed ? 0.5f * (q[n - k] - q[k]) : 0.5f * (q[k] - q[n - k]);
    }
}

// Z = FFT (a + i b), in split form. With Z' = conj (Z[n - k]): A = (Z + Z') / 2 and B = (Z - Z') / 2i.
VELLUMBRIX_CLONES
void separate (const float* __restrict zRe, const float* __restrict zIm, int n, int imagOffset,
               float* __restrict aSplit, float* __restrict bSplit) noexcept
{
    extractSpectrum<false> (zRe, zIm, n, aSplit, aSplit + imagOffset);

    if (bSplit != nullptr)
        extractSpectrum<true> (zIm, zRe, n, bSplit, bSplit + imagOffset);
}

// The inverse's input Y = A + i B over all n bins, A and B extended by conjugate symmetry, in split form.
// The first and last bins take the real parts only.
VELLUMBRIX_CLONES
void join (const float* __restrict aSplit, const float* __restrict bSplit, int n, int imagOffset,
           float* __restrict yRe, float* __restrict yIm) noexcept
{
    const int half = n / 2;
    const float* __restrict aRe = aSplit;
    const float* __restrict aIm = aSplit + imagOffset;

    if (bSplit == nullptr)
    {
        for (int k = 1; k < half; ++k)
        {
            yRe[k] = aRe[k];
            yIm[k] = aIm[k];
        }

        for (int k = 1; k < half; ++k)
        {
            yRe[n - k] = aRe[k];
            yIm[n - k] = -aIm[k];
        }

        yRe[0] = aRe[0];
        yIm[0] = 0.0f;
        yRe[half] = aRe[half];
        yIm[half] = 0.0f;
        return;
    }

    const float* __restrict bRe = bSplit;
    const float* __restrict bIm = bSplit + imagOffset;

    for (int k = 1; k < half; ++k)
    {
        yRe[k] = aRe[k] - bIm[k];
        yIm[k] = aIm[k] + bRe[k];
    }

    for (int k = 1; k < half; ++k)
    {
        yRe[n - k] = aRe[k] + bIm[k];
        yIm[n - k] = bRe[k] - aIm[k];
    }

    yRe[0] = aRe[0];
    yIm[0] = bRe[0];
    yRe[half] = aRe[half];
    yIm[half] = bRe[half];
}

void scaleInto (const float* __restrict source, int count, float scale, float* __restrict dest) noexcept
{
    for (int k = 0; k < count; ++k)
        dest[k] = source[k] * scale;
}
} // namespace

// Each backend keeps six arrays of n floats: the two input signals, the spectrum's real and imaginary
// parts, and the two output signals.
#if VELLUMBRIX_USE_FFTW

struct RealPairFft::Impl
{
    explicit Impl (int n)
    {
        storage = allocateFftwFloats (static_cast<size_t> (6 * n));
        inRe = storage;
        inIm = storage + n;
        binsRe = storage + 2 * n;
        binsIm = storage + 3 * n;
        outRe = storage + 4 * n;
        outIm = storage + 5 * n;

        // Estimated plans, as RealFft's: no planning stall, and the same plan on every run. Split arrays
        // keep the separation and the joining free of shuffles. Out of place, so the input keeps the
        // signals and the inverse leaves the spectrum alone. The inverse is the forward transform with
        // real and imaginary parts exchanged on both sides.
        const fftwf_iodim dim{n, 1, 1};
        {
            const std::lock_guard<std::mutex> guard (fftwPlannerLock());
            forwardPlan =
                fftwf_plan_guru_split_dft (1, &dim, 0, nullptr, inRe, inIm, binsRe, binsIm, FFTW_ESTIMATE);
            inversePlan =
                fftwf_plan_guru_split_dft (1, &dim, 0, nullptr, binsIm, binsRe, outIm, outRe, FFTW_ESTIMATE);
        }

        if (forwardPlan == nullptr || inversePlan == nullptr)
        {
            release();
            throw std::bad_alloc();
        }

        scale = 1.0f / static_cast<float> (n);
    }

    ~Impl() { release(); }

    void release() { releaseFftwPlans (forwardPlan, inversePlan, storage); }

    void runForward() noexcept { fftwf_execute (forwardPlan); }
    void runInverse() noexcept { fftwf_execute (inversePlan); }

    float* storage = nullptr;
    float *inRe = nullptr, *inIm = nullptr, *binsRe = nullptr, *binsIm = nullptr, *outRe = nullptr,
          *outIm = nullptr;
    float scale = 1.0f; // FFTW's inverse is unscaled
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;
};

#else

struct RealPairFft::Impl
{
    using Complex = juce::dsp::Complex<float>;

    explicit Impl (int n)
        : size (n), fft (juce::roundToInt (std::log2 (n))), storage (static_cast<size_t> (6 * n), 0.0f),
          packed (static_cast<size_t> (2 * n)), inRe (storage.data()), inIm (inRe + n), binsRe (inRe + 2 * n),
          binsIm (inRe + 3 * n), outRe (inRe + 4 * n), outIm (inRe + 5 * n)
    {
    }

    void runForward() noexcept { run (inRe, inIm, binsRe, binsIm, false); }
    void runInverse() noexcept { run (binsRe, binsIm, outRe, outIm, true); }

    void run (const float* re, const float* im, float* resultRe, float* resultIm, bool inverse) noexcept
    {
        Complex* in = packed.data();
        Complex* out = in + size;

        for (int k = 0; k < size; ++k)
            in[k] = Complex (re[k], im[k]);

        fft.perform (in, out, inverse);

        for (int k = 0; k < size; ++k)
        {
            resultRe[k] = out[k].real();
            resultIm[k] = out[k].imag();
        }
    }

    int size;
    juce::dsp::FFT fft;
    std::vector<float> storage;
    std::vector<Complex> packed;
    float *inRe, *inIm, *binsRe, *binsIm, *outRe, *outIm;
    float scale = 1.0f; // the framework's inverse is scaled already
};

#endif

RealPairFft::RealPairFft (int order, int imagOffsetToUse)
    : size (1 << order), imagOffset (imagOffsetToUse), impl (std::make_unique<Impl> (size))
{
}

RealPairFft::~RealPairFft() = default;

float* RealPairFft::firstSignal() noexcept
{
    return impl->inRe;
}

float* RealPairFft::secondSignal() noexcept
{
    return impl->inIm;
}

void RealPairFft::forward (float* firstSplit, float* secondSplit) noexcept
{
    impl->runForward();
    separate (impl->binsRe, impl->binsIm, size, imagOffset, firstSplit, secondSplit);
}

void RealPairFft::inverse (const float* firstSplit, const float* secondSplit, int from, float* first,
                           float* second) noexcept
{
    join (firstSplit, secondSplit, size, imagOffset, impl->binsRe, impl->binsIm);
    impl->runInverse();
    scaleInto (impl->outRe + from, size - from, impl->scale, first);

    if (second != nullptr)
        scaleInto (impl->outIm + from, size - from, impl->scale, second);
}

} // namespace vellumbrix
