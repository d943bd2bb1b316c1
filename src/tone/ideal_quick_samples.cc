// SPDX-License-Identifier: MIT
#include "tone/ideal_quick_samples.h"

// This file passes GCC vector types between always_inline functions that
// end up inside the target-attributed function of each path (see
// numeric/lanes.h; CMakeLists.txt turns off the -Wpsabi warning for it).

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "numeric/lanes.h"
#include "numeric/sinpi_quick.h"

namespace {

// Adding 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer,
// ties to even (the ulp there is 1 and 1.5 * 2^52 is even).
constexpr double ROUND_TO_INTEGER = 0x1.8p52;

// |v| lane by lane: the sign bit cleared, exactly.
template <class Double, class Bits>
[[gnu::always_inline]] inline Double magnitude(Double v) {
  return std::bit_cast<Double>(std::bit_cast<Bits>(v) & ~sinpi_quick_detail::TOP_BIT);
}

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

// Lane l's bit set where lane l of a comparison is true (all ones): on the
// x86-64 paths one instruction; elsewhere lane by lane.
struct MaskPlain {
  template <class Compared>
  [[gnu::always_inline]] static unsigned lanes_of_64(Compared m) {
    return lanes(m);
  }
  template <class Compared>
  [[gnu::always_inline]] static unsigned lanes_of_32(Compared m) {
    return lanes(m);
  }
  template <class Compared>
  [[gnu::always_inline]] static unsigned lanes(Compared m) {
    unsigned bits = 0;
    for (int l = 0; l < static_cast<int>(sizeof m / sizeof m[0]); ++l) bits |= (m[l] != 0 ? 1u : 0u) << l;
    return bits;
  }
};
#if defined(__x86_64__) && !defined(__clang__)
struct MaskSse2 {
  template <class Compared>
  [[gnu::always_inline]] static unsigned lanes_of_64(Compared m) {
    return static_cast<unsigned>(_mm_movemask_pd(std::bit_cast<__m128d>(m)));
  }
  template <class Compared>
  [[gnu::always_inline]] static unsigned lanes_of_32(Compared m) {
    return MaskPlain::lanes(m);  // two lanes of 32 bits: half a register
  }
};
struct MaskAvx2 {
  template <class Compared>
  TONEGEN_TARGET_AVX2 static unsigned lanes_of_64(Compared m) {
    return static_cast<unsigned>(_mm256_movemask_pd(std::bit_cast<__m256d>(m)));
  }
  template <class Compared>
  TONEGEN_TARGET_AVX2 static unsigned lanes_of_32(Compared m) {
    return static_cast<unsigned>(_mm_movemask_ps(std::bit_cast<__m128>(m)));
  }
};
struct MaskAvx512 {
  template <class Compared>
  TONEGEN_TARGET_AVX512 static unsigned lanes_of_64(Compared m) {
    return static_cast<unsigned>(_mm512_movepi64_mask(std::bit_cast<__m512i>(m)));
  }
  template <class Compared>
  TONEGEN_TARGET_AVX512 static unsigned lanes_of_32(Compared m) {
    return static_cast<unsigned>(_mm256_movemask_ps(std::bit_cast<__m256>(m)));
  }
};
#else
using MaskSse2 = MaskPlain;
using MaskAvx2 = MaskPlain;
using MaskAvx512 = MaskPlain;
#endif

// ---- The fast test: the angle sum ----

// The tone's values in every lane, made once per run.
template <int N>
struct ToneLanes {
  typename Lanes<N>::Double minus_slack, slack, minus_bound, bound;
};

template <int N>
struct QuickLanes {
  typename Lanes<N>::Int32 value;  // the rounded sample of the interval's low end
  unsigned doubt;                  // bit l set where lane l's high end rounds otherwise
};

// The quick values v of a group's lanes to integers: the rounded samples of
// v -+ slack.
template <int N, class Round, class Mask, bool Clamped>
[[gnu::always_inline]] inline QuickLanes<N> integer_lanes(const ToneLanes<N>& tone, typename Lanes<N>::Double v) {
  using L = Lanes<N>;
  using Double = typename L::Double;
  using Int32 = typename L::Int32;
  // The ends, each rounded once (ideal_generator.cc counts it).
  Double low_end = v + tone.minus_slack;
  Double high_end = v + tone.slack;
  if constexpr (Clamped) {
    // Held within -+bound (exact: GCC's vector ?: is a min and a max).
    low_end = low_end < tone.minus_bound ? tone.minus_bound : low_end;
    high_end = high_end > tone.bound ? tone.bound : high_end;
  }
  // Rounding point of the test: each end to the nearest integer, ties to
  // even, as the sample itself is rounded. The low end is the sample where
  // the two agree; they are compared as the sums with ROUND_TO_INTEGER,
  // which are equal exactly when the integers are (a conversion of the high
  // end would cost more).
  const Double low_sum = low_end + ROUND_TO_INTEGER;
  const Double high_sum = high_end + ROUND_TO_INTEGER;
  return {Round::template apply<Double, Int32>(low_end), Mask::lanes_of_64(low_sum != high_sum)};
}

// The same to binary32 bit patterns, for an interval v -+ slack.
template <int N, class Mask>
[[gnu::always_inline]] inline QuickLanes<N> binary32_lanes(typename Lanes<N>::Double v,
                                                           typename Lanes<N>::Double slack) {
  using L = Lanes<N>;
  using Float = typename L::Float;
  using Int32 = typename L::Int32;
  // Rounding point of the test: each end to the nearest binary32, ties to
  // even (the conversion rounds by the current mode, which the program
  // never changes from that), as the sample itself is rounded. Compared as
  // bit patterns: -0 and +0 are different samples.
  const Int32 low = std::bit_cast<Int32>(__builtin_convertvector(v - slack, Float));
  const Int32 high = std::bit_cast<Int32>(__builtin_convertvector(v + slack, Float));
  return {low, Mask::lanes_of_32(low != high)};
}

// The groups' first phases a_g, from the run's 128-bit phase: Theta_g =
// first_phase + g group_step, exact but for the step's truncation, split
// for the polynomial (numeric/sinpi_quick.h).
struct GroupPhases {
  std::uint64_t phases[IDEAL_QUICK_GROUPS];
  double corrections[IDEAL_QUICK_GROUPS];
};
inline void group_phases(const IdealQuickTone& tone, UInt128 first_phase, std::int32_t groups, GroupPhases& out) {
  UInt128 theta = first_phase + PHASE_ROUNDING;
  for (std::int32_t g = 0; g < groups; ++g, theta = theta + tone.group_step) {
    const SplitPhase split = split_rounded_phase(theta);
    out.phases[g] = split.theta;
    out.corrections[g] = split.correction;
  }
  for (std::int32_t g = groups; g < IDEAL_QUICK_GROUPS; ++g) {
    out.phases[g] = 0;
    out.corrections[g] = 0;
  }
}

// What the samples of a group share: A~ sin(pi a_g) and A~ cos(pi a_g),
// the cosine the sine a quarter turn on, and for binary32 the slack of
// their interval.
struct GroupValues {
  double sines[IDEAL_QUICK_GROUPS];
  double cosines[IDEAL_QUICK_GROUPS];
  double slacks[IDEAL_QUICK_GROUPS];
};
template <int N, class MulAdd, bool Binary32>
[[gnu::always_inline]] inline void group_values(const IdealQuickTone& tone,
                                                const typename Lanes<N>::Double (&k)[IDEAL_QUICK_TERMS],
                                                const GroupPhases& phases, std::int32_t groups, GroupValues& out) {
  using L = Lanes<N>;
  using Double = typename L::Double;
  using Bits = typename L::Bits;
  static_assert(IDEAL_QUICK_GROUPS % N == 0);
  for (std::int32_t g = 0; g < groups; g += N) {
    Bits a;
    Double correction;
    std::memcpy(&a, phases.phases + g, sizeof a);
    std::memcpy(&correction, phases.corrections + g, sizeof correction);
    const SineCosine<Double> values = sincospi_lanes<Double, Bits, MulAdd, IDEAL_QUICK_TERMS>(a, correction, k);
    const Double sine = values.sine;
    const Double cosine = values.cosine;
    std::memcpy(out.sines + g, &sine, sizeof sine);
    std::memcpy(out.cosines + g, &cosine, sizeof cosine);
    if constexpr (Binary32) {
      // Rounding points: relative_slack |sine| + (cosine_slack |cosine| +
      // direct_slack), each multiply-add once (fused) or twice.
      const Double slack =
          MulAdd::apply(magnitude<Double, Bits>(sine), every_lane<Double>(tone.relative_slack),
                        MulAdd::apply(magnitude<Double, Bits>(cosine), every_lane<Double>(tone.cosine_slack),
                                      every_lane<Double>(tone.direct_slack)));
      std::memcpy(out.slacks + g, &slack, sizeof slack);
    }
  }
}

// The second binary32 test, for the samples of a run the angle sum left in
// doubt: the polynomial of each sample's own fixed-point phase, theta_g +
// beta_j (modulo 2^64, exact), moved on by the rest of the two 128-bit
// phases, k = k_g + k_j, times the sign of the cosine there (to first
// order; the cosine is within a share of the sample of +-1 wherever the
// sample is small). Its error is relative to the sample near the zeros,
// where the sum's products cancel, and there the polynomial's first terms
// are enough (SINPI_NEAR_ZERO_TERMS, numeric/sinpi_quick.h); a sample whose
// reduced argument lies beyond their reach stays in doubt.
//
// The samples in doubt (at least one: the caller asks only then) are listed
// with their phases first, then taken N at a time, so that the run costs a
// vector for every N of them however they are spread, and the vectors,
// independent of each other, overlap. Each listed sample takes the test's
// value in `values`; those it leaves in doubt get their bits in `doubts`
// back, for the caller to settle.
struct DoubtfulSamples {
  // IDEAL_QUICK_RUN at most, and room for the last vector's spare lanes,
  // which repeat its last sample.
  static constexpr std::int32_t SIZE = IDEAL_QUICK_RUN + AVX512_LANES;
  std::int32_t index[SIZE];  // in the run
  std::uint64_t theta[SIZE];
  double correction[SIZE];
};

template <int N, class MulAdd, class Mask>
[[gnu::always_inline]] inline std::uint64_t binary32_second_test(
    const IdealQuickTone& tone, const typename Lanes<N>::Double (&k)[SINPI_NEAR_ZERO_TERMS], const GroupPhases& phases,
    std::int32_t groups, std::int32_t* values, std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]) {
  using L = Lanes<N>;
  using Double = typename L::Double;
  using Bits = typename L::Bits;
  static_assert(N <= AVX512_LANES);
  DoubtfulSamples list;
  std::int32_t count = 0;
  for (std::int32_t g = 0; g < groups; ++g) {
    for (std::uint64_t word = doubts[g]; word != 0; word &= word - 1, ++count) {
      const int j = std::countr_zero(word);
      list.index[count] = g * IDEAL_QUICK_GROUP + j;
      list.theta[count] = phases.phases[g] + tone.step_phases[j];
      // Rounding point: the sum of the corrections.
      list.correction[count] = phases.corrections[g] + tone.step_corrections[j];
    }
    doubts[g] = 0;  // set again below for those still in doubt
  }
  for (std::int32_t i = count; i < count + N; ++i) {
    list.index[i] = list.index[count - 1];
    list.theta[i] = list.theta[count - 1];
    list.correction[i] = list.correction[count - 1];
  }
  std::uint64_t any = 0;
  for (std::int32_t m = 0; m < count; m += N) {
    Bits theta;
    Double sum_of_corrections;
    std::memcpy(&theta, list.theta + m, sizeof theta);
    std::memcpy(&sum_of_corrections, list.correction + m, sizeof sum_of_corrections);
    const SinpiParts<Double> p = sinpi_parts_lanes<Double, Bits, MulAdd, SINPI_NEAR_ZERO_TERMS>(theta, k);
    // The cosine's sign is that of the half turn, the top bit of theta +
    // 2^62 (numeric/sinpi_quick.h).
    const Bits odd = (theta + sinpi_quick_detail::QUARTER) & sinpi_quick_detail::TOP_BIT;
    // Rounding points: the product r h, and the sum with A~ k, once (fused)
    // or twice.
    const Double correction = std::bit_cast<Double>(std::bit_cast<Bits>(sum_of_corrections) ^ odd);
    const Double w = MulAdd::apply(correction, every_lane<Double>(tone.amplitude), p.r * p.h);
    // Rounding points: the slack, once (fused) or twice; the ends, as the
    // first test's.
    const Double slack = MulAdd::apply(magnitude<Double, Bits>(w), every_lane<Double>(tone.second_relative_slack),
                                       every_lane<Double>(tone.second_direct_slack));
    const QuickLanes<N> q = binary32_lanes<N, Mask>(w, slack);
    // In doubt: where the ends round apart, and beyond the short
    // polynomial's reach.
    const unsigned doubt =
        q.doubt | Mask::lanes_of_64(magnitude<Double, Bits>(p.r) > every_lane<Double>(SINPI_NEAR_ZERO_REACH));
    for (int l = 0; l < N; ++l) values[list.index[m + l]] = q.value[l];
    if (doubt != 0) [[unlikely]] {
      for (unsigned d = doubt; d != 0; d &= d - 1) {
        const std::int32_t i = list.index[m + std::countr_zero(d)];
        doubts[i / IDEAL_QUICK_GROUP] |= std::uint64_t{1} << (i % IDEAL_QUICK_GROUP);
      }
      any = 1;
    }
  }
  return any;
}

template <int N, class MulAdd, class Round, class Mask, bool Binary32, bool Clamped>
[[gnu::always_inline]] inline bool samples_in_lanes(const IdealQuickTone& tone, UInt128 first_phase, std::int32_t count,
                                                    std::int32_t* values, std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]) {
  using L = Lanes<N>;
  using Double = typename L::Double;
  static_assert(IDEAL_QUICK_GROUP % N == 0 && N <= 8);
  const ToneLanes<N> t{every_lane<Double>(-tone.slack), every_lane<Double>(tone.slack), every_lane<Double>(-tone.bound),
                       every_lane<Double>(tone.bound)};
  const std::int32_t groups = (count + IDEAL_QUICK_GROUP - 1) / IDEAL_QUICK_GROUP;
  GroupPhases phases;
  group_phases(tone, first_phase, groups, phases);
  Double k[IDEAL_QUICK_TERMS];  // the polynomial's coefficients in every lane
  for (int i = 0; i < IDEAL_QUICK_TERMS; ++i) k[i] = every_lane<Double>(tone.coefficients[i]);
  Double near_zero_k[SINPI_NEAR_ZERO_TERMS];  // the first of them, for the second test
  static_assert(SINPI_NEAR_ZERO_TERMS <= IDEAL_QUICK_TERMS);
  for (int i = 0; i < SINPI_NEAR_ZERO_TERMS; ++i) near_zero_k[i] = k[i];
  GroupValues group;
  group_values<N, MulAdd, Binary32>(tone, k, phases, groups, group);
  // Sample j of the group from the angle sum. Rounding points: the product,
  // then the multiply-add (once fused, twice apart).
  const auto lanes = [&](Double sine, Double cosine, Double group_slack, std::int32_t j) {
    Double step_sine, step_cosine;
    std::memcpy(&step_sine, tone.step_sines + j, sizeof step_sine);
    std::memcpy(&step_cosine, tone.step_cosines + j, sizeof step_cosine);
    const Double v = MulAdd::apply(cosine, step_sine, sine * step_cosine);
    if constexpr (Binary32) {
      return binary32_lanes<N, Mask>(v, group_slack);
    } else {
      return integer_lanes<N, Round, Mask, Clamped>(t, v);
    }
  };
  std::uint64_t any = 0;
  for (std::int32_t g = 0; g < IDEAL_QUICK_GROUPS; ++g) {
    std::uint64_t word = 0;
    if (g < groups) {
      const Double sine = every_lane<Double>(group.sines[g]);
      const Double cosine = every_lane<Double>(group.cosines[g]);
      const Double group_slack = every_lane<Double>(Binary32 ? group.slacks[g] : 0.0);
      std::int32_t* const out = values + g * IDEAL_QUICK_GROUP;
      const std::int32_t size = std::min(IDEAL_QUICK_GROUP, count - g * IDEAL_QUICK_GROUP);
      std::int32_t j = 0;
#pragma GCC unroll 16
      for (; j + N <= size; j += N) {
        const QuickLanes<N> q = lanes(sine, cosine, group_slack, j);
        std::memcpy(out + j, &q.value, sizeof q.value);
        word |= std::uint64_t{q.doubt} << j;
      }
      if (j < size) {
        // The last vector is only partly inside the run (its table entries
        // are not: N divides the group): store its first lanes.
        const QuickLanes<N> q = lanes(sine, cosine, group_slack, j);
        const auto used = static_cast<unsigned>(size - j);
        std::memcpy(out + j, &q.value, used * sizeof(std::int32_t));
        word |= std::uint64_t{q.doubt & ((1u << used) - 1)} << j;
      }
    }
    doubts[g] = word;
    any |= word;
  }
  if constexpr (Binary32) {
    if (any != 0) any = binary32_second_test<N, MulAdd, Mask>(tone, near_zero_k, phases, groups, values, doubts);
  }
  return any != 0;
}

// The formats' loops: integers with a clamp or without, and binary32.
template <int N, class MulAdd, class Round, class Mask>
[[gnu::always_inline]] inline bool samples_of_format(const IdealQuickTone& tone, UInt128 first_phase,
                                                     std::int32_t count, std::int32_t* values,
                                                     std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]) {
  if (tone.binary32)
    return samples_in_lanes<N, MulAdd, Round, Mask, true, false>(tone, first_phase, count, values, doubts);
  return tone.clamped
             ? samples_in_lanes<N, MulAdd, Round, Mask, false, true>(tone, first_phase, count, values, doubts)
             : samples_in_lanes<N, MulAdd, Round, Mask, false, false>(tone, first_phase, count, values, doubts);
}

#if defined(__x86_64__)
using BaselineRound = RoundSse2;
using BaselineMask = MaskSse2;
#else
using BaselineRound = RoundPlain;
using BaselineMask = MaskPlain;
#endif

bool samples_baseline(const IdealQuickTone& tone, UInt128 first_phase, std::int32_t count, std::int32_t* values,
                      std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]) {
  return samples_of_format<BASELINE_LANES, PlainMulAdd, BaselineRound, BaselineMask>(tone, first_phase, count, values,
                                                                                     doubts);
}

#if defined(__x86_64__)
TONEGEN_TARGET_AVX2 TONEGEN_INLINE_ALL bool samples_avx2(const IdealQuickTone& tone, UInt128 first_phase,
                                                         std::int32_t count, std::int32_t* values,
                                                         std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]) {
  return samples_of_format<AVX2_LANES, FusedMulAddAvx2, RoundAvx2, MaskAvx2>(tone, first_phase, count, values, doubts);
}
TONEGEN_TARGET_AVX512 TONEGEN_INLINE_ALL bool samples_avx512(const IdealQuickTone& tone, UInt128 first_phase,
                                                             std::int32_t count, std::int32_t* values,
                                                             std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]) {
  return samples_of_format<AVX512_LANES, FusedMulAddAvx512, RoundAvx512, MaskAvx512>(tone, first_phase, count, values,
                                                                                     doubts);
}
#endif

}  // namespace

bool ideal_quick_samples(VectorPath path, const IdealQuickTone& tone, UInt128 first_phase, std::int32_t count,
                         std::int32_t* values, std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]) {
  switch (path) {
#if defined(__x86_64__)
    case VectorPath::avx2: return samples_avx2(tone, first_phase, count, values, doubts);
    case VectorPath::avx512: return samples_avx512(tone, first_phase, count, values, doubts);
#endif
    default: return samples_baseline(tone, first_phase, count, values, doubts);
  }
}
