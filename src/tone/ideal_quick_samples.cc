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

// The tone's values in every lane, made once per run.
template <int N, int Terms>
struct ToneLanes {
  typename Lanes<N>::Double coefficients[Terms];
  typename Lanes<N>::Double minus_slack, slack, relative_slack;
};

template <int N>
struct QuickLanes {
  typename Lanes<N>::Int32 value;  // the rounded sample of the interval's low end
  typename Lanes<N>::Bits doubt;   // zero where the high end's rounding is the same
};

// The samples whose fixed-point phases are the lanes of theta, to integers.
template <int N, class MulAdd, int Terms>
[[gnu::always_inline]] inline QuickLanes<N> integer_lanes(const ToneLanes<N, Terms>& tone,
                                                          typename Lanes<N>::Bits theta) {
  using L = Lanes<N>;
  using Double = typename L::Double;
  using Bits = typename L::Bits;
  using Int32 = typename L::Int32;
  const SinpiParts<Double> p = sinpi_parts_lanes<Double, Bits, MulAdd, Terms>(theta, tone.coefficients);
  // The ends r h -+ slack, each rounded once (fused) or twice; the slack
  // covers both (ideal_generator.cc).
  const Double low_end = MulAdd::apply(p.r, p.h, tone.minus_slack);
  const Double high_end = MulAdd::apply(p.r, p.h, tone.slack);
  // Rounding point of the test: each end to the nearest integer, ties to
  // even, as the sample itself is rounded (adding ROUND_TO_INTEGER rounds,
  // taking it away again is exact). The two are compared as doubles, and
  // only the low end is converted, exactly (an integer below 2^31 in
  // magnitude): a conversion costs more than the comparison.
  const Double low = (low_end + ROUND_TO_INTEGER) - ROUND_TO_INTEGER;
  const Double high = (high_end + ROUND_TO_INTEGER) - ROUND_TO_INTEGER;
  return {__builtin_convertvector(low, Int32), std::bit_cast<Bits>(low) ^ std::bit_cast<Bits>(high)};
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

template <int N, class MulAdd, bool Binary32, int Terms>
[[gnu::always_inline]] inline QuickLanes<N> quick_lanes(const ToneLanes<N, Terms>& tone,
                                                        typename Lanes<N>::Bits theta) {
  if constexpr (Binary32) {
    return binary32_lanes<N, MulAdd, Terms>(tone, theta);
  } else {
    return integer_lanes<N, MulAdd, Terms>(tone, theta);
  }
}

template <int N, class MulAdd, bool Binary32, int Terms>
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
    const QuickLanes<N> q = quick_lanes<N, MulAdd, Binary32, Terms>(t, theta);
    const QuickLanes<N> q2 = quick_lanes<N, MulAdd, Binary32, Terms>(t, theta + vector_step);
    std::memcpy(values + i, &q.value, sizeof q.value);
    std::memcpy(doubts + i, &q.doubt, sizeof q.doubt);
    std::memcpy(values + i + N, &q2.value, sizeof q.value);
    std::memcpy(doubts + i + N, &q2.doubt, sizeof q.doubt);
    differences |= q.doubt | q2.doubt;
  }
  for (; i + N <= count; i += N, theta += vector_step) {
    const QuickLanes<N> q = quick_lanes<N, MulAdd, Binary32, Terms>(t, theta);
    std::memcpy(values + i, &q.value, sizeof q.value);
    std::memcpy(doubts + i, &q.doubt, sizeof q.doubt);
    differences |= q.doubt;
  }
  if (i < count) {
    // The last vector is only partly inside the run: store its first lanes.
    const QuickLanes<N> q = quick_lanes<N, MulAdd, Binary32, Terms>(t, theta);
    const auto used = static_cast<std::size_t>(count - i);
    std::memcpy(values + i, &q.value, used * sizeof(std::int32_t));
    std::memcpy(doubts + i, &q.doubt, used * sizeof(std::uint64_t));
    for (std::size_t j = 0; j < used; ++j) differences[j] |= q.doubt[j];
  }
  std::uint64_t any = 0;
  for (int j = 0; j < N; ++j) any |= differences[j];
  return any != 0;
}

// The formats' loops: integers with 7 to 10 terms, binary32 with 9.
template <int N, class MulAdd>
[[gnu::always_inline]] inline bool samples_of_format(const IdealQuickTone& tone, std::uint64_t first_phase,
                                                     std::int32_t count, std::int32_t* values, std::uint64_t* doubts) {
  if (tone.binary32) return samples_in_lanes<N, MulAdd, true, 9>(tone, first_phase, count, values, doubts);
  switch (tone.terms) {
    case 7: return samples_in_lanes<N, MulAdd, false, 7>(tone, first_phase, count, values, doubts);
    case 8: return samples_in_lanes<N, MulAdd, false, 8>(tone, first_phase, count, values, doubts);
    case 9: return samples_in_lanes<N, MulAdd, false, 9>(tone, first_phase, count, values, doubts);
    default: return samples_in_lanes<N, MulAdd, false, 10>(tone, first_phase, count, values, doubts);
  }
}

bool samples_baseline(const IdealQuickTone& tone, std::uint64_t first_phase, std::int32_t count,
                      std::int32_t* values, std::uint64_t* doubts) {
  return samples_of_format<BASELINE_LANES, PlainMulAdd>(tone, first_phase, count, values, doubts);
}

#if defined(__x86_64__)
TONEGEN_TARGET_AVX2 TONEGEN_INLINE_ALL bool samples_avx2(const IdealQuickTone& tone, std::uint64_t first_phase,
                                                         std::int32_t count, std::int32_t* values, std::uint64_t* doubts) {
  return samples_of_format<AVX2_LANES, FusedMulAddAvx2>(tone, first_phase, count, values, doubts);
}
TONEGEN_TARGET_AVX512 TONEGEN_INLINE_ALL bool samples_avx512(const IdealQuickTone& tone, std::uint64_t first_phase,
                                                             std::int32_t count, std::int32_t* values,
                                                             std::uint64_t* doubts) {
  return samples_of_format<AVX512_LANES, FusedMulAddAvx512>(tone, first_phase, count, values, doubts);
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
