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
// Z = FFT (a + i b), interleaved. With Z' = conj (Z[n - k]): A = (Z + Z') / 2 and B = (Z - Z') / 2i.
VELLUMBRIX_CLONES
void separate (const float* __restrict z, int n, float* __restrict aSplit, float* __restrict bSplit) noexcept
{
    const int bins = n / 2 + 1;
    float* __restrict aRe = aSplit;
    float* __restrict aIm = aSplit + bins;

    if (bSplit == nullptr)
    {
        for (int k = 0; k < bins; ++k)
        {
            const int j = (n - k) & (n - 1);
            aRe[k] = 0.5f * (z[2 * k] + z[2 * j]);
            aIm[k] = 0.5f * (z[2 * k + 1] - z[2 * j + 1]);
        }

        return;
    }

    float* __restrict bRe = bSplit;
    float* __restrict bIm = bSplit + bins;

    for (int k = 0; k < bins; ++k)
    {
        const int j = (n - k) & (n - 1);
        const float zr = z[2 * k], zi = z[2 * k + 1], wr = z[2 * j], wi = z[2 * j + 1];
        aRe[k] = 0.5f * (zr + wr);
        aIm[k] = 0.5f * (zi - wi);
        bRe[k] = 0.5f * (zi + wi);
        bIm[k] = 0.5f * (wr - zr);
    }
}

// The inverse's input Y = A + i B over all n bins, A and B extended by conjugate symmetry. The first and
// last bins take the real parts only.
VELLUMBRIX_CLONES
void join (const float* __restrict aSplit, const float* __restrict bSplit, int n, float* __restrict y) noexcept
{
    const int half = n / 2;
    const int bins = half + 1;
    const float* aRe = aSplit;
    const float* aIm = aSplit + bins;

    if (bSplit == nullptr)
    {
        for (int k = 1; k < half; ++k)
        {
            y[2 * k] = aRe[k];
            y[2 * k + 1] = aIm[k];
            y[2 * (n - k)] = aRe[k];
            y[2 * (n - k) + 1] = -aIm[k];
        }

        y[0] = aRe[0];
        y[1] = 0.0f;
        y[2 * half] = aRe[half];
        y[2 * half + 1] = 0.0f;
        return;
    }

    const float* bRe = bSplit;
    const float* bIm = bSplit + bins;

    for (int k = 1; k < half; ++k)
    {
        y[2 * k] = aRe[k] - bIm[k];
        y[2 * k + 1] = aIm[k] + bRe[k];
        y[2 * (n - k)] = aRe[k] + bIm[k];
        y[2 * (n - k) + 1] = bRe[k] - aIm[k];
    }

    y[0] = aRe[0];
    y[1] = bRe[0];
    y[2 * half] = aRe[half];
    y[2 * half + 1] = bRe[half];
}

void unpair (const float* __restrict pairs, int from, int to, float scale, float* __restrict first,
             float* __restrict second) noexcept
{
    for (int k = from; k < to; ++k)
        first[k - from] = pairs[2 * k] * scale;

    if (second != nullptr)
        for (int k = from; k < to; ++k)
            second[k - from] = pairs[2 * k + 1] * scale;
}
} // namespace

#if VELLUMBRIX_USE_FFTW

struct RealPairFft::Impl
{
    explicit Impl (int n)
    {
        for (auto** buffer : {&input, &spectrum, &output})
        {
            *buffer = static_cast<float*> (fftwf_malloc (sizeof (float) * static_cast<size_t> (2 * n)));

            if (*buffer == nullptr)
            {
                release();
                throw std::bad_alloc();
            }

            std::fill (*buffer, *buffer + 2 * n, 0.0f);
        }

        auto* in = reinterpret_cast<fftwf_complex*> (input);
        auto* bins = reinterpret_cast<fftwf_complex*> (spectrum);
        auto* out = reinterpret_cast<fftwf_complex*> (output);

        // Estimated plans, as RealFft's: no planning stall, and the same plan on every run. Out of place,
        // so the input keeps the signals and the inverse leaves the spectrum alone.
        {
            const std::lock_guard<std::mutex> guard (fftwPlannerLock());
            forwardPlan = fftwf_plan_dft_1d (n, in, bins, FFTW_FORWARD, FFTW_ESTIMATE);
            inversePlan = fftwf_plan_dft_1d (n, bins, out, FFTW_BACKWARD, FFTW_ESTIMATE);
        }

        if (forwardPlan == nullptr || inversePlan == nullptr)
        {
            release();
            throw std::bad_alloc();
        }

        scale = 1.0f / static_cast<float> (n);
    }

    ~Impl() { release(); }

    void release()
    {
        {
            const std::lock_guard<std::mutex> guard (fftwPlannerLock());

            if (forwardPlan != nullptr)
                fftwf_destroy_plan (forwardPlan);

            if (inversePlan != nullptr)
                fftwf_destroy_plan (inversePlan);

            forwardPlan = inversePlan = nullptr;
        }

        for (auto** buffer : {&input, &spectrum, &output})
        {
            fftwf_free (*buffer);
            *buffer = nullptr;
        }
    }

    void runForward() noexcept { fftwf_execute (forwardPlan); }
    void runInverse() noexcept { fftwf_execute (inversePlan); }

    float* input = nullptr;
    float* spectrum = nullptr;
    float* output = nullptr;
    float scale = 1.0f; // FFTW's inverse is unscaled
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;
};

#else

struct RealPairFft::Impl
{
    explicit Impl (int n)
        : fft (juce::roundToInt (std::log2 (n))), storage (static_cast<size_t> (3 * n)),
          input (reinterpret_cast<float*> (storage.data())),
          spectrum (reinterpret_cast<float*> (storage.data() + n)),
          output (reinterpret_cast<float*> (storage.data() + 2 * n))
    {
    }

    void runForward() noexcept
    {
        fft.perform (reinterpret_cast<const Complex*> (input), reinterpret_cast<Complex*> (spectrum), false);
    }

    void runInverse() noexcept
    {
        fft.perform (reinterpret_cast<const Complex*> (spectrum), reinterpret_cast<Complex*> (output), true);
    }

    using Complex = juce::dsp::Complex<float>;
    juce::dsp::FFT fft;
    std::vector<Complex> storage;
    float* input;
    float* spectrum;
    float* output;
    float scale = 1.0f; // the framework's inverse is scaled already
};

#endif

RealPairFft::RealPairFft (int order) : size (1 << order), impl (std::make_unique<Impl> (size)) {}

RealPairFft::~RealPairFft() = default;

float* RealPairFft::pairs() noexcept
{
    return impl->input;
}

void RealPairFft::forward (float* firstSplit, float* secondSplit) noexcept
{
    impl->runForward();
    separate (impl->spectrum, size, firstSplit, secondSplit);
}

void RealPairFft::inverse (const float* firstSplit, const float* secondSplit, int from, float* first,
                           float* second) noexcept
{
    join (firstSplit, secondSplit, size, impl->spectrum);
    impl->runInverse();
    unpair (impl->output, from, size, impl->scale, first, second);
}

} // namespace vellumbrix
