// SPDX-License-Identifier: MIT
#include "tone/ideal_generator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

#include "numeric/level.h"
#include "numeric/sinpi_accurate.h"
#include "numeric/sinpi_quick.h"
#include "numeric/uint128.h"
#include "tone/sample_format.h"

// How a sample is decided
// -----------------------
// A tone whose turn numerator comes round within a few thousand samples is
// computed for one period and copied (IdealGenerator::period_samples_);
// otherwise, and for that period:
//
// 1. The fast test (ideal_quick_samples.cc), vectorized: the quick
//    A sin(pi x~) by the angle sum of each group's own phase and a table of
//    the tone's exact steps, and the rounded samples of both ends of an
//    interval that holds the exact y = A sin(pi x). Rounding to the nearest
//    integer or binary32 never reverses an order, so where both ends round
//    alike, so does y. The interval's half width is derived below: a share
//    of A for the integer formats, and for binary32 a share of the size of
//    the sum's two products, so that it shrinks with the sample near the
//    zeros of the tone.
// 2. The sixths of a half turn, x = j/6, come at steps the turn numerator
//    gives (TurnPhase::sixths_progression); their twelve samples are made
//    once for the tone, and every sixth takes its sample where the fast test
//    left it in doubt or clamped it (below). Where sin(pi x) is 0, +-1/2 or
//    +-1 (the only rational values: Niven's theorem) they are exact, from A
//    itself; ties can only fall there, and the fast test always leaves a
//    tie in doubt, as its interval holds the midpoint.
// 3. binary32 samples still in doubt go through a second test, the
//    polynomial of each one's own phase, whose error is relative to the
//    sample: near a zero in a group whose values are large and cancel. It
//    runs within the fast test, on the run's samples in doubt gathered into
//    full vectors, and takes the polynomial's first four terms, enough
//    within 2^-6 of a zero of the tone; a sample farther out stays in doubt.
// 4. A sample still in doubt is settled by the wide evaluation: sin(pi n/D)
//    on 128-bit fractions (numeric/sinpi_accurate.h), times A (exact for a
//    rational A, the level at the same width otherwise), rounded where its
//    error bound leaves no doubt; else again at 256 bits, else at 512. A
//    sample never lies exactly on a rounding point outside step 2
//    (A sin(pi x) is irrational there, see below), so a wide enough
//    evaluation always decides; 512 bits that still cannot are counted as
//    undecided and give the rounding of their own value, correct unless y
//    lies within 2^-503 of a midpoint.
//
// Why no tie falls outside the sixths: a rounding midpoint is a dyadic
// rational. For a rational A that needs sin(pi x) rational: Niven. For A =
// F 10^(-p/q) with q >= 3 (p/q in lowest terms) sin(pi x) would have to be
// a rational times 10^(p/q), whose field Q(10^(1/q)) is not normal, while
// sin(pi x) lies in an abelian (cyclotomic) field, all of whose subfields
// are; for q = 2, sin^2(pi x) would be 10 times a rational square, and
// cos(2 pi x) = 1 - 2 sin^2 rational, so again Niven: 1/4, 1/2, 3/4 or 1 for
// sin^2, none ten times a square.

namespace {

constexpr std::uint64_t MICRO = 1'000'000;
constexpr std::uint64_t PERCENT_DENOMINATOR = 100 * MICRO;  // a = level_micro / 10^8

// The fast test's interval
// ------------------------
// Write U = 2^-53, A~ for A as a double and E = SINPI_RELATIVE_ERROR<10>.
// Sample j of group g has x = a + b exactly (modulo 2), a = a_g the group's
// first phase and b = b_j its j steps, both exact rationals; s, c, S, C are
// the exact sin(pi a), cos(pi a), sin(pi b) and cos(pi b), and Sa, Ca, S~,
// C~ the doubles the sum takes for A~ s, A~ c, S and C.
constexpr double U = 0x1p-53;
constexpr double PI_BOUND = 3.1415927;
// A~ is within AMPLITUDE_ERROR A~ of A: for a percent the product F level
// (below 2^58) rounded and its quotient by 10^8 rounded; for dB the level
// truncated to 53 bits (DECIBEL_AMPLITUDE_DOUBLE_ERROR) and its product with
// F rounded; for 10^-m one quotient rounded.
constexpr double AMPLITUDE_ERROR = 0x1.9p-52;
static_assert(2 * U * (1 + 2 * U) <= AMPLITUDE_ERROR);
static_assert(DECIBEL_AMPLITUDE_DOUBLE_ERROR + U * (1 + DECIBEL_AMPLITUDE_DOUBLE_ERROR) * 1.001 <= AMPLITUDE_ERROR);

// The four values, each the sine and cosine of a 128-bit phase
// (sincospi_lanes in numeric/sinpi_quick.h): for the group, the run's phase
// plus g steps of 64 samples with the amplitude A~; for the table, j steps
// with amplitude 1. Either phase Theta is short of its exact value (a or b
// times 2^127) by less than 2 + 64 g, or j, < IDEAL_QUICK_RUN units of
// 2^-127 (wide_fixed_point_phase, wide_fixed_point_step). Its high word
// rounded is the polynomial's phase theta, phi = theta 2^-63, and a (or b)
// = phi + delta with delta = d 2^-127 + epsilon, d the signed rest of Theta
// and 0 <= epsilon < IDEAL_QUICK_RUN 2^-127: |delta| <= PHASE_ERROR = P.
constexpr double PHASE_ERROR = 0x1p-64 * (1 + 0x1p-40);
static_assert(IDEAL_QUICK_RUN * 0x1p-127 <= 0x1p-104);
// Where the reduced argument r~ is within rho r of the exact one, sin(pi r~)
// is within pi/2 RHO of sin(pi r) relative to it (|d sin(pi r)| <= pi |dr|
// and sin(pi r) >= 2r), and the polynomial of r~ within E of A~ sin(pi r~)
// relative to that: E' = E (1 + pi/2 rho) + pi/2 rho in all; and each
// fl(r h), the product rounded once, within E' + U (1 + E') of A~
// sin(pi phi) relative to it.
constexpr double rounded_product_error(double e) {
  const double rho = SINPI_REDUCTION_ERROR;
  const double reduced = (e * (1 + PI_BOUND / 2 * rho) + PI_BOUND / 2 * rho) * (1 + 0x1p-40);
  return (reduced + U * (1 + reduced)) * (1 + 0x1p-40);
}
// So each fl(r h) of the fast test is within G = POLYNOMIAL_ERROR of A~
// sin(pi phi) (or of the cosine) relative to it, and one of the second
// test's (its shorter polynomial, near the zeros) within G0 =
// NEAR_ZERO_ERROR.
constexpr double POLYNOMIAL_ERROR = rounded_product_error(SINPI_RELATIVE_ERROR<IDEAL_QUICK_TERMS>);
static_assert(POLYNOMIAL_ERROR < 0x1.b3p-50);  // 2^-49.2
constexpr double NEAR_ZERO_ERROR = rounded_product_error(SINPI_NEAR_ZERO_ERROR);
static_assert(NEAR_ZERO_ERROR < 0x1.a5p-51);  // 2^-50.3
// The cosine is left at phi: |Ca - A~ c| <= G A~ (|c| + pi P) + A~ pi P <=
// COSINE_ERROR A~.
constexpr double COSINE_ERROR = (POLYNOMIAL_ERROR + (1 + POLYNOMIAL_ERROR) * PI_BOUND * PHASE_ERROR) * (1 + 0x1p-40);
// The sine is moved on to a: Sa = fl(fl(r h) + k Ca), k = fl(fl(d)
// fl(pi 2^-127)), within 3U (1 + 3U) of pi d 2^-127 relative to it, so
// within 4 U pi P + pi IDEAL_QUICK_RUN 2^-127 of pi delta. sin(pi a) =
// sin(pi phi) cos(pi delta) + cos(pi phi) sin(pi delta) is within Q2 =
// (pi P)^2 / 2 + (pi P)^3 / 6 of sin(pi phi) + pi delta cos(pi phi). The
// polynomials' errors, G A~ (|s| + pi P) for the sine's and G |k| A~ for
// the cosine's times k, |k| <= pi P (1 + 4U); the product k Ca rounded
// (unfused), by U pi P (1 + 4U) (1 + G) A~, and the sum by U of itself:
//
//   |Sa - A~ s| <= SINE_RELATIVE_ERROR A~ |s| + SINE_DIRECT_ERROR A~,
//
// the second of the order of 2^-110, far below the first near a zero.
constexpr double SINE_RELATIVE_ERROR = (POLYNOMIAL_ERROR + U * (1 + POLYNOMIAL_ERROR)) * (1 + 0x1p-40);
constexpr double SINE_DIRECT_ERROR = [] {
  constexpr double g = POLYNOMIAL_ERROR, p = PI_BOUND * PHASE_ERROR;
  const double q2 = p * p / 2 + p * p * p / 6;
  const double k = p * (1 + 4 * U);
  return (g * p + g * k + q2 + 4 * U * p + PI_BOUND * IDEAL_QUICK_RUN * 0x1p-127 + U * k * (1 + g)) * (1 + U) *
         (1 + 0x1p-40);
}();
static_assert(SINE_DIRECT_ERROR < 0x1p-109);
// Both within VALUE_ERROR of their amplitude, in all.
constexpr double VALUE_ERROR =
    SINE_RELATIVE_ERROR + SINE_DIRECT_ERROR > COSINE_ERROR ? SINE_RELATIVE_ERROR + SINE_DIRECT_ERROR : COSINE_ERROR;

// Integer samples. With e = VALUE_ERROR: the exact Sa C~ + Ca S~ is off
// A~ (s C + c S) = A~ sin(pi x) by at most A~ e (|C~| + |S~| + |s| + |c|)
// <= A~ e (2 sqrt(2) + 2e). Then v = fl(Ca S~ + fl(Sa C~)) rounds the
// product, below A~ (1 + e)^2, by U of it, and the sum once (fused) or
// twice (product apart, then the sum, of at most 2 A~ (1 + e)^2 (1 + U)):
// at most A~ U (1 + e)^2 (4 + 2U) in all. The exact y = A sin(pi x) is
// within A~ AMPLITUDE_ERROR of A~ sin(pi x): |v - y| <= A~ D.
//
// An end fl(v -+ e) rounds once, by U of at most |v| + e <= A~ (1 +
// AMPLITUDE_ERROR + D) + e; it stays on its side of y when e (1 - U) >=
// A~ (D + U (1 + AMPLITUDE_ERROR + D)). The slack e = fl(A~ K) >= A~ K
// (1 - U), so K (1 - U)^2 must reach the bracket. Both ends then round
// to integers on either side of y's rounding: where they agree, so does y.
constexpr double SQRT_2_BOUND = 1.4142136;  // above sqrt(2)
constexpr double QUICK_SLACK = [] {
  constexpr double e = VALUE_ERROR;
  const double sum = (e * (2 * SQRT_2_BOUND + 2 * e) + U * (1 + e) * (1 + e) * (4 + 2 * U)) * (1 + 0x1p-40);
  const double d = sum + AMPLITUDE_ERROR;
  return (d + U * (1 + AMPLITUDE_ERROR + d)) / ((1 - U) * (1 - U)) * (1 + 0x1p-40);
}();
static_assert(QUICK_SLACK < 0x1.8bp-48);  // 2^-47.4
// In units of the format at full scale, the share of samples in doubt is
// about four times this: 2^-40.4 for u8, 2^-32.4 for s16, 2^-24.4 for s24,
// 2^-16.4 for s32.
static_assert(QUICK_SLACK * 2147483647 < 0x1.8bp-17);

// binary32 samples, whose slack must shrink with the sample near a zero of
// the tone. Write q = |Sa|, c' = |Ca| and t = |S~|: the sizes of the two
// products are q |C~| and c' t. With G_S = SINE_RELATIVE_ERROR, W_S =
// SINE_DIRECT_ERROR, rho = G_S / (1 - G_S), and for the cosine rho_c = G /
// (1 - G) (as A~ |s| <= (q + W_S A~) / (1 - G_S), and likewise for S and
// for c):
//
//   |Sa - A~ s| <= rho q + beta A~,        |S~ - S| <= rho t + beta,
//   |Ca - A~ c| <= rho_c c' + beta_c A~,   |C~ - C| <= gamma,
//
// beta = W_S (1 + rho), beta_c = (1 + G) pi P (1 + rho_c), gamma =
// COSINE_ERROR. So, writing Sa C~ - A~ s C = (Sa - A~ s) C~ + A~ s (C~ - C)
// and Ca S~ - A~ c S = (Ca - A~ c) S~ + A~ c (S~ - S), with t <= 1 and c' <=
// (1 + gamma) A~, the exact Sa C~ + Ca S~ is off A~ sin(pi x) by at most
// q (rho (1 + gamma) + gamma (1 + rho)) + c' t (rho_c + (1 + rho_c) rho) +
// A~ (beta (1 + 2 gamma) + beta_c (1 + rho + beta) + (1 + gamma) (1 + rho_c)
// beta). The product fl(Sa C~) and the sum round by U (1 + gamma) (2 + U)
// (q + c' t) at most, fused or apart; y is within AMPLITUDE_ERROR of
// A~ sin(pi x) relative to it, at most AMPLITUDE_ERROR ((1 + rho) (1 + rho_c)
// (1 + rho) (q + c' t) + the A~ terms above); and an end fl(v -+ e) moves by
// U (|v| + e), |v| <= (1 + U)^2 (1 + gamma) (q + c' t), and stays on its side
// of y when e (1 - U) >= |v - y| + U |v|: with REL the larger factor of q or
// of c' t in those sums and B that of A~, when e (1 - U) >= REL (q + c' t) +
// B A~.
//
// A group takes one slack for all its samples, with t_max the table's
// largest t: e = fl(REL' q + fl(R c' + D)), R = fl(REL' t_max) and D =
// fl(A~ B') made once for the tone, each multiply-add rounded once (fused)
// or twice. So e >= (REL' (q + c' t_max) + A~ B') (1 - U)^6, and q + c'
// t_max >= q + c' t: relative_slack REL' = REL / (1 - U)^7 and B' = B / (1 -
// U)^7 are enough. Only a sample that is small beside its group's products,
// where they cancel, is left in doubt by it, and one within about 2^-37 A
// of zero: both go through the second test below.
struct Binary32Slack {
  double relative;  // of the size the slack is relative to
  double direct;    // of A~
};
constexpr Binary32Slack BINARY32_SLACK = [] {
  constexpr double g = SINE_RELATIVE_ERROR, a = AMPLITUDE_ERROR, gamma = COSINE_ERROR;
  constexpr double rho = g / (1 - g) * (1 + 0x1p-40);
  constexpr double rho_c = POLYNOMIAL_ERROR / (1 - POLYNOMIAL_ERROR) * (1 + 0x1p-40);
  constexpr double beta = SINE_DIRECT_ERROR * (1 + rho) * (1 + 0x1p-40);
  constexpr double beta_c = (1 + POLYNOMIAL_ERROR) * PI_BOUND * PHASE_ERROR * (1 + rho_c) * (1 + 0x1p-40);
  const double rounding = U * (1 + gamma) * (2 + U) + U * (1 + gamma) * (1 + U) * (1 + U);
  const double amplitude = a * (1 + rho) * (1 + rho_c) * (1 + rho);
  const double of_q = rho * (1 + gamma) + gamma * (1 + rho) + rounding + amplitude;
  const double of_ct = rho_c + (1 + rho_c) * rho + rounding + amplitude;
  const double direct =
      (beta * (1 + 2 * gamma) + beta_c * (1 + rho + beta) + (1 + gamma) * (1 + rho_c) * beta) * (1 + a);
  const double down = (1 - U) * (1 - U) * (1 - U) * (1 - U) * (1 - U) * (1 - U) * (1 - U);
  return Binary32Slack{(of_q > of_ct ? of_q : of_ct) * (1 + 0x1p-40) / down, direct * (1 + 0x1p-40) / down};
}();
// Relative to a binary32 ulp (2^-24 of the sample at most, 2^-23 at least):
// only a sample below about 2^-24 of q + c' t_max is left in doubt (or one
// within about 2^-37 A of zero).
static_assert(BINARY32_SLACK.relative < 0x1.13p-48 && BINARY32_SLACK.direct < 0x1.93p-63);  // 2^-47.9, 2^-62.3

// The second binary32 test (ideal_quick_samples.cc) takes the sample's
// fixed-point phase theta = theta_g + beta_j, the high words of the group's
// and the table's phases rounded, and k = fl(k_g + k_j), their rests as the
// split makes them, so that x = theta 2^-63 + delta with |delta| <= 2P and
// |k - pi delta| <= K = 8 U pi P + U 2 pi P (1 + 4U) + 2 pi IDEAL_QUICK_RUN
// 2^-127 (each k within 4 U pi P of pi d 2^-127, the sum rounded, and the
// truncations). With phi = theta 2^-63 = j + r, |r| <= 1/2, sin(pi x) -
// (sin(pi phi) + (-1)^j k) = sin(pi phi) (cos(pi delta) - 1) + (cos(pi phi)
// - (-1)^j) sin(pi delta) + (-1)^j (sin(pi delta) - k), where |cos(pi phi) -
// (-1)^j| = 1 - cos(pi r) <= (pi r)^2 / 2 <= pi^2/8 |sin(pi phi)| (as pi |r|
// <= pi/2 |sin(pi r)|): at most Q2' + pi^2/8 2 pi P |sin(pi phi)| + K,
// Q2' = (2 pi P)^2 / 2 + (2 pi P)^3 / 6. The value w = fl(A~ (-1)^j
// k + fl(r h)) adds the polynomial's G0 of A~ |sin(pi phi)| (the test
// decides only lanes whose r~ is within the shorter polynomial's reach),
// the product A~ k rounded apart (U of at most 2 pi P (1 + U) A~) and the
// sum's U of |w|. With |sin(pi phi)| <= |s| + 2 pi P, s = sin(pi x):
//
//   |w - A~ s| <= G' A~ |s| + B A~,
//
// G' = (G0 + pi^2/8 2 pi P) (1 + U) + U, and B the rest, of the order of
// 2^-110. Then |w - y| <= (G' + eps) A~ |s| + B A~ (eps = AMPLITUDE_ERROR)
// <= |w| R + A~ B (1 + R), R = (G' + eps) / (1 - G'), as A~ |s| <= (|w| +
// B A~) / (1 - G'). The slack e~ = |w| REL + ABS, with ABS = fl(A~ B'')
// made once, is evaluated with at most two roundings, so e~ >= (|w| REL +
// A~ B'' (1 - U)) (1 - U)^2; an end fl(w -+ e~) moves by at most U (|w| +
// e~), and it stays on its side of y when e~ (1 - U) >= |w| (R + U) + A~ B
// (1 + R): REL = (R + U) / (1 - U)^3 and B'' = B (1 + R) / (1 - U)^4 are
// enough.
constexpr Binary32Slack SECOND_TEST_SLACK = [] {
  constexpr double g = NEAR_ZERO_ERROR, p = PI_BOUND * PHASE_ERROR;
  constexpr double PI_SQUARED_OVER_8 = 1.2337006;  // above pi^2 / 8
  const double k = 8 * U * p + U * 2 * p * (1 + 4 * U) + 2 * PI_BOUND * IDEAL_QUICK_RUN * 0x1p-127;
  const double q2 = (2 * p) * (2 * p) / 2 + (2 * p) * (2 * p) * (2 * p) / 6;
  const double spread = PI_SQUARED_OVER_8 * 2 * p;
  const double g2 = ((g + spread) * (1 + U) + U) * (1 + 0x1p-40);
  const double b = ((g + spread) * 2 * p + q2 + spread * 2 * p + k + U * 2 * p * (1 + U)) * (1 + U) * (1 + 0x1p-40);
  const double r = (g2 + AMPLITUDE_ERROR) / (1 - g2) * (1 + 0x1p-40);
  const double down = (1 - U) * (1 - U) * (1 - U);
  return Binary32Slack{(r + U) / down * (1 + 0x1p-40), b * (1 + r) / (down * (1 - U)) * (1 + 0x1p-40)};
}();
// Relative to a binary32 ulp (2^-24 of the value at most, 2^-23 at least);
// the absolute part leaves only samples below about 2^-86 A in doubt.
static_assert(SECOND_TEST_SLACK.relative < 0x1.77p-50 && SECOND_TEST_SLACK.direct < 0x1.03p-110);  // 2^-49.5, 2^-110.0

// With -200 dB as the floor, every non-zero binary32 sample is normal:
// |sin(pi x)| >= 2 |x - j| >= 2 / D for x = n / D off the integers j, D below
// 180e6 * 2^60 (the largest cycles denominator), and A >= 10^-10, so
// |y| >= 2^-121.9 > 2^-126.
static_assert(1e-10 * 2 / (180e6 * 0x1p60) > 0x1p-126);

// The wide evaluation's error: sin(pi x) within SINPI_ACCURATE_ERROR, the
// level within DECIBEL_AMPLITUDE_ERROR, their truncated product (of at
// least 1/4) within 2 WORDS units, relative 8 WORDS 2^-Bits, and a rational
// A's exact product then one floor, relative below 2^-(Bits + 29). In all
// below 2^-WIDE_ERROR_BITS(Bits).
template <int Bits>
constexpr int wide_error_bits() {
  return Bits - 9;
}
template <int Bits>
constexpr double wide_relative_error() {
  return SINPI_ACCURATE_ERROR<Bits> + DECIBEL_AMPLITUDE_ERROR<Bits> +
         8.0 * (Bits / 64) * sinpi_accurate_detail::power_of_two(-Bits);
}
static_assert(wide_relative_error<128>() <= sinpi_accurate_detail::power_of_two(-wide_error_bits<128>()));
static_assert(wide_relative_error<256>() <= sinpi_accurate_detail::power_of_two(-wide_error_bits<256>()));
static_assert(wide_relative_error<512>() <= sinpi_accurate_detail::power_of_two(-wide_error_bits<512>()));

// The number of bits of a; 0 for zero.
template <int B>
constexpr int bit_length(const UInt<B>& a) {
  return B - count_leading_zeros(a);
}

// num / den rounded to the nearest integer, ties to even.
std::int64_t round_rational(std::uint64_t num, std::uint64_t den) {
  const std::uint64_t q = num / den, r = num % den;
  // 2r against den without overflow: r < den <= 2^63.
  const bool up = r > den - r || (r == den - r && (q & 1) != 0);
  return static_cast<std::int64_t>(q + (up ? 1 : 0));
}

// num / den rounded to the nearest binary32, ties to even, as its bits; 0 <
// num <= den < 2^40.
std::uint32_t rational_to_binary32(std::uint64_t num, std::uint64_t den) {
  // floor(num 2^shift / den) in [2^24, 2^26): a WideValue of the quotient
  // with the remainder folded in as one sticky unit below it.
  const int shift = 25 + static_cast<int>(std::bit_width(den)) - static_cast<int>(std::bit_width(num));
  const UInt<128> scaled = UInt<128>(num) << shift;
  const UIntDivision<128> q = divide_with_remainder(scaled, den);
  WideValue<128> v;
  v.magnitude = (q.quotient << 1) | UInt<128>(q.remainder != 0 ? 1 : 0);
  v.exponent = -shift - 1;
  // Exact: the value differs from num / den only below its sticky bit,
  // which keeps it off every midpoint it is not on.
  if (const auto bits = round_to_binary32(v, -1)) return *bits;
  // On a midpoint (no tone's level puts A or A/2 there, but the rule is
  // simple): to the neighbour with the even last bit.
  WideValue<128> below = v, above = v;
  below.magnitude = below.magnitude - UInt<128>(1);
  above.magnitude = above.magnitude + UInt<128>(1);
  const std::uint32_t down = *round_to_binary32(below, -1);
  return (down & 1) == 0 ? down : *round_to_binary32(above, -1);
}

// The turn of a tone: x_k = (a k mod 2T) / T + phi. For a frequency f =
// F_u / 10^6, 2 f k / R = 2 F_u k / (10^6 R); for M cycles in N samples,
// 2 M k / N.
TurnPhase turn_of(const IdealTone& tone) {
  if (tone.cycles != 0) {
    if (tone.samples == 0) return TurnPhase(0, 1, tone.phase_micro_degrees);
    return TurnPhase(2 * tone.cycles, tone.samples, tone.phase_micro_degrees);
  }
  return TurnPhase(2 * tone.frequency_micro_hz, MICRO * tone.sample_rate, tone.phase_micro_degrees);
}

}  // namespace

IdealGenerator::IdealGenerator(const IdealTone& tone, VectorPath path)
    : format_(tone.format), full_scale_(facts_of(tone.format).full_scale), phase_(turn_of(tone)), path_(path) {
  const auto f = static_cast<std::uint64_t>(full_scale_);
  double amplitude = 0;
  if (tone.level_unit == LevelUnit::percent) {
    if (tone.level_micro != 0) {
      amplitude_kind_ = AmplitudeKind::rational;
      amplitude_numerator_ = f * tone.level_micro;  // below 2^31 10^8 < 2^58
      amplitude_denominator_ = PERCENT_DENOMINATOR;
      // Rounding points: the product to a double, then the quotient.
      amplitude = static_cast<double>(amplitude_numerator_) / static_cast<double>(amplitude_denominator_);
    }
  } else if (tone.level_micro % MICRO_DECIBELS_PER_DECADE == 0) {
    // A whole multiple of 20 dB: a = 10^-m exactly, m <= 10.
    amplitude_kind_ = AmplitudeKind::rational;
    amplitude_numerator_ = f;
    amplitude_denominator_ = 1;
    for (std::uint64_t m = tone.level_micro / MICRO_DECIBELS_PER_DECADE; m > 0; --m) amplitude_denominator_ *= 10;
    amplitude = static_cast<double>(f) / static_cast<double>(amplitude_denominator_);  // rounding point
  } else {
    amplitude_kind_ = AmplitudeKind::wide;
    level_128_ = decibel_amplitude<128>(tone.level_micro);
    level_256_ = decibel_amplitude<256>(tone.level_micro);
    level_512_ = decibel_amplitude<512>(tone.level_micro);
    // Rounding points: the level truncated to a double, its product with F.
    amplitude = static_cast<double>(f) * decibel_amplitude_double(tone.level_micro);
  }

  step_table_.resize(IDEAL_QUICK_RUN + 1);
  const std::uint64_t one = phase_.turn_numerator(1);
  for (std::size_t i = 1; i < step_table_.size(); ++i) step_table_[i] = phase_.advance(step_table_[i - 1], one);

  // The 128-bit phase step, truncated: j steps fall short by less than j
  // units, and the groups' 64 steps by less than 64.
  const UInt128 step = phase_.wide_fixed_point_step();
  constexpr int GROUP_SHIFT = 6;
  static_assert(IDEAL_QUICK_GROUP == 1 << GROUP_SHIFT);
  quick_.group_step = step << GROUP_SHIFT;  // modulo 2^128
  quick_.binary32 = format_ == SampleFormat::f32;
  // Rounding points: each coefficient A~ C[k], and each slack (the bounds
  // above count them).
  const SinpiCoefficients<IDEAL_QUICK_TERMS> coefficients = sinpi_coefficients<IDEAL_QUICK_TERMS>(amplitude);
  std::copy(std::begin(coefficients.k), std::end(coefficients.k), std::begin(quick_.coefficients));
  // The table: the sines and cosines of j steps, j < IDEAL_QUICK_GROUP, as
  // the groups' are made, with the amplitude 1 and without fused
  // multiply-adds, so that it is the same on every path.
  const SinpiCoefficients<IDEAL_QUICK_TERMS> unit = sinpi_coefficients<IDEAL_QUICK_TERMS>(1.0);
  UInt128 b = PHASE_ROUNDING;
  for (std::int32_t j = 0; j < IDEAL_QUICK_GROUP; ++j, b = b + step) {
    const SplitPhase split = split_rounded_phase(b);
    quick_.step_phases[j] = split.theta;
    quick_.step_corrections[j] = split.correction;
    const SineCosine<double> v =
        sincospi_lanes<double, std::uint64_t, PlainMulAdd, IDEAL_QUICK_TERMS>(split.theta, split.correction, unit.k);
    quick_.step_sines[j] = v.sine;
    quick_.step_cosines[j] = v.cosine;
  }
  if (quick_.binary32) {
    double largest = 0;  // t_max
    for (const double step_sine : quick_.step_sines) largest = std::max(largest, std::fabs(step_sine));
    quick_.relative_slack = BINARY32_SLACK.relative;
    quick_.cosine_slack = BINARY32_SLACK.relative * largest;
    quick_.direct_slack = amplitude * BINARY32_SLACK.direct;
    quick_.amplitude = amplitude;
    quick_.second_relative_slack = SECOND_TEST_SLACK.relative;
    quick_.second_direct_slack = amplitude * SECOND_TEST_SLACK.direct;
  } else {
    quick_.slack = amplitude * QUICK_SLACK;
  }
  if (!quick_.binary32 && amplitude_kind_ == AmplitudeKind::rational &&
      (2 * amplitude_numerator_) % amplitude_denominator_ == 0 &&
      ((2 * amplitude_numerator_) / amplitude_denominator_) % 2 == 1) {
    // A is a half-integer, a rounding point (50 % of an odd full scale):
    // near a crest of a slow tone every sample lies within the slack of it,
    // below it, and would be settled one by one (all of a 1 uHz tone at
    // 1 MHz). But only the crest itself reaches A, and it is a sixth, placed
    // after the fast test; every other sample lies strictly within -+A. B,
    // the double next below A, is no rounding point (A has one fraction
    // bit), and none lies in [B, A): every y in (B, A) rounds as B does. So
    // an interval [lo, hi] holding y stands for [lo, min(hi, B)], lo <= B
    // as lo <= y < A, and likewise at -A.
    quick_.clamped = true;
    const double a = static_cast<double>((2 * amplitude_numerator_) / amplitude_denominator_) * 0.5;  // exact
    quick_.bound = std::nextafter(a, 0.0);
  }

  fill_niven_samples();
  sixths_ = phase_.sixths_progression();
  seek(0);
  const std::uint64_t period = phase_.period();
  if (period <= PERIOD_LIMIT && period < tone.samples) {
    // The period once, then repeated to a run's length at least, so that
    // a short period is copied a run at a time.
    const std::uint64_t copies = (IDEAL_QUICK_RUN + period - 1) / period;
    std::vector<std::int32_t> samples(period * copies);
    compute_block(samples.data(), static_cast<std::int32_t>(period));
    for (std::size_t i = period; i < samples.size(); ++i) samples[i] = samples[i - period];
    period_ = period;
    period_samples_ = std::move(samples);
    decisions_.samples = 0;
    seek(0);
  }
}

void IdealGenerator::seek(std::uint64_t k) {
  next_ = k;
  turn_ = phase_.turn_numerator(k);
  next_sixth_ = ~std::uint64_t{0};  // none
  if (sixths_.exists) {
    // The first sixth at or after k.
    next_sixth_ = sixths_.first;
    if (k > sixths_.first) next_sixth_ += (k - sixths_.first + sixths_.period - 1) / sixths_.period * sixths_.period;
    next_sixth_value_ = phase_.niven_sixths(phase_.turn_numerator(next_sixth_));
  }
}

template <int Bits>
IdealGenerator::WideOutcome IdealGenerator::round_value(const WideValue<Bits>& v, int error_bits) const {
  if (format_ == SampleFormat::f32) {
    if (v.magnitude.is_zero()) return {0, true};
    if (const auto bits = round_to_binary32(v, error_bits)) return {std::bit_cast<std::int32_t>(*bits), true};
    // Undecided: the value's own rounding (exactly on a midpoint, the
    // nearer of the two below).
    if (const auto bits = round_to_binary32(v, -1)) return {std::bit_cast<std::int32_t>(*bits), false};
    WideValue<Bits> below = v;
    below.magnitude = below.magnitude - UInt<Bits>(1);
    return {std::bit_cast<std::int32_t>(*round_to_binary32(below, -1)), false};
  }
  if (const auto n = round_to_integer(v, error_bits)) return {static_cast<std::int32_t>(*n), true};
  if (const auto n = round_to_integer(v, -1)) return {static_cast<std::int32_t>(*n), false};
  WideValue<Bits> below = v;
  below.magnitude = below.magnitude - UInt<Bits>(1);
  return {static_cast<std::int32_t>(*round_to_integer(below, -1)), false};
}

template <int Bits>
const WideReal<Bits>& IdealGenerator::level() const {
  if constexpr (Bits == 128) {
    return level_128_;
  } else if constexpr (Bits == 256) {
    return level_256_;
  } else {
    static_assert(Bits == 512);
    return level_512_;
  }
}

// A times halves / 2 (halves 1 or 2), for a wide A: F a as a wide value.
template <int Bits>
IdealGenerator::WideOutcome IdealGenerator::wide_amplitude_multiple(int halves) const {
  const WideReal<Bits>& a = level<Bits>();
  WideValue<Bits + 64> v;
  v.magnitude = multiply_by_word(a.significand.integer(), static_cast<std::uint64_t>(full_scale_));
  v.exponent = a.exponent - Bits - (halves == 1 ? 1 : 0);
  // Relative error DECIBEL_AMPLITUDE_ERROR, below 2^-(Bits - 9).
  return round_value(v, bit_length(v.magnitude) - wide_error_bits<Bits>() + 1);
}

void IdealGenerator::fill_niven_samples() {
  // twice sin(pi j / 6), for the j where it is rational; 0 marks the
  // others too (their sine is +-sqrt(3)/2).
  static constexpr int TWICE_SINE[12] = {0, 1, 0, 2, 0, 1, 0, -1, 0, -2, 0, -1};
  for (int j = 0; j < 12; ++j) {
    const bool rational = j % 6 != 2 && j % 6 != 4;
    const int twice = TWICE_SINE[j];
    if (amplitude_kind_ == AmplitudeKind::zero || (rational && twice == 0)) {
      sixth_samples_[j] = 0;  // an exact zero: +0 as a binary32 too
      continue;
    }
    if (!rational) {
      // A sqrt(3)/2 is irrational, never a tie: the wide evaluation of
      // x = j / 6 decides it as it decides any other sample.
      sixth_samples_[j] =
          wide_sample_decided(TurnPhase::ExactArgument{UInt128{static_cast<std::uint64_t>(j)}, 6, 1}, nullptr).sample;
      continue;
    }
    const int halves = twice < 0 ? -twice : twice;
    std::int32_t magnitude = 0;
    if (amplitude_kind_ == AmplitudeKind::rational) {
      // A / 2 or A, exactly: the one place where a tie can fall.
      const std::uint64_t den = amplitude_denominator_ * (halves == 1 ? 2 : 1);
      magnitude = format_ == SampleFormat::f32
                      ? std::bit_cast<std::int32_t>(rational_to_binary32(amplitude_numerator_, den))
                      : static_cast<std::int32_t>(round_rational(amplitude_numerator_, den));
    } else {
      // Irrational: never a tie, and 256 bits or 512 decide (once a tone,
      // so the 128-bit step is not worth its code here).
      const WideOutcome at_256 = wide_amplitude_multiple<256>(halves);
      magnitude = at_256.decided ? at_256.sample : wide_amplitude_multiple<512>(halves).sample;
    }
    // Rounding to nearest is symmetric: the negative sample is the
    // positive one negated (for binary32, its sign bit set).
    if (twice > 0) {
      sixth_samples_[j] = magnitude;
    } else {
      sixth_samples_[j] = format_ == SampleFormat::f32
                              ? static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude) | 0x80000000u)
                              : -magnitude;
    }
  }
}

template <int Bits>
IdealGenerator::WideOutcome IdealGenerator::wide_sample(const TurnPhase::ExactArgument& x) const {
  const WideReal<Bits> s = sinpi_accurate<Bits>(UInt<128>::from_words({high_word(x.numerator), low_word(x.numerator)}),
                                                x.denominator_high, x.denominator_low);
  if (s.significand.is_zero()) return {0, true};
  if (amplitude_kind_ == AmplitudeKind::rational) {
    // s num 2^64 / den, exact but for the floor.
    WideValue<Bits + 128> v;
    v.negative = s.negative;
    const UInt<Bits + 128> product =
        UInt<Bits + 128>::from(multiply_by_word(s.significand.integer(), amplitude_numerator_)) << 64;
    v.magnitude = divide_with_remainder(product, amplitude_denominator_).quotient;
    v.exponent = s.exponent - Bits - 64;
    return round_value(v, bit_length(v.magnitude) - wide_error_bits<Bits>() + 1);
  }
  const WideReal<Bits>& a = level<Bits>();
  WideValue<Bits + 64> v;
  v.negative = s.negative;
  v.magnitude =
      multiply_by_word(multiply_high(s.significand, a.significand).integer(), static_cast<std::uint64_t>(full_scale_));
  v.exponent = s.exponent + a.exponent - Bits;
  return round_value(v, bit_length(v.magnitude) - wide_error_bits<Bits>() + 1);
}

IdealGenerator::WideOutcome IdealGenerator::wide_sample_decided(const TurnPhase::ExactArgument& x,
                                                                Decisions* counts) const {
  WideOutcome outcome = wide_sample<128>(x);
  if (outcome.decided) {
    if (counts != nullptr) ++counts->by_128_bits;
    return outcome;
  }
  outcome = wide_sample<256>(x);
  if (outcome.decided) {
    if (counts != nullptr) ++counts->by_256_bits;
    return outcome;
  }
  // The last width. Undecided there, the 512-bit value's own rounding
  // stands, and the count shows it.
  outcome = wide_sample<512>(x);
  if (counts != nullptr) ++(outcome.decided ? counts->by_512_bits : counts->undecided);
  return outcome;
}

std::int32_t IdealGenerator::settle(std::uint64_t t, Decisions* counts, RecentWide* recent) const {
  // fill_block places the sixths itself; accurate_sample comes here.
  const int sixths = phase_.niven_sixths(t);
  if (sixths >= 0) return sixth_samples_[sixths];
  if (amplitude_kind_ == AmplitudeKind::zero) return 0;
  if (counts != nullptr) ++counts->settled;
  const int slot = RecentWide::slot(t);
  if (recent != nullptr && recent->used[slot] && recent->turn[slot] == t) {
    if (counts != nullptr) ++counts->by_repeat;
    return recent->sample[slot];
  }
  const WideOutcome outcome = wide_sample_decided(phase_.exact_argument(t), counts);
  if (recent != nullptr) {
    recent->used[slot] = true;
    recent->turn[slot] = t;
    recent->sample[slot] = outcome.sample;
  }
  return outcome.sample;
}

std::int32_t IdealGenerator::accurate_sample(std::uint64_t k) const {
  return settle(phase_.turn_numerator(k), nullptr, nullptr);
}

IdealGenerator::WideResult IdealGenerator::wide_sample_at(std::uint64_t k, int bits) const {
  const TurnPhase::ExactArgument x = phase_.exact_argument(phase_.turn_numerator(k));
  const WideOutcome outcome = bits == 128   ? wide_sample<128>(x)
                              : bits == 256 ? wide_sample<256>(x)
                                            : wide_sample<512>(x);
  return {outcome.sample, outcome.decided};
}

// The run's sixths, one by one: each takes its sample computed once, in
// doubt or not, and loses its doubt bit. Sixths that come often make the
// tone periodic within a few thousand samples, so they are placed here only
// for its one period. (In locals: the stores to the block could alias the
// members. The doubt bits of a word are gathered in a register, not cleared
// one by one in memory, whose every store the next would wait for.)
void IdealGenerator::place_sixths(std::int32_t* run, std::int32_t size, std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]) {
  std::int64_t placed = 0;
  std::uint64_t sixth = next_sixth_;
  int value = next_sixth_value_;
  std::uint64_t placed_bits = 0;
  std::size_t placed_word = 0;
  const std::uint64_t period = sixths_.period;
  const int step = sixths_.step;
  std::int32_t samples[12];
  std::copy(std::begin(sixth_samples_), std::end(sixth_samples_), samples);
  for (const std::uint64_t end = next_ + static_cast<std::uint64_t>(size); sixth < end; ++placed) {
    const auto i = static_cast<std::size_t>(sixth - next_);
    run[i] = samples[value];
    if (i / IDEAL_QUICK_GROUP != placed_word) {
      doubts[placed_word] &= ~placed_bits;
      placed_word = i / IDEAL_QUICK_GROUP;
      placed_bits = 0;
    }
    placed_bits |= std::uint64_t{1} << (i % IDEAL_QUICK_GROUP);
    sixth += period;
    value += step;
    value -= value >= 12 ? 12 : 0;
  }
  doubts[placed_word] &= ~placed_bits;
  next_sixth_ = sixth;
  next_sixth_value_ = value;
  decisions_.by_sixths += placed;
}

void IdealGenerator::fill_block(std::int32_t* values, std::int32_t count) {
  if (period_samples_.empty()) {
    compute_block(values, count);
    return;
  }
  // Copies of the period, from sample next_ on: the stored samples are
  // whole periods, so any window of them that starts at the right place in
  // the period will do.
  const std::uint64_t stored = period_samples_.size();
  const auto total = static_cast<std::uint64_t>(std::max(count, 0));
  std::uint64_t at = next_ % period_;
  for (std::uint64_t done = 0; done < total;) {
    const std::uint64_t n = std::min(stored - at, total - done);
    std::copy_n(period_samples_.data() + at, n, values + done);
    done += n;
    at = (at + n) % period_;
  }
  decisions_.samples += static_cast<std::int64_t>(total);
  next_ += total;
}

void IdealGenerator::compute_block(std::int32_t* values, std::int32_t count) {
  if (amplitude_kind_ == AmplitudeKind::zero) {
    // Every sample an exact zero: +0 in every format.
    std::fill(values, values + std::max(count, 0), 0);
    decisions_.samples += std::max(count, 0);
    seek(next_ + static_cast<std::uint64_t>(std::max(count, 0)));
    return;
  }
  // A run of fast samples in vector code, straight into the block, then
  // the few samples in doubt settled one by one.
  std::uint64_t doubts[IDEAL_QUICK_GROUPS];
  for (std::int32_t start = 0; start < count; start += IDEAL_QUICK_RUN) {
    const std::int32_t size = std::min(IDEAL_QUICK_RUN, count - start);
    std::int32_t* const run = values + start;
    const bool doubt = ideal_quick_samples(path_, quick_, phase_.wide_fixed_point_phase(turn_), size, run, doubts);
    // The sixths take their samples computed once, in doubt or not: ties
    // fall there, and the fast test clamps some crests.
    place_sixths(run, size, doubts);
    if (doubt) {
      for (std::int32_t g = 0; g < IDEAL_QUICK_GROUPS; ++g) {
        for (std::uint64_t word = doubts[g]; word != 0; word &= word - 1) {
          const std::int32_t i = g * IDEAL_QUICK_GROUP + std::countr_zero(word);
          run[i] = settle(phase_.advance(turn_, step_table_[static_cast<std::size_t>(i)]), &decisions_, &recent_);
        }
      }
    }
    turn_ = phase_.advance(turn_, step_table_[size]);
    next_ += static_cast<std::uint64_t>(size);
    decisions_.samples += size;
  }
}

template IdealGenerator::WideOutcome IdealGenerator::wide_sample<128>(const TurnPhase::ExactArgument&) const;
template IdealGenerator::WideOutcome IdealGenerator::wide_sample<256>(const TurnPhase::ExactArgument&) const;
template IdealGenerator::WideOutcome IdealGenerator::wide_sample<512>(const TurnPhase::ExactArgument&) const;
