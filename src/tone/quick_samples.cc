// SPDX-License-Identifier: MIT
#include "tone/quick_samples.h"

// This file passes GCC vector types between always_inline functions that
// end up inside the target-attributed function of each path (see
// numeric/lanes.h; CMakeLists.txt turns off the -Wpsabi warning for it).

#include <cstring>

#include "numeric/lanes.h"
#include "numeric/quick_sine.h"

namespace {

// The tone's values in every lane, made once per run of samples.
template <int N>
struct ToneLanes {
  typename Lanes<N>::Double step, phase, peak, minus_slack, slack;
};

template <int N>
struct QuickLanes {
  typename Lanes<N>::Int16 low;   // the written sample of the interval's low end
  typename Lanes<N>::Int16 high;  // and of its high end
};

// The samples whose numbers are the lanes of n.
template <int N, class MulAdd>
[[gnu::always_inline]] inline QuickLanes<N> quick_lanes(const ToneLanes<N>& tone, typename Lanes<N>::Double n) {
  using L = Lanes<N>;
  using Double = typename L::Double;
  using Float = typename L::Float;
  using Int32 = typename L::Int32;
  using Int16 = typename L::Int16;
  // The quick argument n * step + phase, its quick sine s~ and the ends of
  // the interval, peak * s~ -+ slack: with PlainMulAdd the operations of the
  // scalar code; fused, one rounding fewer in each of the three (the bounds
  // in sine_generator.cc count both).
  const Double x = MulAdd::apply(n, tone.step, tone.phase);
  const Double s = quick_sine_lanes<Double, typename L::Bits, MulAdd>(x);
  const Double low_end = MulAdd::apply(s, tone.peak, tone.minus_slack);
  const Double high_end = MulAdd::apply(s, tone.peak, tone.slack);
  // Each end goes through the roundings of the written sample: to a float,
  // then truncation toward zero. Both stay within +-32767, so the
  // narrowing to 16 bits keeps them.
  const Int32 low = __builtin_convertvector(__builtin_convertvector(low_end, Float), Int32);
  const Int32 high = __builtin_convertvector(__builtin_convertvector(high_end, Float), Int32);
  return {__builtin_convertvector(low, Int16), __builtin_convertvector(high, Int16)};
}

template <int N, class MulAdd>
[[gnu::always_inline]] inline bool samples_in_lanes(const QuickTone& tone, std::int32_t first, std::int32_t count,
                                                    std::int16_t* low, std::int16_t* high) {
  using Double = typename Lanes<N>::Double;
  const ToneLanes<N> t = {every_lane<Double>(tone.step), every_lane<Double>(tone.phase), every_lane<Double>(tone.peak),
                          every_lane<Double>(-tone.slack), every_lane<Double>(tone.slack)};
  using Int16 = typename Lanes<N>::Int16;
  // The lanes' differences, or-ed together: zero when no end differs.
  Int16 differences{};
  std::int32_t i = 0;
  // Two vectors a turn: their chains of dependent operations are
  // independent, and the processor overlaps them better within one turn
  // (measured 6 % fewer cycles on AVX-512).
  // The sample numbers of the lanes, as doubles. They are integers below
  // 2^31, also in unused lanes past a tone's end, so the sum and each step
  // of N are exact: every lane holds its own sample's number, and no value
  // of one sample's computation reaches another's. A step costs one
  // addition, converting each vector of numbers three instructions.
  Double n = every_lane<Double>(first) + Lanes<N>::iota_double();
  for (; i + 2 * N <= count; i += 2 * N, n += 2 * N) {
    const QuickLanes<N> q = quick_lanes<N, MulAdd>(t, n);
    const QuickLanes<N> q2 = quick_lanes<N, MulAdd>(t, n + N);
    std::memcpy(low + i, &q.low, sizeof q.low);
    std::memcpy(high + i, &q.high, sizeof q.high);
    std::memcpy(low + i + N, &q2.low, sizeof q.low);
    std::memcpy(high + i + N, &q2.high, sizeof q.high);
    differences |= (q.low ^ q.high) | (q2.low ^ q2.high);
  }
  for (; i + N <= count; i += N, n += N) {
    const QuickLanes<N> q = quick_lanes<N, MulAdd>(t, n);
    std::memcpy(low + i, &q.low, sizeof q.low);
    std::memcpy(high + i, &q.high, sizeof q.high);
    differences |= q.low ^ q.high;
  }
  if (i < count) {
    // The last vector is only partly inside the run: store its first lanes.
    const QuickLanes<N> q = quick_lanes<N, MulAdd>(t, n);
    const auto used = static_cast<std::size_t>(count - i);
    std::memcpy(low + i, &q.low, used * sizeof(std::int16_t));
    std::memcpy(high + i, &q.high, used * sizeof(std::int16_t));
    for (std::size_t j = 0; j < used; ++j) differences[j] |= static_cast<std::int16_t>(q.low[j] ^ q.high[j]);
  }
  std::int16_t any = 0;
  for (int j = 0; j < N; ++j) any = static_cast<std::int16_t>(any | differences[j]);
  return any != 0;
}

bool samples_baseline(const QuickTone& tone, std::int32_t first, std::int32_t count, std::int16_t* low,
                      std::int16_t* high) {
  return samples_in_lanes<BASELINE_LANES, PlainMulAdd>(tone, first, count, low, high);
}

#if defined(__x86_64__)
TONEGEN_TARGET_AVX2 TONEGEN_INLINE_ALL bool samples_avx2(const QuickTone& tone, std::int32_t first, std::int32_t count,
                                                         std::int16_t* low, std::int16_t* high) {
  return samples_in_lanes<AVX2_LANES, FusedMulAddAvx2>(tone, first, count, low, high);
}
TONEGEN_TARGET_AVX512 TONEGEN_INLINE_ALL bool samples_avx512(const QuickTone& tone, std::int32_t first,
                                                             std::int32_t count, std::int16_t* low,
                                                             std::int16_t* high) {
  return samples_in_lanes<AVX512_LANES, FusedMulAddAvx512>(tone, first, count, low, high);
}
#endif

}  // namespace

bool quick_samples(VectorPath path, const QuickTone& tone, std::int32_t first, std::int32_t count, std::int16_t* low,
                   std::int16_t* high) {
  switch (path) {
#if defined(__x86_64__)
    case VectorPath::avx2: return samples_avx2(tone, first, count, low, high);
    case VectorPath::avx512: return samples_avx512(tone, first, count, low, high);
#endif
    default: return samples_baseline(tone, first, count, low, high);
  }
}
