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
[[gnu::always_inline]] inline void group_values(const IdealQuickTone& tone, const GroupPhases& phases,
                                                std::int32_t groups, GroupValues& out) {
  using L = Lanes<N>;
  using Double = typename L::Double;
  using Bits = typename L::Bits;
  static_assert(IDEAL_QUICK_GROUPS % N == 0);
  Double k[IDEAL_QUICK_TERMS];
  for (int i = 0; i < IDEAL_QUICK_TERMS; ++i) k[i] = every_lane<Double>(tone.coefficients[i]);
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
      constexpr std::uint64_t MAGNITUDE = ~sinpi_quick_detail::TOP_BIT;
      const Double sine_size = std::bit_cast<Double>(std::bit_cast<Bits>(sine) & MAGNITUDE);
      const Double cosine_size = std::bit_cast<Double>(std::bit_cast<Bits>(cosine) & MAGNITUDE);
      const Double slack = MulAdd::apply(
          sine_size, every_lane<Double>(tone.relative_slack),
          MulAdd::apply(cosine_size, every_lane<Double>(tone.cosine_slack), every_lane<Double>(tone.direct_slack)));
      std::memcpy(out.slacks + g, &slack, sizeof slack);
    }
  }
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
  GroupValues group;
  group_values<N, MulAdd, Binary32>(tone, phases, groups, group);
  // Sample j of the group from the angle sum. Rounding points: the product,
  // then the multiply-add (once fused, twice apart).
  const auto lanes = [&tone, &t](Double sine, Double cosine, Double group_slack, std::int32_t j) {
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

// ---- The second test, binary32 only ----

// The second test of binary32 samples: for lanes of |r|, r = x - j the
// reduced argument, and the sign bit of each sample, the value w = |r| h
// from the polynomial, and the roundings of w -+ (relative_slack w +
// direct_slack) with the sign set (rounding to nearest is symmetric).
template <int N, class MulAdd, class Mask>
[[gnu::always_inline]] inline QuickLanes<N> second_test_lanes(const IdealQuickTone& tone,
                                                              const typename Lanes<N>::Double (&k)[IDEAL_QUICK_TERMS],
                                                              typename Lanes<N>::Double r,
                                                              typename Lanes<N>::Int32 sign) {
  using L = Lanes<N>;
  using Double = typename L::Double;
  using Float = typename L::Float;
  using Int32 = typename L::Int32;
  const Double w = r * sinpi_over_argument_lanes<Double, MulAdd, IDEAL_QUICK_TERMS>(r, k);
  const Double slack =
      MulAdd::apply(w, every_lane<Double>(tone.second_relative_slack), every_lane<Double>(tone.second_direct_slack));
  const Int32 low = std::bit_cast<Int32>(__builtin_convertvector(w - slack, Float));
  const Int32 high = std::bit_cast<Int32>(__builtin_convertvector(w + slack, Float));
  return {low | sign, Mask::lanes_of_32(low != high)};
}

// The binary32 samples of a run left in doubt by the angle sum, through the
// second test: each one's 128-bit phase Theta = first_phase + i step (x =
// Theta 2^-127 modulo 2), reduced on the integers to x - j = w 2^-127, |w|
// <= 2^126, and |w| made a double from its two words, which keeps it
// within two roundings of itself however near x lies to the zero j. Those
// the test decides take its value and lose their doubt bit.
template <int N, class MulAdd, class Mask>
[[gnu::always_inline]] inline bool binary32_second_test(const IdealQuickTone& tone, UInt128 first_phase,
                                                        std::int32_t* values,
                                                        std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]) {
  using L = Lanes<N>;
  using Double = typename L::Double;
  using Int32 = typename L::Int32;
  constexpr std::uint64_t HALF = std::uint64_t{1} << 62;  // 2^126 in the high word: x = 1/2
  constexpr std::uint64_t LOW_63 = ~std::uint64_t{0} >> 1;
  const std::uint64_t first_high = high_word(first_phase), first_low = low_word(first_phase);
  const std::uint64_t step_high = tone.wide_step_high, step_low = tone.wide_step_low;
  // The list of samples in doubt, with |r| and the sign bit of each. In
  // words, without branches: the compiler keeps a pair of words in
  // registers better than a 128-bit integer.
  std::uint32_t index[IDEAL_QUICK_RUN];  // unsigned: no sign to carry into the products and shifts
  double reduced[IDEAL_QUICK_RUN + N];
  std::int32_t signs[IDEAL_QUICK_RUN + N];
  std::int32_t count = 0;
  for (std::int32_t g = 0; g < IDEAL_QUICK_GROUPS; ++g) {
    for (std::uint64_t bits = doubts[g]; bits != 0; bits &= bits - 1) {
      const std::uint32_t i = static_cast<std::uint32_t>(g * IDEAL_QUICK_GROUP + std::countr_zero(bits));
      const std::uint64_t n = i;
      // Theta = first_phase + i step, modulo 2^128, exact.
      const UInt128 product = multiply_64x64(n, step_low);
      const std::uint64_t low = first_low + low_word(product);
      const std::uint64_t carry = low < first_low ? 1 : 0;
      const std::uint64_t high = first_high + high_word(product) + n * step_high + carry;
      // u = Theta + 2^126: j is its top bit, v = u mod 2^127 = (x + 1/2 -
      // j) 2^127, and w = v - 2^126 = (x - j) 2^127, as a signed pair.
      const std::uint64_t u_high = high + HALF;
      const std::uint64_t odd = u_high >> 63;
      const auto w_high = static_cast<std::int64_t>((u_high & LOW_63) - HALF);
      // |w|: two's complement negation of the pair where w < 0 (s all ones).
      const auto s = static_cast<std::uint64_t>(w_high >> 63);
      const std::uint64_t m_low = (low ^ s) - s;
      const std::uint64_t m_high = (static_cast<std::uint64_t>(w_high) ^ s) + (s & (low == 0 ? 1 : 0));
      // Rounding points: the low word less its last bit (a signed
      // conversion, one instruction where an unsigned one is several), and
      // the sum; the high word, below 2^63, and the powers of two are exact.
      index[count] = i;
      reduced[count] = (static_cast<double>(static_cast<std::int64_t>(m_high)) * 0x1p64 +
                        static_cast<double>(static_cast<std::int64_t>(m_low >> 1)) * 2) *
                       0x1p-127;
      signs[count] = static_cast<std::int32_t>(static_cast<std::uint32_t>((odd ^ (s & 1)) << 31));
      ++count;
    }
  }
  // The lanes past the list: a harmless argument.
  for (int l = 0; l < N; ++l) {
    reduced[count + l] = 0.25;
    signs[count + l] = 0;
  }
  Double k[IDEAL_QUICK_TERMS];
  for (int i = 0; i < IDEAL_QUICK_TERMS; ++i) k[i] = every_lane<Double>(tone.coefficients[i]);
  // The decided samples' bits gathered in a register a word at a time, as
  // the list is in order (each store to the word in memory would wait for
  // the last).
  std::uint32_t word = 0;
  std::uint64_t cleared = 0;
  for (std::int32_t m = 0; m < count; m += N) {
    Double r;
    Int32 sign;
    std::memcpy(&r, reduced + m, sizeof r);
    std::memcpy(&sign, signs + m, sizeof sign);
    const QuickLanes<N> q = second_test_lanes<N, MulAdd, Mask>(tone, k, r, sign);
    // Without branches on the outcome: whether the test decides a sample is
    // as random as the sample's distance from a rounding point.
    const std::int32_t lanes = std::min(N, count - m);
    for (std::int32_t l = 0; l < lanes; ++l) {
      const std::uint32_t i = index[m + l];
      const std::uint64_t decided = ~q.doubt >> l & 1;
      values[i] = decided != 0 ? q.value[l] : values[i];
      if (i / IDEAL_QUICK_GROUP != word) {
        doubts[word] &= ~cleared;
        word = i / IDEAL_QUICK_GROUP;
        cleared = 0;
      }
      cleared |= decided << (i % IDEAL_QUICK_GROUP);
    }
  }
  doubts[word] &= ~cleared;
  std::uint64_t any = 0;
  for (const std::uint64_t bits : doubts) any |= bits;
  return any != 0;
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

bool second_test_baseline(const IdealQuickTone& tone, UInt128 first_phase, std::int32_t* values,
                          std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]) {
  return binary32_second_test<BASELINE_LANES, PlainMulAdd, BaselineMask>(tone, first_phase, values, doubts);
}

#if defined(__x86_64__)
TONEGEN_TARGET_AVX2 TONEGEN_INLINE_ALL bool second_test_avx2(const IdealQuickTone& tone, UInt128 first_phase,
                                                             std::int32_t* values,
                                                             std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]) {
  return binary32_second_test<AVX2_LANES, FusedMulAddAvx2, MaskAvx2>(tone, first_phase, values, doubts);
}
TONEGEN_TARGET_AVX512 TONEGEN_INLINE_ALL bool second_test_avx512(const IdealQuickTone& tone, UInt128 first_phase,
                                                                 std::int32_t* values,
                                                                 std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]) {
  return binary32_second_test<AVX512_LANES, FusedMulAddAvx512, MaskAvx512>(tone, first_phase, values, doubts);
}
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

bool ideal_binary32_second_test(VectorPath path, const IdealQuickTone& tone, UInt128 first_phase, std::int32_t* values,
                                std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]) {
  switch (path) {
#if defined(__x86_64__)
    case VectorPath::avx2: return second_test_avx2(tone, first_phase, values, doubts);
    case VectorPath::avx512: return second_test_avx512(tone, first_phase, values, doubts);
#endif
    default: return second_test_baseline(tone, first_phase, values, doubts);
  }
}
