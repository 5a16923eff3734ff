#pragma once

namespace vellumbrix
{

// Two doubles processed together: the two lanes (left and right, or mid and side) of a band. Each
// lane gets exactly the operations a lone double would, so results are the same bit for bit.
#if defined(__GNUC__) || defined(__clang__)
using Double2 = double __attribute__ ((vector_size (16)));
using Int2 = long long __attribute__ ((vector_size (16)));
// Four values: both lanes of two related signals, one instruction on AVX processors.
using Double4 = double __attribute__ ((vector_size (32)));
using Int4 = long long __attribute__ ((vector_size (32)));
// Four and eight floats, and the same bits as integers.
using Single4 = float __attribute__ ((vector_size (16)));
using Single8 = float __attribute__ ((vector_size (32)));
using SingleBits4 = int __attribute__ ((vector_size (16)));
using SingleBits8 = int __attribute__ ((vector_size (32)));
#else
#error "Double2 needs GCC or Clang vector extensions"
#endif

} // namespace vellumbrix
