#include "engine/RealFft.h"

#include "engine/FftwPlanner.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <new>

#if VELLUMBRIX_USE_FFTW
#include <fftw3.h>
#endif

namespace vellumbrix
{

#if VELLUMBRIX_USE_FFTW

struct RealFft::Impl
{
    explicit Impl (int n)
    {
        buffer = allocateFftwFloats (static_cast<size_t> (2 * n));
        auto* spectrum = reinterpret_cast<fftwf_complex*> (buffer);

        // Estimated plans: no planning stall when the plug-in is instantiated, and the same plan, hence the
        // same output, on every run. Measuring saves about a third of a 1024-point transform but costs over
        // half a second of planning the first time in a process.
        const unsigned flags = FFTW_ESTIMATE;
        {
            const std::lock_guard<std::mutex> guard (fftwPlannerLock());
            forwardPlan = fftwf_plan_dft_r2c_1d (n, buffer, spectrum, flags);
            inversePlan = fftwf_plan_dft_c2r_1d (n, spectrum, buffer, flags);
        }

        if (forwardPlan == nullptr || inversePlan == nullptr)
        {
            release();
            throw std::bad_alloc();
        }
    }

    ~Impl() { release(); }

    void release() { releaseFftwPlans (forwardPlan, inversePlan, buffer); }

    float* buffer = nullptr;
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;
};

RealFft::RealFft (int order) : size (1 << order), impl (std::make_unique<Impl> (size)) {}

RealFft::~RealFft() = default;

float* RealFft::data() noexcept
{
    return impl->buffer;
}

void RealFft::forward() noexcept
{
    fftwf_execute (impl->forwardPlan);
}

void RealFft::inverse() noexcept
{
    fftwf_execute (impl->inversePlan);
    const float scale = 1.0f / static_cast<float> (size);

    for (int i = 0; i < size; ++i)
        impl->buffer[i] *= scale;
}

#else

struct RealFft::Impl
{
    explicit Impl (int order) : fft (order), buffer (static_cast<size_t> (2 << order), 0.0f) {}

    juce::dsp::FFT fft;
    std::vector<float> buffer;
};

RealFft::RealFft (int order) : size (1 << order), impl (std::make_unique<Impl> (order)) {}

RealFft::~RealFft() = default;

float* RealFft::data() noexcept
{
    return impl->buffer.data();
}

void RealFft::forward() noexcept
{
    impl->fft.performRealOnlyForwardTransform (impl->buffer.data(), true);
}

void RealFft::inverse() noexcept
{
    impl->fft.performRealOnlyInverseTransform (impl->buffer.data());
}

#endif

} // namespace vellumbrix
