/*
 * Guards FFTW planning with one shared mutex and covers a transform buffer's life from zeroed
 * allocation to release with its plans.
 */
#include "engine/FftwPlanner.h"

#if VELLUMBRIX_USE_FFTW
#include <algorithm>
#include <new>
#endif

namespace vellumbrix
{

std::mutex& fftwPlannerLock()
{
    static std::mutex lock;
#if VELLUMBRIX_USE_FFTW
    static std::once_flag once;
    // Concurrent first callers wait here, so none receives the lock before the planner hook is
    // installed.
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
#endif
    return lock;
}

#if VELLUMBRIX_USE_FFTW
float* allocateFftwFloats (size_t count)
{
    auto* floats = static_cast<float*> (fftwf_malloc (sizeof (float) * count));
    if (floats == nullptr)
        throw std::bad_alloc();
    std::fill (floats, floats + count, 0.0f);
    return floats;
}

void releaseFftwPlans (fftwf_plan& forward, fftwf_plan& inverse, float*& buffer)
{
    {
        const std::lock_guard<std::mutex> guard (fftwPlannerLock());
        // Loops over addresses so the caller's own handles become null and a repeated release
        // skips them.
        for (auto* plan : { &forward, &inverse })
        {
            if (*plan != nullptr)
                fftwf_destroy_plan (*plan);
            *plan = nullptr;
        }
    }
    fftwf_free (buffer);
    buffer = nullptr;
}
#endif

} // namespace vellumbrix
