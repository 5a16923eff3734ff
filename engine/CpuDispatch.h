#pragma once

// Hot loops are also built for AVX2 processors (three-operand instructions, no fused multiply-add, so
// every lane computes exactly what the baseline build computes); the loader picks the build once.
// Sanitizer builds keep one build: the loader's resolver would run before the sanitizer starts.
#if defined(__linux__) && defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) \
    && ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
#define VELLUMBRIX_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
#define VELLUMBRIX_CLONES
#endif
