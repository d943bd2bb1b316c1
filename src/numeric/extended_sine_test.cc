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
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mpfr_reference.h"
#include "tone/tone_parameters.h"

namespace {

using extended_sine_detail::UnroundedSine;

constexpr std::uint64_t TOP_BIT = std::uint64_t{1} << 63;
constexpr std::uint64_t ALL_ONES = ~std::uint64_t{0};
constexpr mpfr_prec_t EXTENDED_PRECISION = 64;
// The sine the unrounded result is measured against: the bound to check is
// 2^-107 relative, so 200 bits measure it with 90 bits to spare.
constexpr mpfr_prec_t MEASURE_PRECISION = 200;
// pi for the multiples of pi/2: k pi/2 with k < 2^23 then carries 290 bits
// below its leading one, far more than rounding it to 64 bits needs.
constexpr mpfr_prec_t MULTIPLE_PRECISION = 320;
// For the constants: enough that floor and round of 2^256 * 2/pi and the
// like cannot come out wrong.
constexpr mpfr_prec_t CONSTANT_PRECISION = 1024;

// An MPFR variable of a given precision that frees itself.
class Real {
 public:
  explicit Real(mpfr_prec_t precision) { mpfr_init2(value_, precision); }
  ~Real() { mpfr_clear(value_); }
  Real(const Real&) = delete;
  Real& operator=(const Real&) = delete;
  mpfr_ptr get() { return value_; }

 private:
  mpfr_t value_;
};

// A GMP integer that frees itself.
class Integer {
 public:
  Integer() { mpz_init(value_); }
  ~Integer() { mpz_clear(value_); }
  Integer(const Integer&) = delete;
  Integer& operator=(const Integer&) = delete;
  mpz_ptr get() { return value_; }

 private:
  mpz_t value_;
};

// Sets out (at least 64 bits) to x, exactly.
void set_extended(mpfr_ptr out, const ExtendedParts& x) {
  mpfr_set_uj(out, x.significand, MPFR_RNDN);
  mpfr_mul_2si(out, out, x.exponent - 63, MPFR_RNDN);
  if (x.negative) mpfr_neg(out, out, MPFR_RNDN);
}

// Returns v, a value with a 64-bit significand, as ExtendedParts.
ExtendedParts get_extended(mpfr_ptr v) {
  if (mpfr_zero_p(v)) return ExtendedParts{};
  // MPFR's exponent puts the leading bit at 2^(exp - 1).
  const auto exponent = static_cast<std::int32_t>(mpfr_get_exp(v) - 1);
  Real scaled(EXTENDED_PRECISION);
  mpfr_abs(scaled.get(), v, MPFR_RNDN);
  mpfr_mul_2si(scaled.get(), scaled.get(), 63 - exponent, MPFR_RNDN);  // exact: a power of two
  return ExtendedParts{mpfr_sgn(v) < 0, exponent, static_cast<std::uint64_t>(mpfr_get_uj(scaled.get(), MPFR_RNDN))};
}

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

// Checks extended_sine against MPFR's correctly rounded sine over one group
// of arguments, and measures how close the unrounded value comes to the
// exact sine. Reports the group when it goes out of scope.
class SineChecker {
 public:
  explicit SineChecker(std::string group) : group_(std::move(group)) {}
  SineChecker(const SineChecker&) = delete;
  SineChecker& operator=(const SineChecker&) = delete;

  ~SineChecker() {
    std::printf(
        "[ %s ] %ld arguments, %ld differ from MPFR; largest error before rounding "
        "2^%.1f ulp (2^%.1f relative) over %ld measured\n",
        group_.c_str(), checked_, mismatches_, largest_ulps_log2_, largest_relative_log2_, measured_);
    testing::Test::RecordProperty(group_ + " arguments", std::to_string(checked_));
    testing::Test::RecordProperty(group_ + " mismatches", std::to_string(mismatches_));
  }

  // `measure` also takes the unrounded value against a 200-bit sine (slower).
  void check(const ExtendedParts& x, bool measure) {
    ++checked_;
    const ExtendedParts expected = mpfr_reference::sine(x);
    const ExtendedParts actual = extended_sine(x);
    if (!(actual == expected) && ++mismatches_ <= MISMATCHES_SHOWN) {
      ADD_FAILURE() << group_ << ": sin(" << describe(x) << ") gave " << describe(actual) << ", MPFR "
                    << describe(expected);
    }
    if (measure && x.significand != 0) measure_unrounded(x, expected);
  }

  long checked() const { return checked_; }
  long mismatches() const { return mismatches_; }

 private:
  static constexpr long MISMATCHES_SHOWN = 10;
  // The bound extended_sine.cc derives for the unrounded value.
  static constexpr double RELATIVE_ERROR_BOUND_LOG2 = -107;

  void measure_unrounded(const ExtendedParts& x, const ExtendedParts& expected) {
    ++measured_;
    Real argument(EXTENDED_PRECISION), exact(MEASURE_PRECISION);
    set_extended(argument.get(), x);
    mpfr_sin(exact.get(), argument.get(), MPFR_RNDN);

    const UnroundedSine u = extended_sine_detail::unrounded_sine(x);
    Real unrounded(2 * EXTENDED_PRECISION), low(EXTENDED_PRECISION);
    mpfr_set_uj(unrounded.get(), high_word(u.significand), MPFR_RNDN);
    mpfr_mul_2ui(unrounded.get(), unrounded.get(), 64, MPFR_RNDN);
    mpfr_set_uj(low.get(), low_word(u.significand), MPFR_RNDN);
    mpfr_add(unrounded.get(), unrounded.get(), low.get(), MPFR_RNDN);  // exact in 128 bits
    mpfr_mul_2si(unrounded.get(), unrounded.get(), u.exponent - 127, MPFR_RNDN);
    if (u.negative) mpfr_neg(unrounded.get(), unrounded.get(), MPFR_RNDN);

    Real error(MEASURE_PRECISION);
    mpfr_sub(error.get(), unrounded.get(), exact.get(), MPFR_RNDN);
    if (mpfr_zero_p(error.get())) return;
    long error_exponent = 0, exact_exponent = 0;
    const double error_log2 = std::log2(std::fabs(mpfr_get_d_2exp(&error_exponent, error.get(), MPFR_RNDN))) +
                              static_cast<double>(error_exponent);
    const double exact_log2 = std::log2(std::fabs(mpfr_get_d_2exp(&exact_exponent, exact.get(), MPFR_RNDN))) +
                              static_cast<double>(exact_exponent);
    const double relative_log2 = error_log2 - exact_log2;
    // One ulp of the 64-bit result is 2^(exponent - 63).
    const double ulps_log2 = error_log2 - (expected.exponent - 63);
    largest_relative_log2_ = std::max(largest_relative_log2_, relative_log2);
    largest_ulps_log2_ = std::max(largest_ulps_log2_, ulps_log2);
    if (relative_log2 > RELATIVE_ERROR_BOUND_LOG2 && ++bound_violations_ <= MISMATCHES_SHOWN) {
      ADD_FAILURE() << group_ << ": sin(" << describe(x) << ") before rounding is off by 2^" << relative_log2
                    << " relative, beyond the bound of 2^" << RELATIVE_ERROR_BOUND_LOG2;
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

TEST(ExtendedSineConstantsTest, TwoOverPiIsTheFirst256BitsFromMpfr) {
  Real value(CONSTANT_PRECISION);
  Integer bits;
  mpfr_const_pi(value.get(), MPFR_RNDN);
  mpfr_ui_div(value.get(), 2, value.get(), MPFR_RNDN);
  mpfr_mul_2ui(value.get(), value.get(), 256, MPFR_RNDN);
  mpfr_get_z(bits.get(), value.get(), MPFR_RNDD);
  const std::vector<std::uint64_t> stored(std::begin(extended_sine_detail::TWO_OVER_PI),
                                          std::end(extended_sine_detail::TWO_OVER_PI));
  EXPECT_EQ(words_of(bits.get(), 4), stored);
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
}

TEST(ExtendedSineConstantsTest, CoefficientsAreRoundedReciprocalFactorials) {
  struct Series {
    const char* name;
    const UInt128* coefficients;
    unsigned first_factorial;  // of the coefficient of z^0; each next one is 2 further
  };
  const Series series[] = {
      {"sine", extended_sine_detail::SINE_COEFFICIENTS, 3},
      {"cosine", extended_sine_detail::COSINE_COEFFICIENTS, 2},
  };
  for (const Series& s : series) {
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
  // The k whose nearest 64-bit values come closest to k pi/2 within their
  // binades above EVERY_K_UP_TO (continued-fraction convergents of
  // pi * 2^(62 - e) for e = 17, 21, 22, found with mpmath).
  constexpr std::uint64_t CLOSEST_K[] = {114'793, 2'089'221, 3'007'565, 4'178'442};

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
      checker.check(get_extended(value.get()), i == 0);
      mpfr_nextabove(value.get());
    }
  };
  for (std::uint64_t k = 1; k <= EVERY_K_UP_TO; ++k) check_around(k);
  std::mt19937_64 random(0x4A1F41);
  for (int i = 0; i < RANDOM_K; ++i) check_around(EVERY_K_UP_TO + 1 + random() % (LAST_K - EVERY_K_UP_TO));
  for (const std::uint64_t k : CLOSEST_K) check_around(k);
  check_around(LAST_K);
  EXPECT_EQ(checker.mismatches(), 0);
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
  EXPECT_EQ(extended_sine(ExtendedParts{}), ExtendedParts{});
}

TEST(ExtendedSineTest, OutsideTheDomainGivesAValidValue) {
  // Unspecified, but a valid ExtendedParts (zero, or a normalized significand),
  // for any exponent at all; and below the domain, x itself.
  const ExtendedParts huge[] = {
      {false, EXTENDED_SINE_DOMAIN_EXPONENT, TOP_BIT},
      {true, 63, ALL_ONES},
      {false, std::numeric_limits<std::int32_t>::max(), TOP_BIT},
  };
  for (const ExtendedParts& x : huge) {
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
