// SPDX-License-Identifier: MIT
#include "tone/ideal_quick_samples.h"

// This file passes GCC vector types between always_inline functions that
// end up inside the target-attributed function of each path (see
// numeric/lanes.h; CMakeLists.txt turns off the -Wpsabi warning for it).

#include <bit>
#include <cstring>

#include "numeric/lanes.h"
#include "numeric/sinpi_quick.h"

namespace {

// Adding 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer,
// ties to even (the ulp there is 1 and 1.5 * 2^52 is even).
constexpr double ROUND_TO_INTEGER = 0x1.8p52;

// Each lane rounded to the nearest integer, ties to even, as an int32 (the
// lanes below 2^31 in magnitude). Generic code: the sum with
// ROUND_TO_INTEGER rounds, taking it away again is exact, and the
// conversion of the integer is exact.
struct RoundPlain {
  template <class Double, class Int32>
  [[gnu::always_inline]] static Int32 apply(Double v) {
    return __builtin_convertvector((v + ROUND_TO_INTEGER) - ROUND_TO_INTEGER, Int32);
  }
};
#if defined(__x86_64__) && !defined(__clang__)
// The same in one instruction on x86-64: the conversion rounds by the current
// mode, which the program never changes from to nearest, ties to even, so
// it gives RoundPlain's integers, one instruction instead of three (13 %
// fewer cycles per sample on AVX2). The AVX ones are not always_inline, as
// FusedMulAddAvx2 in numeric/lanes.h is not; for clang, which refuses these
// calls from code compiled without AVX, RoundPlain stands in.
struct RoundSse2 {
  template <class Double, class Int32>
  [[gnu::always_inline]] static Int32 apply(Double v) {
    return std::bit_cast<Int32>(_mm_cvtsi128_si64(_mm_cvtpd_epi32(v)));
  }
};
struct RoundAvx2 {
  template <class Double, class Int32>
  TONEGEN_TARGET_AVX2 static Int32 apply(Double v) {
    return std::bit_cast<Int32>(_mm256_cvtpd_epi32(v));
  }
};
struct RoundAvx512 {
  template <class Double, class Int32>
  TONEGEN_TARGET_AVX512 static Int32 apply(Double v) {
    // The zero-masking form with every lane selected: the same instruction,
    // without the undefined source that GCC 12 warns of in _mm512_cvtpd_epi32.
    return std::bit_cast<Int32>(_mm512_maskz_cvtpd_epi32(static_cast<__mmask8>(0xFF), v));
  }
};
#else
using RoundSse2 = RoundPlain;
using RoundAvx2 = RoundPlain;
using RoundAvx512 = RoundPlain;
#endif

// The tone's values in every lane, made once per run.
template <int N, int Terms>
struct ToneLanes {
  typename Lanes<N>::Double coefficients[Terms];
  typename Lanes<N>::Double minus_slack, slack, relative_slack, minus_bound, bound;
};

template <int N>
struct QuickLanes {
  typename Lanes<N>::Int32 value;  // the rounded sample of the interval's low end
  typename Lanes<N>::Bits doubt;   // zero where the high end's rounding is the same
};

// The samples whose fixed-point phases are the lanes of theta, to integers.
template <int N, class MulAdd, class Round, int Terms, bool Clamped>
[[gnu::always_inline]] inline QuickLanes<N> integer_lanes(const ToneLanes<N, Terms>& tone,
                                                          typename Lanes<N>::Bits theta) {
  using L = Lanes<N>;
  using Double = typename L::Double;
  using Bits = typename L::Bits;
  using Int32 = typename L::Int32;
  const SinpiParts<Double> p = sinpi_parts_lanes<Double, Bits, MulAdd, Terms>(theta, tone.coefficients);
  // The ends r h -+ slack, each rounded once (fused) or twice; the slack
  // covers both (ideal_generator.cc).
  Double low_end = MulAdd::apply(p.r, p.h, tone.minus_slack);
  Double high_end = MulAdd::apply(p.r, p.h, tone.slack);
  if constexpr (Clamped) {
    // Held within -+bound (exact: GCC's vector ?: is a min and a max).
    low_end = low_end < tone.minus_bound ? tone.minus_bound : low_end;
    high_end = high_end > tone.bound ? tone.bound : high_end;
  }
  // Rounding point of the test: each end to the nearest integer, ties to
  // even, as the sample itself is rounded. The low end is the sample where
  // the two agree; they are compared as the sums with ROUND_TO_INTEGER,
  // whose patterns are equal exactly when the integers are (a conversion
  // of the high end would cost more).
  const Double low_sum = low_end + ROUND_TO_INTEGER;
  const Double high_sum = high_end + ROUND_TO_INTEGER;
  return {Round::template apply<Double, Int32>(low_end), std::bit_cast<Bits>(low_sum) ^ std::bit_cast<Bits>(high_sum)};
}

// The same to binary32 bit patterns.
template <int N, class MulAdd, int Terms>
[[gnu::always_inline]] inline QuickLanes<N> binary32_lanes(const ToneLanes<N, Terms>& tone,
                                                           typename Lanes<N>::Bits theta) {
  using L = Lanes<N>;
  using Double = typename L::Double;
  using Bits = typename L::Bits;
  using Float = typename L::Float;
  using Int32 = typename L::Int32;
  const SinpiParts<Double> p = sinpi_parts_lanes<Double, Bits, MulAdd, Terms>(theta, tone.coefficients);
  const Double v = p.r * p.h;
  // |v|: the sign bit cleared.
  const Double magnitude = std::bit_cast<Double>(std::bit_cast<Bits>(v) & ~sinpi_quick_detail::TOP_BIT);
  const Double slack = MulAdd::apply(magnitude, tone.relative_slack, tone.slack);
  // Rounding point of the test: each end to the nearest binary32, ties to
  // even (the conversion rounds by the current mode, which the program
  // never changes from that), as the sample itself is rounded.
  const Int32 low = std::bit_cast<Int32>(__builtin_convertvector(v - slack, Float));
  const Int32 high = std::bit_cast<Int32>(__builtin_convertvector(v + slack, Float));
  return {low, __builtin_convertvector(low ^ high, Bits)};
}

template <int N, class MulAdd, class Round, bool Binary32, int Terms, bool Clamped>
[[gnu::always_inline]] inline QuickLanes<N> quick_lanes(const ToneLanes<N, Terms>& tone,
                                                        typename Lanes<N>::Bits theta) {
  if constexpr (Binary32) {
    return binary32_lanes<N, MulAdd, Terms>(tone, theta);
  } else {
    return integer_lanes<N, MulAdd, Round, Terms, Clamped>(tone, theta);
  }
}

template <int N, class MulAdd, class Round, bool Binary32, int Terms, bool Clamped = false>
[[gnu::always_inline]] inline bool samples_in_lanes(const IdealQuickTone& tone, std::uint64_t first_phase,
                                                    std::int32_t count, std::int32_t* values, std::uint64_t* doubts) {
  using L = Lanes<N>;
  using Double = typename L::Double;
  using Bits = typename L::Bits;
  ToneLanes<N, Terms> t;
  for (int k = 0; k < Terms; ++k) t.coefficients[k] = every_lane<Double>(tone.coefficients[k]);
  t.minus_slack = every_lane<Double>(-tone.slack);
  t.slack = every_lane<Double>(tone.slack);
  t.relative_slack = every_lane<Double>(tone.relative_slack);
  t.minus_bound = every_lane<Double>(-tone.bound);
  t.bound = every_lane<Double>(tone.bound);
  // The phases of the lanes, stepped by whole vectors. Integer additions
  // modulo 2^64, exact: lane j of step m holds first_phase + (m N + j)
  // phase_step, as TurnPhase::fixed_point_phase's units count.
  Bits theta{};
  for (int j = 0; j < N; ++j) theta[j] = first_phase + static_cast<std::uint64_t>(j) * tone.phase_step;
  const std::uint64_t vector_step = static_cast<std::uint64_t>(N) * tone.phase_step;
  Bits differences{};
  std::int32_t i = 0;
  // Two vectors a turn, as in the legacy quick loop: two independent chains
  // of dependent operations overlap better.
  for (; i + 2 * N <= count; i += 2 * N, theta += 2 * vector_step) {
    const QuickLanes<N> q = quick_lanes<N, MulAdd, Round, Binary32, Terms, Clamped>(t, theta);
    const QuickLanes<N> q2 = quick_lanes<N, MulAdd, Round, Binary32, Terms, Clamped>(t, theta + vector_step);
    std::memcpy(values + i, &q.value, sizeof q.value);
    std::memcpy(doubts + i, &q.doubt, sizeof q.doubt);
    std::memcpy(values + i + N, &q2.value, sizeof q.value);
    std::memcpy(doubts + i + N, &q2.doubt, sizeof q.doubt);
    differences |= q.doubt | q2.doubt;
  }
  for (; i + N <= count; i += N, theta += vector_step) {
    const QuickLanes<N> q = quick_lanes<N, MulAdd, Round, Binary32, Terms, Clamped>(t, theta);
    std::memcpy(values + i, &q.value, sizeof q.value);
    std::memcpy(doubts + i, &q.doubt, sizeof q.doubt);
    differences |= q.doubt;
  }
  if (i < count) {
    // The last vector is only partly inside the run: store its first lanes.
    const QuickLanes<N> q = quick_lanes<N, MulAdd, Round, Binary32, Terms, Clamped>(t, theta);
    const auto used = static_cast<std::size_t>(count - i);
    std::memcpy(values + i, &q.value, used * sizeof(std::int32_t));
    std::memcpy(doubts + i, &q.doubt, used * sizeof(std::uint64_t));
    for (std::size_t j = 0; j < used; ++j) differences[j] |= q.doubt[j];
  }
  std::uint64_t any = 0;
  for (int j = 0; j < N; ++j) any |= differences[j];
  return any != 0;
}

// The formats' loops: integers with 7 to 10 terms, with a clamp or
// without, binary32 with 9.
template <int N, class MulAdd, class Round, int Terms>
[[gnu::always_inline]] inline bool integer_samples(const IdealQuickTone& tone, std::uint64_t first_phase,
                                                   std::int32_t count, std::int32_t* values, std::uint64_t* doubts) {
  return tone.clamped
             ? samples_in_lanes<N, MulAdd, Round, false, Terms, true>(tone, first_phase, count, values, doubts)
             : samples_in_lanes<N, MulAdd, Round, false, Terms, false>(tone, first_phase, count, values, doubts);
}

template <int N, class MulAdd, class Round>
[[gnu::always_inline]] inline bool samples_of_format(const IdealQuickTone& tone, std::uint64_t first_phase,
                                                     std::int32_t count, std::int32_t* values, std::uint64_t* doubts) {
  if (tone.binary32) return samples_in_lanes<N, MulAdd, Round, true, 9>(tone, first_phase, count, values, doubts);
  switch (tone.terms) {
    case 7: return integer_samples<N, MulAdd, Round, 7>(tone, first_phase, count, values, doubts);
    case 8: return integer_samples<N, MulAdd, Round, 8>(tone, first_phase, count, values, doubts);
    case 9: return integer_samples<N, MulAdd, Round, 9>(tone, first_phase, count, values, doubts);
    default: return integer_samples<N, MulAdd, Round, 10>(tone, first_phase, count, values, doubts);
  }
}

#if defined(__x86_64__)
using BaselineRound = RoundSse2;
#else
using BaselineRound = RoundPlain;
#endif

bool samples_baseline(const IdealQuickTone& tone, std::uint64_t first_phase, std::int32_t count, std::int32_t* values,
                      std::uint64_t* doubts) {
  return samples_of_format<BASELINE_LANES, PlainMulAdd, BaselineRound>(tone, first_phase, count, values, doubts);
}

#if defined(__x86_64__)
TONEGEN_TARGET_AVX2 TONEGEN_INLINE_ALL bool samples_avx2(const IdealQuickTone& tone, std::uint64_t first_phase,
                                                         std::int32_t count, std::int32_t* values,
                                                         std::uint64_t* doubts) {
  return samples_of_format<AVX2_LANES, FusedMulAddAvx2, RoundAvx2>(tone, first_phase, count, values, doubts);
}
TONEGEN_TARGET_AVX512 TONEGEN_INLINE_ALL bool samples_avx512(const IdealQuickTone& tone, std::uint64_t first_phase,
                                                             std::int32_t count, std::int32_t* values,
                                                             std::uint64_t* doubts) {
  return samples_of_format<AVX512_LANES, FusedMulAddAvx512, RoundAvx512>(tone, first_phase, count, values, doubts);
}
#endif

}  // namespace

bool ideal_quick_samples(VectorPath path, const IdealQuickTone& tone, std::uint64_t first_phase, std::int32_t count,
                         std::int32_t* values, std::uint64_t* doubts) {
  switch (path) {
#if defined(__x86_64__)
    case VectorPath::avx2: return samples_avx2(tone, first_phase, count, values, doubts);
    case VectorPath::avx512: return samples_avx512(tone, first_phase, count, values, doubts);
#endif
    default: return samples_baseline(tone, first_phase, count, values, doubts);
  }
}
