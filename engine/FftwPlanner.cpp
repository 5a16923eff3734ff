#include "engine/FftwPlanner.h"

#if VELLUMBRIX_USE_FFTW
#include <fftw3.h>
#endif

namespace vellumbrix
{

std::mutex& fftwPlannerLock()
{
    static std::mutex lock;
#if VELLUMBRIX_USE_FFTW
    static std::once_flag once;
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
#endif
    return lock;
}

} // namespace vellumbrix
