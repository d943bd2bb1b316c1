// SPDX-License-Identifier: MIT
#include "numeric/extended_sine.h"

// <cstdint> before <mpfr.h>: MPFR declares its uintmax_t functions
// (mpfr_set_uj, mpfr_get_uj) only when the type is already known.
#include <cstdint>
#include <gmp.h>
#include <mpfr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mpfr_reference.h"
#include "mpfr_values.h"
#include "tone/tone_parameters.h"

namespace {

using extended_sine_detail::AccurateSine;
using extended_sine_detail::FastSine;
using mpfr_values::EXTENDED_PRECISION;
using mpfr_values::get_parts;
using mpfr_values::Integer;
using mpfr_values::Real;
using mpfr_values::set_parts;

constexpr std::uint64_t TOP_BIT = std::uint64_t{1} << 63;
constexpr std::uint64_t ALL_ONES = ~std::uint64_t{0};
// The sine the fast path's value is measured against: the bound to check is
// 2^-107 relative, so 200 bits measure it with 90 bits to spare.
constexpr mpfr_prec_t MEASURE_PRECISION = 200;
// pi for the multiples of pi/2: k pi/2 with k < 2^23 then carries 290 bits
// below its leading one, far more than rounding it to 64 bits needs.
constexpr mpfr_prec_t MULTIPLE_PRECISION = 320;
// For the constants: enough that floor and round of 2^256 * 2/pi and the
// like cannot come out wrong.
constexpr mpfr_prec_t CONSTANT_PRECISION = 1024;

ExtendedParts negated(ExtendedParts x) {
  if (x.significand != 0) x.negative = !x.negative;
  return x;
}

// x written as a hex significand times a power of two, for failure messages.
std::string describe(const ExtendedParts& x) {
  char text[64];
  std::snprintf(text, sizeof text, "%s0x%016llxp%+d", x.negative ? "-" : "",
                static_cast<unsigned long long>(x.significand), static_cast<int>(x.exponent) - 63);
  return text;
}

double to_double(const ExtendedParts& x) {
  const double magnitude = std::ldexp(static_cast<double>(x.significand), x.exponent - 63);
  return x.negative ? -magnitude : magnitude;
}

// log2 |value|; value is not zero.
double log2_of(mpfr_ptr value) {
  long exponent = 0;
  const double mantissa = mpfr_get_d_2exp(&exponent, value, MPFR_RNDN);
  return std::log2(std::fabs(mantissa)) + static_cast<double>(exponent);
}

// Sets out (at least 128 bits) to the fast path's value, exactly.
void set_fast(mpfr_ptr out, const FastSine& u) {
  Real low(EXTENDED_PRECISION);
  mpfr_set_uj(out, high_word(u.significand), MPFR_RNDN);
  mpfr_mul_2ui(out, out, 64, MPFR_RNDN);
  mpfr_set_uj(low.get(), low_word(u.significand), MPFR_RNDN);
  mpfr_add(out, out, low.get(), MPFR_RNDN);  // exact in 128 bits
  mpfr_mul_2si(out, out, u.exponent - 127, MPFR_RNDN);
  if (u.negative) mpfr_neg(out, out, MPFR_RNDN);
}

// Sets out (at least 256 bits) to the accurate path's value, exactly.
void set_accurate(mpfr_ptr out, const AccurateSine& a) {
  Real word(EXTENDED_PRECISION);
  mpfr_set_ui(out, 0, MPFR_RNDN);
  for (int i = 0; i < extended_sine_detail::ACCURATE_WORDS; ++i) {
    mpfr_set_uj(word.get(), a.significand.word(i), MPFR_RNDN);
    mpfr_mul_2si(word.get(), word.get(), a.exponent + 1 - 64 * (i + 1), MPFR_RNDN);
    mpfr_add(out, out, word.get(), MPFR_RNDN);  // exact: the words do not overlap
  }
  if (a.negative) mpfr_neg(out, out, MPFR_RNDN);
}

// Checks extended_sine against MPFR's correctly rounded sine over one group
// of arguments, and measures how close the fast path's value comes to the
// exact sine. Reports the group when it goes out of scope.
class SineChecker {
 public:
  explicit SineChecker(std::string group) : group_(std::move(group)) {}
  SineChecker(const SineChecker&) = delete;
  SineChecker& operator=(const SineChecker&) = delete;

  ~SineChecker() {
    std::printf(
        "[ %s ] %ld arguments, %ld differ from MPFR; largest error before rounding "
        "2^%.1f ulp (2^%.3f relative) over %ld measured\n",
        group_.c_str(), checked_, mismatches_, largest_ulps_log2_, largest_relative_log2_, measured_);
    testing::Test::RecordProperty(group_ + " arguments", std::to_string(checked_));
    testing::Test::RecordProperty(group_ + " mismatches", std::to_string(mismatches_));
  }

  // `measure` also takes the fast path's value against a 200-bit sine (slower).
  void check(const ExtendedParts& x, bool measure) {
    ++checked_;
    const ExtendedParts expected = mpfr_reference::sine(x);
    const ExtendedParts actual = extended_sine(x);
    if (!(actual == expected) && ++mismatches_ <= MISMATCHES_SHOWN) {
      ADD_FAILURE() << group_ << ": sin(" << describe(x) << ") gave " << describe(actual) << ", MPFR "
                    << describe(expected);
    }
    if (measure && x.significand != 0) measure_fast(x, expected);
  }

  long checked() const { return checked_; }
  long mismatches() const { return mismatches_; }
  // log2 of the largest relative error of the fast path's value measured so far.
  double largest_relative_log2() const { return largest_relative_log2_; }

 private:
  static constexpr long MISMATCHES_SHOWN = 10;

  void measure_fast(const ExtendedParts& x, const ExtendedParts& expected) {
    ++measured_;
    Real argument(EXTENDED_PRECISION), exact(MEASURE_PRECISION);
    set_parts(argument.get(), x);
    mpfr_sin(exact.get(), argument.get(), MPFR_RNDN);

    Real fast(2 * EXTENDED_PRECISION);
    set_fast(fast.get(), extended_sine_detail::fast_sine(x));

    Real error(MEASURE_PRECISION);
    mpfr_sub(error.get(), fast.get(), exact.get(), MPFR_RNDN);
    if (mpfr_zero_p(error.get())) return;
    const double error_log2 = log2_of(error.get());
    const double relative_log2 = error_log2 - log2_of(exact.get());
    // One ulp of the 64-bit result is 2^(exponent - 63).
    const double ulps_log2 = error_log2 - (expected.exponent - 63);
    largest_relative_log2_ = std::max(largest_relative_log2_, relative_log2);
    largest_ulps_log2_ = std::max(largest_ulps_log2_, ulps_log2);
    // The bound extended_sine.cc derives for the fast path's value.
    const double bound_log2 = std::log2(extended_sine_detail::FAST_ERROR_BOUND);
    if (relative_log2 > bound_log2 && ++bound_violations_ <= MISMATCHES_SHOWN) {
      ADD_FAILURE() << group_ << ": sin(" << describe(x) << ") before rounding is off by 2^" << relative_log2
                    << " relative, beyond the bound of 2^" << bound_log2;
    }
  }

  std::string group_;
  long checked_ = 0;
  long mismatches_ = 0;
  long measured_ = 0;
  long bound_violations_ = 0;
  double largest_relative_log2_ = -std::numeric_limits<double>::infinity();
  double largest_ulps_log2_ = -std::numeric_limits<double>::infinity();
};

// ---------------------------------------------------------------------------
// The stored constants, recomputed.

// Returns z as `count` 64-bit words, most significant first; z < 2^(64 count).
std::vector<std::uint64_t> words_of(mpz_ptr z, std::size_t count) {
  std::vector<std::uint64_t> words(count, 0);
  if (mpz_sizeinbase(z, 2) > 64 * count) return {};
  std::size_t written = 0;
  std::vector<std::uint64_t> exported(count, 0);
  mpz_export(exported.data(), &written, 1, sizeof(std::uint64_t), 0, 0, z);
  std::copy(exported.begin(), exported.begin() + written, words.end() - written);
  return words;
}

std::vector<std::uint64_t> words_of(UInt128 w) { return {high_word(w), low_word(w)}; }

TEST(ExtendedSineConstantsTest, TwoOverPiIsTheFirst384BitsFromMpfr) {
  Real value(CONSTANT_PRECISION);
  Integer bits;
  mpfr_const_pi(value.get(), MPFR_RNDN);
  mpfr_ui_div(value.get(), 2, value.get(), MPFR_RNDN);
  mpfr_mul_2ui(value.get(), value.get(), 384, MPFR_RNDN);
  mpfr_get_z(bits.get(), value.get(), MPFR_RNDD);
  const std::vector<std::uint64_t> stored(std::begin(extended_sine_detail::TWO_OVER_PI),
                                          std::end(extended_sine_detail::TWO_OVER_PI));
  EXPECT_EQ(words_of(bits.get(), 6), stored);
}

TEST(ExtendedSineConstantsTest, HalfPiIsRoundedFromMpfr) {
  Real value(CONSTANT_PRECISION);
  Integer bits;
  mpfr_const_pi(value.get(), MPFR_RNDN);
  mpfr_mul_2ui(value.get(), value.get(), 126, MPFR_RNDN);  // pi/2 * 2^127
  mpfr_get_z(bits.get(), value.get(), MPFR_RNDN);
  EXPECT_EQ(words_of(bits.get(), 2), words_of(extended_sine_detail::HALF_PI));

  // The sine takes the high word as floor(pi/4 * 2^64).
  mpfr_const_pi(value.get(), MPFR_RNDN);
  mpfr_mul_2ui(value.get(), value.get(), 62, MPFR_RNDN);
  mpfr_get_z(bits.get(), value.get(), MPFR_RNDD);
  EXPECT_EQ(words_of(bits.get(), 1), std::vector<std::uint64_t>{high_word(extended_sine_detail::HALF_PI)});

  // The accurate path's pi/4, rounded to 256 bits.
  mpfr_const_pi(value.get(), MPFR_RNDN);
  mpfr_mul_2ui(value.get(), value.get(), 254, MPFR_RNDN);  // pi/4 * 2^256
  mpfr_get_z(bits.get(), value.get(), MPFR_RNDN);
  const auto quarter_pi = extended_sine_detail::QUARTER_PI.integer().to_words();
  EXPECT_EQ(words_of(bits.get(), 4), std::vector<std::uint64_t>(quarter_pi.begin(), quarter_pi.end()));
}

TEST(ExtendedSineConstantsTest, CoefficientsAreRoundedReciprocalFactorials) {
  struct Series {
    const char* name;
    const UInt128* coefficients;
    unsigned first_factorial;  // of the coefficient of z^0; each next one is 2 further
  };
  const Series SERIES[] = {
      {"sine", extended_sine_detail::SINE_COEFFICIENTS, 3},
      {"cosine", extended_sine_detail::COSINE_COEFFICIENTS, 2},
  };
  for (const Series& s : SERIES) {
    for (int k = 0; k < extended_sine_detail::POLYNOMIAL_TERMS; ++k) {
      const unsigned n = s.first_factorial + 2 * k;
      SCOPED_TRACE(std::string(s.name) + " 1/" + std::to_string(n) + "!");
      // round(2^128 / n!) = floor((2^129 + n!) / (2 n!)): n! is never a power of two here.
      Integer factorial, numerator, quotient;
      mpz_fac_ui(factorial.get(), n);
      mpz_set_ui(numerator.get(), 0);
      mpz_setbit(numerator.get(), 129);
      mpz_add(numerator.get(), numerator.get(), factorial.get());
      mpz_mul_2exp(factorial.get(), factorial.get(), 1);
      mpz_fdiv_q(quotient.get(), numerator.get(), factorial.get());
      EXPECT_EQ(words_of(quotient.get(), 2), words_of(s.coefficients[k]));
    }
  }
}

// ---------------------------------------------------------------------------
// The smallest reduced argument, found by an exact search.

// The multiple of pi/2 that the 64-bit values of one binade come closest to.
struct BinadeMinimum {
  std::int32_t exponent = 0;  // of the binade [2^exponent, 2^(exponent + 1))
  std::uint64_t k = 0;
  ExtendedParts x;      // the value of the binade nearest k pi/2
  double distance = 0;  // |x - k pi/2|, to double precision
};

// For each binade from [1, 2) to [2^22, 2^23) (below 1 no 64-bit value above
// pi/4 comes near a multiple), the value nearest to a multiple of pi/2. An
// exact search: in units of the binade's ulp 2^(e - 63), k pi/2 is k alpha
// with alpha = pi * 2^(62 - e), and for every k whose multiple lies in or
// near the binade the distance from k alpha to the nearest significand m in
// [2^63, 2^64) is taken from alpha's integer and FRACTION_BITS fractional
// bits. k alpha is then known to within k 2^-192 < 2^-169 units, far below
// every distance found (above 2^-27 units). Computed once per process.
const std::vector<BinadeMinimum>& reduction_minima() {
  static const std::vector<BinadeMinimum> minima = [] {
    constexpr int FRACTION_BITS = 192;
    constexpr std::int32_t LAST_BINADE = EXTENDED_SINE_DOMAIN_EXPONENT - 1;
    std::vector<BinadeMinimum> out;
    Real pi(CONSTANT_PRECISION), scaled(CONSTANT_PRECISION);
    mpfr_const_pi(pi.get(), MPFR_RNDN);
    Integer alpha, multiple, m, distance, best, lowest, highest, half;
    mpz_set_ui(half.get(), 1);
    mpz_mul_2exp(half.get(), half.get(), FRACTION_BITS - 1);
    for (std::int32_t e = 0; e <= LAST_BINADE; ++e) {
      // alpha * 2^FRACTION_BITS, truncated.
      mpfr_mul_2si(scaled.get(), pi.get(), 62 - e + FRACTION_BITS, MPFR_RNDN);
      mpfr_get_z(alpha.get(), scaled.get(), MPFR_RNDD);
      // The significands of the binade, scaled alike.
      mpz_set_ui(lowest.get(), 1);
      mpz_mul_2exp(lowest.get(), lowest.get(), 63);
      mpz_mul_2exp(highest.get(), lowest.get(), 1);
      mpz_sub_ui(highest.get(), highest.get(), 1);
      mpz_mul_2exp(lowest.get(), lowest.get(), FRACTION_BITS);
      mpz_mul_2exp(highest.get(), highest.get(), FRACTION_BITS);
      // Every k with k pi/2 within pi/4 of the binade, and a little more.
      const auto first_k = static_cast<std::uint64_t>(std::max(1.0, std::floor((std::ldexp(1.0, e) - 1) / M_PI_2)));
      const auto last_k = static_cast<std::uint64_t>(std::ceil((std::ldexp(1.0, e + 1) + 1) / M_PI_2));
      BinadeMinimum found;
      found.exponent = e;
      bool have = false;
      mpz_mul_ui(multiple.get(), alpha.get(), first_k);
      for (std::uint64_t k = first_k; k <= last_k; ++k, mpz_add(multiple.get(), multiple.get(), alpha.get())) {
        // The nearest significand, kept inside the binade.
        mpz_add(m.get(), multiple.get(), half.get());
        mpz_fdiv_q_2exp(m.get(), m.get(), FRACTION_BITS);
        mpz_mul_2exp(m.get(), m.get(), FRACTION_BITS);
        if (mpz_cmp(m.get(), lowest.get()) < 0) mpz_set(m.get(), lowest.get());
        if (mpz_cmp(m.get(), highest.get()) > 0) mpz_set(m.get(), highest.get());
        mpz_sub(distance.get(), m.get(), multiple.get());
        mpz_abs(distance.get(), distance.get());
        if (have && mpz_cmp(distance.get(), best.get()) >= 0) continue;
        have = true;
        mpz_set(best.get(), distance.get());
        found.k = k;
        mpz_fdiv_q_2exp(m.get(), m.get(), FRACTION_BITS);
        found.x = ExtendedParts{false, e, words_of(m.get(), 1)[0]};
      }
      found.distance = std::ldexp(mpz_get_d(best.get()), e - 63 - FRACTION_BITS);
      out.push_back(found);
    }
    return out;
  }();
  return minima;
}

TEST(ExtendedSineReductionTest, SmallestReducedArgumentIsTheBoundTheSineUses) {
  const std::vector<BinadeMinimum>& minima = reduction_minima();
  const BinadeMinimum* smallest = &minima.front();
  for (const BinadeMinimum& b : minima) {
    std::printf("[ binade 2^%-2d ] closest to %7llu pi/2: |r| = 2^%.4f\n", static_cast<int>(b.exponent),
                static_cast<unsigned long long>(b.k), std::log2(b.distance));
    if (b.distance < smallest->distance) smallest = &b;
  }
  // The bound holds and is close: the extended sine's error budget, and its
  // reduction's count of leading zero bits, rest on it.
  EXPECT_GE(smallest->distance, extended_sine_detail::SMALLEST_REDUCED_ARGUMENT);
  EXPECT_LT(smallest->distance, extended_sine_detail::SMALLEST_REDUCED_ARGUMENT * (1 + 0x1p-8));
  EXPECT_EQ(smallest->k, 359u);
  EXPECT_EQ(smallest->exponent, 9);
  // The search's own check: MPFR measures the same distance.
  Real pi(MULTIPLE_PRECISION), difference(MULTIPLE_PRECISION);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  mpfr_mul_ui(difference.get(), pi.get(), smallest->k, MPFR_RNDN);
  mpfr_div_2ui(difference.get(), difference.get(), 1, MPFR_RNDN);
  Real x(EXTENDED_PRECISION);
  set_parts(x.get(), smallest->x);
  mpfr_sub(difference.get(), x.get(), difference.get(), MPFR_RNDN);
  EXPECT_NEAR(std::fabs(mpfr_get_d(difference.get(), MPFR_RNDN)) / smallest->distance, 1.0, 1e-12);
}

// ---------------------------------------------------------------------------
// The sine against MPFR.

TEST(ExtendedSineTest, MatchesMpfrOnRandomArgumentsOverTheDomain) {
  // Uniform in the exponent from 2^-70 to just below 2^23, random
  // significand, either sign. A fixed seed: mt19937_64's sequence is the
  // same everywhere, and only its raw output is used.
  constexpr int ARGUMENTS = 1'000'000;
  constexpr std::int32_t LOWEST_EXPONENT = -70;
  constexpr std::uint64_t EXPONENTS = EXTENDED_SINE_DOMAIN_EXPONENT - LOWEST_EXPONENT;
  // The 200-bit measurement on every MEASURE_EVERY-th argument keeps the run short.
  constexpr int MEASURE_EVERY = 8;
  std::mt19937_64 random(0x51E5EED);
  SineChecker checker("random arguments");
  for (int i = 0; i < ARGUMENTS; ++i) {
    const bool negative = (random() & 1) != 0;
    const auto exponent = static_cast<std::int32_t>(LOWEST_EXPONENT + static_cast<std::int64_t>(random() % EXPONENTS));
    checker.check(ExtendedParts{negative, exponent, random() | TOP_BIT}, i % MEASURE_EVERY == 0);
  }
  EXPECT_EQ(checker.mismatches(), 0);
}

TEST(ExtendedSineTest, MatchesMpfrNearMultiplesOfHalfPi) {
  // The values nearest k pi/2 leave the smallest reduced arguments, where a
  // reduction that lost bits would show. floor(2^24 / pi) is the last k with
  // k pi/2 below 2^23.
  constexpr std::uint64_t EVERY_K_UP_TO = 100'000;
  constexpr std::uint64_t LAST_K = 5'340'353;
  constexpr int RANDOM_K = 20'000;
  constexpr int ULPS_AROUND = 1;  // both signs of r, and both sides of a quadrant boundary
  // Continued-fraction convergents of pi * 2^(62 - e) for e = 17, 21, 22
  // above EVERY_K_UP_TO. All but 3 007 565 are also their binade's closest
  // multiple, which the exact search finds; every binade's closest is checked
  // below as well.
  constexpr std::uint64_t CONVERGENT_K[] = {114'793, 2'089'221, 3'007'565, 4'178'442};

  SineChecker checker("near multiples of pi/2");
  Real pi(MULTIPLE_PRECISION), multiple(MULTIPLE_PRECISION), value(EXTENDED_PRECISION);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  const auto check_around = [&](std::uint64_t k) {
    mpfr_mul_ui(multiple.get(), pi.get(), k, MPFR_RNDN);  // exact: k < 2^23
    mpfr_div_2ui(multiple.get(), multiple.get(), 1, MPFR_RNDN);
    mpfr_set(value.get(), multiple.get(), MPFR_RNDN);  // the nearest 64-bit value
    for (int i = 0; i < ULPS_AROUND; ++i) mpfr_nextbelow(value.get());
    // The 200-bit measurement only on the nearest value, to keep the run short.
    for (int i = -ULPS_AROUND; i <= ULPS_AROUND; ++i) {
      checker.check(get_parts(value.get()), i == 0);
      mpfr_nextabove(value.get());
    }
  };
  for (std::uint64_t k = 1; k <= EVERY_K_UP_TO; ++k) check_around(k);
  std::mt19937_64 random(0x4A1F41);
  for (int i = 0; i < RANDOM_K; ++i) check_around(EVERY_K_UP_TO + 1 + random() % (LAST_K - EVERY_K_UP_TO));
  for (const std::uint64_t k : CONVERGENT_K) check_around(k);
  for (const BinadeMinimum& b : reduction_minima()) check_around(b.k);
  check_around(LAST_K);
  EXPECT_EQ(checker.mismatches(), 0);
}

// ---------------------------------------------------------------------------
// Hard arguments: sines close to a rounding midpoint, where the fast path
// cannot decide and the accurate path must.

// An argument whose sine lies within `distance` ulp of a midpoint, and its
// sine as MPFR rounds it.
struct HardArgument {
  ExtendedParts x;
  ExtendedParts sine;
  double distance = 0;
};

// Returns the extended value whose 80-bit fields are sign_and_exponent (sign
// bit, then the exponent biased by 16383) and significand.
ExtendedParts from_fields(unsigned sign_and_exponent, std::uint64_t significand) {
  constexpr int EXPONENT_BIAS = 16383;
  return ExtendedParts{(sign_and_exponent & 0x8000) != 0,
                       static_cast<std::int32_t>(sign_and_exponent & 0x7FFF) - EXPONENT_BIAS, significand};
}

// Small arguments whose sines come within 2^-51 ulp of a midpoint, found
// with MPFR by tests/data/make_extended_sine_hard_cases.cc and kept in
// TONEGEN_HARD_CASES with the sines MPFR rounds them to. Read once per
// process; an unreadable file gives no arguments, which the test reports.
const std::vector<HardArgument>& hard_arguments() {
  static const std::vector<HardArgument> arguments = [] {
    std::vector<HardArgument> out;
    std::ifstream in(TONEGEN_HARD_CASES);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      unsigned x_fields = 0, sine_fields = 0;
      std::uint64_t x_significand = 0, sine_significand = 0;
      std::string distance;
      fields >> std::hex >> x_fields >> x_significand >> sine_fields >> sine_significand >> distance;
      if (!fields) {
        ADD_FAILURE() << TONEGEN_HARD_CASES << ": cannot read the line \"" << line << "\"";
        return std::vector<HardArgument>{};
      }
      out.push_back(HardArgument{from_fields(x_fields, x_significand), from_fields(sine_fields, sine_significand),
                                 std::strtod(distance.c_str(), nullptr)});
    }
    return out;
  }();
  return arguments;
}

// The fast path's value rounded to 64 bits, as it would be without the
// rounding test.
ExtendedParts fast_rounding(const ExtendedParts& x) {
  Real fast(2 * EXTENDED_PRECISION), rounded(EXTENDED_PRECISION);
  set_fast(fast.get(), extended_sine_detail::fast_sine(x));
  mpfr_set(rounded.get(), fast.get(), MPFR_RNDN);
  return get_parts(rounded.get());
}

TEST(ExtendedSineTest, MatchesMpfrOnHardArguments) {
  const std::vector<HardArgument>& arguments = hard_arguments();
  // The figures extended_sine.h gives: 6378 arguments, the closest 2^-73.99
  // ulp from a midpoint.
  ASSERT_EQ(arguments.size(), 6378u);
  SineChecker checker("hard arguments");
  long deferred = 0, fast_wrong = 0;
  double closest = 1;
  for (const HardArgument& a : arguments) {
    SCOPED_TRACE(describe(a.x) + ", 2^" + std::to_string(std::log2(a.distance)) + " ulp from a midpoint");
    ASSERT_LT(a.distance, 0x1p-51);
    // The frozen sine is MPFR's (cheap to check again; the search was not).
    ASSERT_EQ(a.sine, mpfr_reference::sine(a.x));
    closest = std::min(closest, a.distance);
    for (const ExtendedParts& x : {a.x, negated(a.x)}) {
      checker.check(x, true);
      if (!extended_sine_detail::rounding_is_certain(extended_sine_detail::fast_sine(x))) ++deferred;
      if (!(fast_rounding(x) == mpfr_reference::sine(x))) ++fast_wrong;
    }
  }
  std::printf(
      "[ hard arguments ] closest 2^%.3f ulp from a midpoint; %ld deferred to the accurate path, %ld of "
      "them rounded wrongly by the fast path alone\n",
      std::log2(closest), deferred, fast_wrong);
  EXPECT_LT(std::log2(closest), -73.98);
  EXPECT_EQ(checker.mismatches(), 0);
  // The table is hard: every argument needs the accurate path, and some
  // would come out one ulp off without it.
  EXPECT_EQ(deferred, 2 * static_cast<long>(arguments.size()));
  EXPECT_GT(fast_wrong, 0);
}

// The accurate path within ACCURATE_ERROR_BOUND of a 400-bit sine, on
// random arguments over the domain, the binades' closest multiples of pi/2
// (the smallest reduced arguments) and the hard arguments; and its rounding
// is MPFR's.
TEST(ExtendedSineAccurateTest, StaysWithinItsBound) {
  constexpr mpfr_prec_t PRECISION = 400;
  constexpr int RANDOM_ARGUMENTS = 20'000;
  constexpr std::int32_t LOWEST_EXPONENT = -70;
  constexpr int HARD_EVERY = 16;
  std::vector<ExtendedParts> arguments;
  std::mt19937_64 random(0xACC0);
  for (int i = 0; i < RANDOM_ARGUMENTS; ++i) {
    const auto exponent = static_cast<std::int32_t>(
        LOWEST_EXPONENT + static_cast<std::int64_t>(random() % (EXTENDED_SINE_DOMAIN_EXPONENT - LOWEST_EXPONENT)));
    arguments.push_back(ExtendedParts{(random() & 1) != 0, exponent, random() | TOP_BIT});
  }
  for (const BinadeMinimum& b : reduction_minima()) arguments.push_back(b.x);
  for (std::size_t i = 0; i < hard_arguments().size(); i += HARD_EVERY) arguments.push_back(hard_arguments()[i].x);
  // Either side of pi/4, where the fast path's choice of reduction flips.
  arguments.push_back(ExtendedParts{false, -1, 0xC90FDAA22168C234});
  arguments.push_back(ExtendedParts{false, -1, 0xC90FDAA22168C235});

  const double bound_log2 = std::log2(extended_sine_detail::ACCURATE_ERROR_BOUND);
  double largest_log2 = -std::numeric_limits<double>::infinity();
  Real argument(EXTENDED_PRECISION), exact(PRECISION), accurate(PRECISION), error(PRECISION);
  for (const ExtendedParts& x : arguments) {
    SCOPED_TRACE(describe(x));
    const AccurateSine a = extended_sine_detail::accurate_sine(x);
    set_parts(argument.get(), x);
    mpfr_sin(exact.get(), argument.get(), MPFR_RNDN);
    set_accurate(accurate.get(), a);
    mpfr_sub(error.get(), accurate.get(), exact.get(), MPFR_RNDN);
    if (!mpfr_zero_p(error.get())) {
      const double relative_log2 = log2_of(error.get()) - log2_of(exact.get());
      largest_log2 = std::max(largest_log2, relative_log2);
      EXPECT_LT(relative_log2, bound_log2);
    }
    Real rounded(EXTENDED_PRECISION);
    mpfr_set(rounded.get(), accurate.get(), MPFR_RNDN);
    EXPECT_EQ(get_parts(rounded.get()), mpfr_reference::sine(x));
    if (testing::Test::HasFailure()) break;
  }
  std::printf("[ accurate path ] %zu arguments, largest error 2^%.1f relative (bound 2^%.0f)\n", arguments.size(),
              largest_log2, bound_log2);
}

struct SpecialCase {
  const char* name;
  ExtendedParts x;
};

// Each is checked with both signs.
const SpecialCase SPECIAL_CASES[] = {
    {"zero", {false, 0, 0}},
    {"2^-70", {false, -70, TOP_BIT}},
    {"largest returned as it is, below 2^-64", {false, -65, ALL_ONES}},
    {"2^-64, smallest through the polynomial", {false, -64, TOP_BIT}},
    {"largest below 2^-32, the last that is its own rounded sine", {false, -33, ALL_ONES}},
    {"2^-32", {false, -32, TOP_BIT}},
    {"largest below one half", {false, -2, ALL_ONES}},
    {"one half", {false, -1, TOP_BIT}},
    // floor(pi/4 * 2^64) = 0xC90FDAA22168C234: the last value below pi/4.
    {"two below pi/4", {false, -1, 0xC90FDAA22168C233}},
    {"largest below pi/4", {false, -1, 0xC90FDAA22168C234}},
    {"smallest above pi/4", {false, -1, 0xC90FDAA22168C235}},
    {"next above pi/4", {false, -1, 0xC90FDAA22168C236}},
    {"one", {false, 0, TOP_BIT}},
    {"2^22", {false, 22, TOP_BIT}},
    {"largest in the domain, 2^23 - ulp", {false, 22, ALL_ONES}},
};

TEST(ExtendedSineTest, MatchesMpfrOnSpecialValues) {
  SineChecker checker("special values");
  for (const SpecialCase& c : SPECIAL_CASES) {
    SCOPED_TRACE(c.name);
    checker.check(c.x, true);
    checker.check(negated(c.x), true);
  }
  EXPECT_EQ(checker.mismatches(), 0);
  // The figure extended_sine.cc gives for how close the fast path comes to
  // its bound: 2^-107.20, just above pi/4 (the cosine series at |r| = pi/4).
  EXPECT_GT(checker.largest_relative_log2(), -107.21);
  EXPECT_EQ(extended_sine(ExtendedParts{}), ExtendedParts{});
}

TEST(ExtendedSineTest, OutsideTheDomainGivesAValidValue) {
  // Unspecified, but a valid ExtendedParts (zero, or a normalized significand),
  // for any exponent at all; and below the domain, x itself.
  const ExtendedParts HUGE_ARGUMENTS[] = {
      {false, EXTENDED_SINE_DOMAIN_EXPONENT, TOP_BIT},
      {true, 63, ALL_ONES},
      {false, std::numeric_limits<std::int32_t>::max(), TOP_BIT},
  };
  for (const ExtendedParts& x : HUGE_ARGUMENTS) {
    SCOPED_TRACE(describe(x));
    const ExtendedParts s = extended_sine(x);
    EXPECT_TRUE(s == ExtendedParts{} || (s.significand & TOP_BIT) != 0) << describe(s);
  }
  const ExtendedParts tiniest{true, std::numeric_limits<std::int32_t>::min(), TOP_BIT};
  EXPECT_EQ(extended_sine(tiniest), tiniest);
}

// ---------------------------------------------------------------------------
// The arguments real tones give at their crests and zero crossings, where the
// sample's truncation is closest to changing.

struct ToneCase {
  std::uint16_t sample_rate;
  std::uint16_t frequency;
  std::uint16_t phase;
};

const ToneCase TONES[] = {
    {44100, 19997, 0}, {4000, 1000, 0}, {11025, 1000, 90}, {44100, 440, 0}, {8000, 4, 360}, {22050, 3000, 45},
};

class ToneArgumentTest : public testing::TestWithParam<ToneCase> {};

TEST_P(ToneArgumentTest, MatchesMpfrAtCrestsAndZeroCrossings) {
  constexpr std::uint16_t DURATION = 30;  // the longest tone
  constexpr double NEAR = 1e-6;
  // Candidates come from the double-precision sine of the argument rounded
  // to a double (off by ~1e-9 at worst here), so the window is wider.
  constexpr double CANDIDATE = 2 * NEAR;

  const ToneCase& tone = GetParam();
  ToneParameters p;
  p.file_name = "unused";
  p.sample_rate = tone.sample_rate;
  p.frequency = tone.frequency;
  p.duration = DURATION;
  p.amplitude = 100;
  p.phase = tone.phase;
  const mpfr_reference::ReferenceTone reference(p);

  SineChecker checker("tone " + std::to_string(tone.sample_rate) + "/" + std::to_string(tone.frequency) + "/" +
                      std::to_string(tone.phase));
  const std::int32_t samples = static_cast<std::int32_t>(DURATION) * tone.sample_rate;
  for (std::int32_t n = 0; n < samples; ++n) {
    const ExtendedParts x = reference.argument(n);
    const double approximate = std::fabs(std::sin(to_double(x)));
    if (approximate > CANDIDATE && approximate < 1 - CANDIDATE) continue;
    const double s = std::fabs(to_double(mpfr_reference::sine(x)));
    if (s <= NEAR || s >= 1 - NEAR) checker.check(x, true);
  }
  EXPECT_GT(checker.checked(), 0) << "no crest or zero crossing in this tone";
  EXPECT_EQ(checker.mismatches(), 0);
}

INSTANTIATE_TEST_SUITE_P(Tones, ToneArgumentTest, testing::ValuesIn(TONES),
                         [](const testing::TestParamInfo<ToneCase>& test_info) {
                           return "Rate" + std::to_string(test_info.param.sample_rate) + "Hz" +
                                  std::to_string(test_info.param.frequency) + "Phase" +
                                  std::to_string(test_info.param.phase);
                         });

}  // namespace
