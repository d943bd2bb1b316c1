// SPDX-License-Identifier: MIT
#include "numeric/quick_sine_paths.h"

// This file passes GCC vector types between always_inline functions that
// end up inside the target-attributed function of each path (see
// numeric/lanes.h; CMakeLists.txt turns off the -Wpsabi warning for it).

#include <cstring>

#include "numeric/lanes.h"
#include "numeric/quick_sine.h"

namespace {

template <int N, class MulAdd>
[[gnu::always_inline]] inline void sines_in_lanes(const double* x, double* out, std::int32_t count) {
  using L = Lanes<N>;
  std::int32_t i = 0;
  for (; i + N <= count; i += N) {
    typename L::Double v;
    std::memcpy(&v, x + i, sizeof v);
    const typename L::Double s = quick_sine_lanes<typename L::Double, typename L::Bits, MulAdd>(v);
    std::memcpy(out + i, &s, sizeof s);
  }
  if (i < count) {
    // The last vector is partly past the end: its unused lanes hold zeros
    // and are not stored.
    const auto used = static_cast<std::size_t>(count - i);
    typename L::Double v{};
    std::memcpy(&v, x + i, used * sizeof(double));
    const typename L::Double s = quick_sine_lanes<typename L::Double, typename L::Bits, MulAdd>(v);
    std::memcpy(out + i, &s, used * sizeof(double));
  }
}

void sines_baseline(const double* x, double* out, std::int32_t count) {
  sines_in_lanes<BASELINE_LANES, PlainMulAdd>(x, out, count);
}

#if defined(__x86_64__)
TONEGEN_TARGET_AVX2 TONEGEN_INLINE_ALL void sines_avx2(const double* x, double* out, std::int32_t count) {
  sines_in_lanes<AVX2_LANES, FusedMulAddAvx2>(x, out, count);
}
TONEGEN_TARGET_AVX512 TONEGEN_INLINE_ALL void sines_avx512(const double* x, double* out, std::int32_t count) {
  sines_in_lanes<AVX512_LANES, FusedMulAddAvx512>(x, out, count);
}
#endif

}  // namespace

void quick_sines(VectorPath path, const double* x, double* out, std::int32_t count) {
  switch (path) {
#if defined(__x86_64__)
    case VectorPath::avx2: sines_avx2(x, out, count); return;
    case VectorPath::avx512: sines_avx512(x, out, count); return;
#endif
    default: sines_baseline(x, out, count); return;
  }
}
