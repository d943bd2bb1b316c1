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
// 1. The fast test (ideal_quick_samples.cc), vectorized: the quick
//    A sin(pi x~) of the fixed-point phase by the angle sum over a table of
//    the tone's steps, and the rounded samples of both ends of an interval
//    that holds the exact y = A sin(pi x). Rounding to the nearest integer
//    or binary32 never reverses an order, so where both ends round alike,
//    so does y. The interval's half width is derived below.
// 2. The sixths of a half turn, x = j/6, come at steps the turn numerator
//    gives (TurnPhase::sixths_progression); their twelve samples are made
//    once for the tone, and every sixth takes its sample where the fast test
//    left it in doubt or clamped it (below). Where sin(pi x) is 0, +-1/2 or
//    +-1 (the only rational values: Niven's theorem) they are exact, from A
//    itself; ties can only fall there, and the fast test always leaves a
//    tie in doubt, as its interval holds the midpoint.
// 3. binary32 samples still in doubt go through a second test, the
//    polynomial of each one's own 128-bit phase, whose error is relative to
//    the sample near the zeros too, where the angle sum's is not.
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
// The fixed-point phase theta of a run's first sample is short of x 2^63 by
// less than 2 units of 2^-63 (fixed_point_phase), each step adds less than
// one more (fixed_point_step): lane i is short by [0, i + 2) units, i <
// IDEAL_QUICK_RUN. PHASE_CENTRE added to the first phase centres that: off
// by less than IDEAL_QUICK_RUN / 2 + 1 units either way.
constexpr std::uint64_t PHASE_CENTRE = IDEAL_QUICK_RUN / 2 + 1;
constexpr double U = 0x1p-53;
constexpr double PI_BOUND = 3.1415927;
constexpr double PHASE_ERROR = static_cast<double>(PHASE_CENTRE) * 0x1p-63;
static_assert(PI_BOUND * PHASE_ERROR <= 0x1.93p-53);
// A~ is within AMPLITUDE_ERROR A~ of A: for a percent the product F level
// (below 2^58) rounded and its quotient by 10^8 rounded; for dB the level
// truncated to 53 bits (DECIBEL_AMPLITUDE_DOUBLE_ERROR) and its product with
// F rounded; for 10^-m one quotient rounded.
constexpr double AMPLITUDE_ERROR = 0x1.9p-52;
static_assert(2 * U * (1 + 2 * U) <= AMPLITUDE_ERROR);
static_assert(DECIBEL_AMPLITUDE_DOUBLE_ERROR + U * (1 + DECIBEL_AMPLITUDE_DOUBLE_ERROR) * 1.001 <= AMPLITUDE_ERROR);

// The quick value (ideal_quick_samples.h). Each of the group's A~ sin(pi a)
// and A~ cos(pi a) and the table's sin(pi b) and cos(pi b) (amplitude 1) is
// fl(r h) of the polynomial for its phase t: the contract of sinpi_quick.h
// puts r h within E of the amplitude times sin(pi x~), x~ within
// SINPI_REDUCTION_ERROR of t, and the product rounds by U of |r h|:
//
//   |fl(r h) - amplitude sin(pi t)| <= amplitude VALUE_ERROR.
constexpr double VALUE_ERROR = (SINPI_RELATIVE_ERROR<IDEAL_QUICK_TERMS> + U * (1 + SINPI_RELATIVE_ERROR<IDEAL_QUICK_TERMS>) +
                                PI_BOUND * SINPI_REDUCTION_ERROR) *
                               (1 + 0x1p-40);
static_assert(VALUE_ERROR < 0x1.e5p-50);
// For binary32 tones the table is made by the wide evaluation instead (the
// tone's 128 values once, for samples that are in doubt whenever they are
// small): within 2^-120 of the exact value, truncated to 53 bits, so
// within TABLE_ERROR of it.
constexpr double TABLE_ERROR = (0x1p-52 + SINPI_ACCURATE_ERROR<128>) * (1 + 0x1p-40);
// With s, c, S, C the exact sines and cosines of the group and the table,
// eg and et the errors of the group's and the table's values and e the
// larger: the exact Sa C~ + Ca S~ is off A~ (s C + c S) = A~ sin(pi (a +
// b)) by at most A~ (eg (|C~| + |S~|) + et (|s| + |c|)) <= A~ (eg (sqrt(2)
// + 2 et) + sqrt(2) et). Then v = fl(Ca S~ + fl(Sa C~)) rounds the
// product, below A~ (1 + e)^2, by U of it, and the sum once (fused) or
// twice (product apart, then the sum, of at most 2 A~ (1 + e)^2 (1 + U)):
// at most A~ U (1 + e)^2 (4 + 2U) in all. The exact y = A sin(pi x) is
// within A~ (AMPLITUDE_ERROR + (1 + AMPLITUDE_ERROR) pi PHASE_ERROR) of
// A~ sin(pi theta 2^-63): |v - y| <= A~ D.
//
// An end fl(v -+ e) rounds once, by U of at most |v| + e <= A~ (1 +
// AMPLITUDE_ERROR + D) + e; it stays on its side of y when e (1 - U) >=
// A~ (D + U (1 + AMPLITUDE_ERROR + D)). The slack e = fl(A~ K) >= A~ K
// (1 - U), so K (1 - U)^2 must reach the bracket. Both ends then round,
// to integers or to binary32, on either side of y's rounding: where they
// agree, so does y.
constexpr double SQRT_2_BOUND = 1.4142136;  // above sqrt(2)
constexpr double quick_slack(double group_error, double table_error) {
  const double e = group_error > table_error ? group_error : table_error;
  const double sum = (group_error * (SQRT_2_BOUND + 2 * table_error) + SQRT_2_BOUND * table_error +
                      U * (1 + e) * (1 + e) * (4 + 2 * U)) *
                     (1 + 0x1p-40);
  const double d = sum + AMPLITUDE_ERROR + (1 + AMPLITUDE_ERROR) * PI_BOUND * PHASE_ERROR;
  return (d + U * (1 + AMPLITUDE_ERROR + d)) / ((1 - U) * (1 - U)) * (1 + 0x1p-40);
}
constexpr double QUICK_SLACK = quick_slack(VALUE_ERROR, VALUE_ERROR);
constexpr double BINARY32_QUICK_SLACK = quick_slack(VALUE_ERROR, TABLE_ERROR);
static_assert(QUICK_SLACK < 0x1.a5p-48);           // 2^-47.3
static_assert(BINARY32_QUICK_SLACK < 0x1.1p-48);   // 2^-47.9
// In units of the format at full scale, the share of samples in doubt is
// about four times this: 2^-40.3 for u8, 2^-32.3 for s16, 2^-24.3 for s24,
// 2^-16.3 for s32. For binary32 the slack is absolute, and only samples
// below about A 2^-24 are left in doubt by it (a share near 2^-20), for the
// second test.
static_assert(QUICK_SLACK * 2147483647 < 0x1.a5p-17);

// binary32 slacks relative to the value. For a value w = fl(r h) whose r h
// lies within E' A~ |s| of A~ s, s the sine at the exact argument, less an
// absolute B A~ (the phase's error): with |s| <= |w| / (A~ (1 - E')),
// |w - y| <= |w| R + A~ B', R = (U + (E' + eps) / (1 - E')) / (1 - U), eps =
// AMPLITUDE_ERROR, B' = (1 + eps) B. The slack e~ = |w| REL + ABS, with ABS
// = fl(A~ B'') made once, is evaluated with at most two roundings, so e~ >=
// (|w| REL + A~ B'' (1 - U)) (1 - U)^2; an end fl(w -+ e~) moves by at most
// U (|w| + e~), and it stays on its side of y when e~ (1 - U) >= |w| (R +
// U) + A~ B': REL = (R + U) / (1 - U)^3 and B'' = B' / (1 - U)^4 are enough.
constexpr double binary32_relative_slack(double e) {
  return ((U + (e + AMPLITUDE_ERROR) / (1 - e)) / (1 - U) + U) / ((1 - U) * (1 - U) * (1 - U)) * (1 + 0x1p-40);
}
constexpr double binary32_absolute_slack(double b) {
  return (1 + AMPLITUDE_ERROR) * b / ((1 - U) * (1 - U) * (1 - U) * (1 - U)) * (1 + 0x1p-40);
}
// Where the reduced argument r~ is within rho r of the exact one, sin(pi r~)
// is within pi/2 RHO of sin(pi r) relative to it (|d sin(pi r)| <= pi |dr|
// and sin(pi r) >= 2r), and the polynomial of r~ within E of A~ sin(pi r~)
// relative to that: E' = E (1 + pi/2 rho) + pi/2 rho in all.
constexpr double reduced_argument_error(double rho) {
  return (SINPI_RELATIVE_ERROR<IDEAL_QUICK_TERMS> * (1 + PI_BOUND / 2 * rho) + PI_BOUND / 2 * rho) * (1 + 0x1p-40);
}

// The second test (ideal_quick_samples.h): r = fl(fl(m_high) 2^64 + fl(m'))
// 2^-127 with m' the low word less its last bit: the magnitude's high word,
// below 2^63, and the powers of two exact, so within (1 + U)^2 - 1 of
// itself but for the bit dropped, one unit of 2^-127; and the 128-bit phase
// short of x 2^127 by less than 2 + i < 2 + IDEAL_QUICK_RUN units
// (wide_fixed_point_phase, wide_fixed_point_step), so B = pi (3 +
// IDEAL_QUICK_RUN) 2^-127.
constexpr double SECOND_TEST_RHO = ((1 + U) * (1 + U) - 1) * (1 + 0x1p-40);
constexpr double SECOND_TEST_RELATIVE_SLACK = binary32_relative_slack(reduced_argument_error(SECOND_TEST_RHO));
constexpr double SECOND_TEST_ABSOLUTE_SLACK = binary32_absolute_slack(PI_BOUND * (3 + IDEAL_QUICK_RUN) * 0x1p-127);
// Relative to a binary32 ulp (2^-24 of the value at most, 2^-23 at least);
// the absolute part leaves only samples below about A 2^-92 in doubt.
static_assert(SECOND_TEST_RELATIVE_SLACK < 0x1.2p-49 && SECOND_TEST_ABSOLUTE_SLACK < 0x1.a0p-116);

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

  quick_.phase_step = phase_.fixed_point_step();
  quick_.binary32 = format_ == SampleFormat::f32;
  // Rounding points: each coefficient A~ C[k], the slack, and each of the
  // table's values fl(r h), rounded once (the bounds above count them).
  const SinpiCoefficients<IDEAL_QUICK_TERMS> coefficients = sinpi_coefficients<IDEAL_QUICK_TERMS>(amplitude);
  std::copy(std::begin(coefficients.k), std::end(coefficients.k), std::begin(quick_.coefficients));
  quick_.slack = amplitude * (quick_.binary32 ? BINARY32_QUICK_SLACK : QUICK_SLACK);
  const SinpiCoefficients<IDEAL_QUICK_TERMS> unit = sinpi_coefficients<IDEAL_QUICK_TERMS>(1.0);
  constexpr std::uint64_t QUARTER_TURN = std::uint64_t{1} << 62;  // x = 1/2: the cosine as a sine
  // sin(pi b 2^-63) from the wide evaluation, truncated to a double.
  const auto wide_sinpi = [](std::uint64_t b) {
    const WideReal<128> s = sinpi_accurate<128>(UInt<128>(b), std::uint64_t{1} << 32, std::uint64_t{1} << 31);
    const double magnitude = std::ldexp(to_double(s.significand), s.exponent);
    return s.negative ? -magnitude : magnitude;
  };
  for (std::int32_t j = 0; j < IDEAL_QUICK_GROUP; ++j) {
    const std::uint64_t b = static_cast<std::uint64_t>(j) * quick_.phase_step;  // modulo 2^64, exact
    if (quick_.binary32) {
      quick_.step_sines[j] = wide_sinpi(b);
      quick_.step_cosines[j] = wide_sinpi(b + QUARTER_TURN);
    } else {
      quick_.step_sines[j] = scaled_sinpi_of_phase<IDEAL_QUICK_TERMS>(b, unit);
      quick_.step_cosines[j] = scaled_sinpi_of_phase<IDEAL_QUICK_TERMS>(b + QUARTER_TURN, unit);
    }
  }
  if (quick_.binary32) {
    const UInt128 wide_step = phase_.wide_fixed_point_step();
    quick_.wide_step_high = high_word(wide_step);
    quick_.wide_step_low = low_word(wide_step);
    quick_.relative_slack = SECOND_TEST_RELATIVE_SLACK;
    quick_.direct_slack = amplitude * SECOND_TEST_ABSOLUTE_SLACK;
  } else if (amplitude_kind_ == AmplitudeKind::rational && (2 * amplitude_numerator_) % amplitude_denominator_ == 0 &&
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

  step_table_.resize(IDEAL_QUICK_RUN + 1);
  const std::uint64_t one = phase_.turn_numerator(1);
  for (std::size_t i = 1; i < step_table_.size(); ++i) step_table_[i] = phase_.advance(step_table_[i - 1], one);
  fill_niven_samples();
  sixths_ = phase_.sixths_progression();
  make_sixth_tile();
  seek(0);
}

void IdealGenerator::make_sixth_tile() {
  if (!sixths_.exists || sixths_.period == 1) return;  // period 1: fill_block copies the cycle
  // The values of 6x mod 12 at successive sixths repeat after 12 / gcd(step,
  // 12) of them.
  const int values = 12 / std::gcd(sixths_.step, 12);
  if (sixths_.period > static_cast<std::uint64_t>(SIXTH_TILE_PERIOD_LIMIT / values)) return;
  sixth_tile_period_ = static_cast<std::int32_t>(sixths_.period) * values;
  // Sample k is a sixth when k = first (mod period), first < period, so the
  // pattern holds from k = 0 on, and its values from the first one's.
  const auto first = static_cast<std::int32_t>(sixths_.first);
  const auto period = static_cast<std::int32_t>(sixths_.period);
  int value = phase_.niven_sixths(phase_.turn_numerator(sixths_.first));
  for (std::int32_t k = first; k < SIXTH_TILE_LENGTH; k += period) {
    sixth_tile_samples_[k] = sixth_samples_[value];
    sixth_tile_bits_[k / 64] |= std::uint64_t{1} << (k % 64);
    if (quick_.clamped && (value == 3 || value == 9)) sixth_tile_crest_bits_[k / 64] |= std::uint64_t{1} << (k % 64);
    value = (value + sixths_.step) % 12;
  }
}

namespace {

// The 64 bits of `bits` from bit `from` on.
std::uint64_t bits_from(const std::uint64_t* bits, std::int32_t from) {
  const int shift = from % 64;
  const std::uint64_t low = bits[from / 64];
  return shift == 0 ? low : (low >> shift) | (bits[from / 64 + 1] << (64 - shift));
}

}  // namespace

// The run's sixths from the tile. A sixth the fast test did not leave in
// doubt has its sample already, but for a crest or trough the clamp kept
// from doubt; those and the sixths in doubt take their sample computed
// once, and every sixth loses its doubt bit. A word of places at a time,
// and a store only where one is needed.
void IdealGenerator::place_sixths_by_tile(std::int32_t* run, std::int32_t size,
                                          std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]) {
  const std::int32_t* const samples = sixth_tile_samples_ + sixth_tile_offset_;
  for (std::int32_t g = 0; g * IDEAL_QUICK_GROUP < size; ++g) {
    const std::int32_t from = sixth_tile_offset_ + g * IDEAL_QUICK_GROUP;
    std::uint64_t sixths = bits_from(sixth_tile_bits_, from);
    std::uint64_t crests = bits_from(sixth_tile_crest_bits_, from);
    const std::int32_t left = size - g * IDEAL_QUICK_GROUP;
    if (left < 64) {
      sixths &= (std::uint64_t{1} << left) - 1;
      crests &= (std::uint64_t{1} << left) - 1;
    }
    for (std::uint64_t place = (doubts[g] & sixths) | crests; place != 0; place &= place - 1) {
      const std::int32_t i = g * IDEAL_QUICK_GROUP + std::countr_zero(place);
      run[i] = samples[i];
    }
    doubts[g] &= ~sixths;
  }
  // The sixths among samples offset .. offset + size - 1 of the pattern:
  // those k = first (mod period).
  const auto first = static_cast<std::int64_t>(sixths_.first);
  const auto period = static_cast<std::int64_t>(sixths_.period);
  const auto below = [first, period](std::int64_t end) { return (end - first + period - 1) / period; };
  decisions_.by_sixths += below(sixth_tile_offset_ + size) - below(sixth_tile_offset_);
  sixth_tile_offset_ = (sixth_tile_offset_ + size) % sixth_tile_period_;
}

void IdealGenerator::seek(std::uint64_t k) {
  next_ = k;
  if (sixth_tile_period_ != 0) sixth_tile_offset_ = static_cast<std::int32_t>(k % static_cast<std::uint64_t>(sixth_tile_period_));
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

// The run's sixths one by one, where they are too far apart for a tile.
// (In locals: the stores to the block could alias the members. The doubt
// bits of a word are gathered in a register, not cleared one by one in
// memory, whose every store the next would wait for.)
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
    if (sixths_.exists && sixths_.period == 1) {
      // Every sample a sixth: the tone is its sixths' cycle, computed once,
      // whose period divides 12: the first 12 samples, then copies.
      int value = next_sixth_value_;
      const std::int32_t first = std::min(size, 12);
      for (std::int32_t i = 0; i < first; ++i) {
        run[i] = sixth_samples_[value];
        value += sixths_.step;
        if (value >= 12) value -= 12;
      }
      for (std::int32_t i = first; i < size; ++i) run[i] = run[i - 12];
      next_sixth_ += static_cast<std::uint64_t>(size);
      // 6x after `size` steps: size times the step, modulo 12.
      next_sixth_value_ =
          static_cast<int>((static_cast<std::uint64_t>(next_sixth_value_) +
                            static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(sixths_.step)) %
                           12);
      decisions_.by_sixths += size;
      turn_ = phase_.advance(turn_, step_table_[size]);
      next_ += static_cast<std::uint64_t>(size);
      decisions_.samples += size;
      continue;
    }
    const std::uint64_t first_phase = phase_.fixed_point_phase(turn_) + PHASE_CENTRE;
    bool doubt = ideal_quick_samples(path_, quick_, first_phase, size, run, doubts);
    // The sixths take their samples computed once, in doubt or not: they
    // come at known steps, and a tone of ties has one at every other sample.
    if (sixth_tile_period_ != 0) {
      place_sixths_by_tile(run, size, doubts);
    } else {
      place_sixths(run, size, doubts);
    }
    if (doubt && format_ == SampleFormat::f32) {
      doubt = ideal_binary32_second_test(path_, quick_, phase_.wide_fixed_point_phase(turn_), run, doubts);
    }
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
