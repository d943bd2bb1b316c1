// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "numeric/quick_sine.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// GCC vector types (also understood by clang) for the vector paths: N lanes
// of each element type the quick sine and the quick samples pass through.
// Arithmetic on them is written once, in plain operators, and compiles to
// whatever the enclosing function's target has: SSE2, AVX2 or AVX-512 on
// x86-64, NEON on aarch64, scalar code where there is no vector unit. It
// needs no auto-vectorizer, so it stays vectors at -O2 as at -O3.
//
// Functions taking or returning these types must be inlined into the
// function whose target attribute sets the instruction set (they are marked
// always_inline): a separate copy would be compiled for the baseline. For
// the same reason the warning that such a copy would pass AVX vectors
// differently (-Wpsabi) is off for the files that use them (by their
// CMakeLists.txt): no copy is made.
//
// GCC 12 takes no template argument in vector_size, so each width has its
// own specialization, all with the same members.
template <int N>
struct Lanes;

#define TONEGEN_LANES(N)                                            \
  template <>                                                       \
  struct Lanes<N> {                                                 \
    static constexpr int COUNT = N;                                 \
    typedef double Double __attribute__((vector_size(8 * N)));      \
    typedef std::uint64_t Bits __attribute__((vector_size(8 * N))); \
    typedef float Float __attribute__((vector_size(4 * N)));        \
    typedef std::int32_t Int32 __attribute__((vector_size(4 * N))); \
    typedef std::int16_t Int16 __attribute__((vector_size(2 * N))); \
    /* 0, 1, ..., N - 1. */                                         \
    [[gnu::always_inline]] static Double iota_double() {            \
      Double v{};                                                   \
      for (int j = 0; j < N; ++j) v[j] = j;                         \
      return v;                                                     \
    }                                                               \
  }
TONEGEN_LANES(2);
TONEGEN_LANES(4);
TONEGEN_LANES(8);
#undef TONEGEN_LANES

// The target attributes of the x86-64 paths (see vector_path.h); each
// function carrying one is only ever called after the matching
// supported_vector_paths() check.
#if defined(__x86_64__)
#define TONEGEN_TARGET_AVX2 __attribute__((target("avx2,fma")))
#define TONEGEN_TARGET_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq")))
// For the entry of each path: everything it calls is inlined into it, and so
// compiled for its target.
#define TONEGEN_INLINE_ALL __attribute__((flatten))

// a * b + c rounded once, for quick_sine_lanes on the x86-64 vector paths.
// Not always_inline: GCC would try to inline them into the generic code
// before that code is inlined into its target function, and refuse. The
// functions of these paths are `flatten` instead, which inlines them there.
// Clang refuses any call that passes AVX vectors from code compiled without
// AVX, inlined or not; its builds (the fuzzer's) round product and sum apart
// on these paths too, which the error bounds allow as well.
#if defined(__clang__)
using FusedMulAddAvx2 = PlainMulAdd;
using FusedMulAddAvx512 = PlainMulAdd;
#else
struct FusedMulAddAvx2 {
  TONEGEN_TARGET_AVX2 static Lanes<4>::Double apply(Lanes<4>::Double a, Lanes<4>::Double b, Lanes<4>::Double c) {
    return _mm256_fmadd_pd(a, b, c);
  }
};
struct FusedMulAddAvx512 {
  TONEGEN_TARGET_AVX512 static Lanes<8>::Double apply(Lanes<8>::Double a, Lanes<8>::Double b, Lanes<8>::Double c) {
    return _mm512_fmadd_pd(a, b, c);
  }
};
#endif
#endif

// Lanes per path: one register's worth for each instruction set.
inline constexpr int BASELINE_LANES = 2;
inline constexpr int AVX2_LANES = 4;
inline constexpr int AVX512_LANES = 8;
