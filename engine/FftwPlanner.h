#pragma once

#include <cstddef>
#include <mutex>

#if VELLUMBRIX_USE_FFTW
#include <fftw3.h>
#endif

namespace vellumbrix
{

// FFTW's planner is not thread-safe, and other code in the host's process may plan too: the first call
// makes the planner safe, and our own plans are made and destroyed one at a time under this lock.
std::mutex& fftwPlannerLock();

#if VELLUMBRIX_USE_FFTW
// `count` zeroed floats aligned for FFTW's vector code; release with fftwf_free. Throws std::bad_alloc.
float* allocateFftwFloats (size_t count);

// Destroys a forward and an inverse plan under the planner lock (either may be null) and frees their
// buffer; leaves all three null.
void releaseFftwPlans (fftwf_plan& forward, fftwf_plan& inverse, float*& buffer);
#endif

} // namespace vellumbrix
