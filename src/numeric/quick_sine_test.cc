// SPDX-License-Identifier: MIT
#include "numeric/quick_sine.h"

// <cstdint> before <mpfr.h>: MPFR declares its uintmax_t functions only
// when the type is already known.
#include <cstdint>
#include <mpfr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mpfr_reference.h"
#include "mpfr_values.h"
#include "numeric/vector_path.h"
#include "numeric/quick_sine_paths.h"
#include "make_tone.h"
#include "tone/program_pi.h"

namespace {

// Far more than a double's 53 bits and the 2^-30 bound to be checked, and
// than the 2^-84 of pi the two pieces are claimed to keep.
constexpr mpfr_prec_t PRECISION = 128;

using mpfr_values::Real;

// The value of a double rounded from v: to nearest, or toward zero.
double to_double(mpfr_ptr v, mpfr_rnd_t rounding = MPFR_RNDN) { return mpfr_get_d(v, rounding); }

// ---------------------------------------------------------------------------
// The stored constants, recomputed.

TEST(QuickSineConstantsTest, ReductionConstantsComeFromMpfrPi) {
  using namespace quick_sine_detail;
  Real pi(PRECISION), v(PRECISION);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  mpfr_ui_div(v.get(), 1, pi.get(), MPFR_RNDN);
  EXPECT_EQ(ONE_OVER_PI, to_double(v.get()));

  // PI_1: pi cut to 27 significant bits, so that k * PI_1 is exact for k < 2^22.
  Real cut(27);
  mpfr_set(cut.get(), pi.get(), MPFR_RNDZ);
  EXPECT_EQ(PI_1, to_double(cut.get()));

  // PI_2: the rest, rounded to a double, and what it leaves below 2^-84.
  mpfr_sub_d(v.get(), pi.get(), PI_1, MPFR_RNDN);  // exact at 128 bits
  EXPECT_EQ(PI_2, to_double(v.get()));
  mpfr_sub_d(v.get(), v.get(), PI_2, MPFR_RNDN);
  EXPECT_LT(std::fabs(to_double(v.get())), 0x1p-84);
}

TEST(QuickSineConstantsTest, CoefficientsAreRoundedReciprocalFactorials) {
  using namespace quick_sine_detail;
  const double coefficients[] = {S3, S5, S7, S9, S11, S13};
  for (int k = 0; k < 6; ++k) {
    const int n = 2 * k + 3;
    SCOPED_TRACE("1/" + std::to_string(n) + "!");
    Real factorial(PRECISION), v(PRECISION);
    mpfr_fac_ui(factorial.get(), static_cast<unsigned long>(n), MPFR_RNDN);  // exact: 13! < 2^33
    mpfr_ui_div(v.get(), 1, factorial.get(), MPFR_RNDN);
    if (k % 2 == 0) mpfr_neg(v.get(), v.get(), MPFR_RNDN);
    EXPECT_EQ(coefficients[k], to_double(v.get()));
  }
  EXPECT_EQ(LAST_POWER, 13);
}

TEST(QuickSineConstantsTest, BudgetTermsHoldAgainstMpfr) {
  using namespace quick_sine_detail;
  // R_MAX bounds pi/2 + 2^-28, and the remainder bound R_MAX^15 / 15!.
  Real pi(PRECISION), v(PRECISION), factorial(PRECISION);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  mpfr_div_2ui(v.get(), pi.get(), 1, MPFR_RNDN);
  mpfr_add_d(v.get(), v.get(), 0x1p-28, MPFR_RNDN);
  EXPECT_LT(mpfr_cmp_d(v.get(), R_MAX), 0);
  mpfr_set_d(v.get(), R_MAX, MPFR_RNDN);
  mpfr_pow_ui(v.get(), v.get(), LAST_POWER + 2, MPFR_RNDU);
  mpfr_fac_ui(factorial.get(), LAST_POWER + 2, MPFR_RNDN);
  mpfr_div(v.get(), v.get(), factorial.get(), MPFR_RNDU);
  EXPECT_LE(mpfr_cmp_d(v.get(), TAYLOR_REMAINDER), 0);
}

// ---------------------------------------------------------------------------
// The sine against MPFR, on every path this machine runs.

// Computes a group of arguments on the scalar quick_sine and on every
// supported vector path, and measures each against MPFR. Reports the
// largest error of each when it goes out of scope.
class QuickSineChecker {
 public:
  explicit QuickSineChecker(std::string group) : group_(std::move(group)) {}
  QuickSineChecker(const QuickSineChecker&) = delete;
  QuickSineChecker& operator=(const QuickSineChecker&) = delete;

  void check(const std::vector<double>& x) {
    const auto count = static_cast<std::int32_t>(x.size());
    std::vector<std::vector<double>> sines(1 + supported_vector_paths().size(), std::vector<double>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i) sines[0][i] = quick_sine(x[i]);
    for (std::size_t p = 0; p < supported_vector_paths().size(); ++p) {
      quick_sines(supported_vector_paths()[p], x.data(), sines[p + 1].data(), count);
    }
    Real argument(PRECISION), exact(PRECISION), error(PRECISION);
    for (std::size_t i = 0; i < x.size(); ++i) {
      mpfr_set_d(argument.get(), x[i], MPFR_RNDN);
      mpfr_sin(exact.get(), argument.get(), MPFR_RNDN);
      for (std::size_t p = 0; p < sines.size(); ++p) {
        if (std::bit_cast<std::uint64_t>(sines[p][i]) != std::bit_cast<std::uint64_t>(sines[0][i])) ++differ_[p];
        mpfr_sub_d(error.get(), exact.get(), sines[p][i], MPFR_RNDN);  // exact enough at 128 bits
        const double e = std::fabs(to_double(error.get(), MPFR_RNDA));
        largest_[p] = std::max(largest_[p], e);
        if (e > QUICK_SINE_ERROR && ++failures_ <= FAILURES_SHOWN) {
          ADD_FAILURE() << group_ << ", " << name_of(p) << " path: quick sine of " << std::hexfloat << x[i] << " is "
                        << sines[p][i] << ", off by " << e << ", beyond the bound " << QUICK_SINE_ERROR;
        }
      }
    }
    checked_ += static_cast<long>(x.size());
  }

  ~QuickSineChecker() {
    std::printf("[ %s ] %ld arguments; largest error", group_.c_str(), checked_);
    for (std::size_t p = 0; p < 1 + supported_vector_paths().size(); ++p) {
      std::printf("%s 2^%.2f (%s)", p == 0 ? "" : ",", std::log2(largest_[p]), name_of(p));
    }
    std::printf("; bound 2^%.0f; bits other than the scalar's:", std::log2(QUICK_SINE_ERROR));
    for (std::size_t p = 1; p < 1 + supported_vector_paths().size(); ++p) {
      std::printf("%s %.2f %% (%s)", p == 1 ? "" : ",",
                  100.0 * static_cast<double>(differ_[p]) / static_cast<double>(checked_), name_of(p));
    }
    std::printf("\n");
  }

  // The largest error of the scalar quick_sine so far.
  double largest_scalar_error() const { return largest_[0]; }

 private:
  static constexpr int FAILURES_SHOWN = 5;

  // Row 0 is the scalar quick_sine, row p + 1 the p-th supported path.
  static const char* name_of(std::size_t row) {
    return row == 0 ? "scalar" : vector_path_name(supported_vector_paths()[row - 1]);
  }

  std::string group_;
  long checked_ = 0;
  int failures_ = 0;
  double largest_[4] = {0, 0, 0, 0};
  long differ_[4] = {0, 0, 0, 0};
};

TEST(QuickSineTest, WithinBoundOnRandomArgumentsOverTheDomain) {
  // Uniform in the exponent from 2^-30 to just below 2^23 with a random
  // significand and sign, and uniform over (-2^23, 2^23) itself, where the
  // large half-turn counts lie.
  constexpr int ARGUMENTS = 100'000;
  std::mt19937_64 random(0x0C1C5EED);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> x;
  for (int i = 0; i < ARGUMENTS; ++i) {
    const double sign = (random() & 1) != 0 ? -1.0 : 1.0;
    const double magnitude =
        i % 2 == 0 ? std::ldexp(1.0 + unit(random), static_cast<int>(random() % 53) - 30) : unit(random) * 0x1p23;
    x.push_back(sign * std::min(magnitude, std::nextafter(0x1p23, 0.0)));
  }
  QuickSineChecker checker("random arguments");
  checker.check(x);
}

TEST(QuickSineTest, WithinBoundNextToMultiplesOfHalfPi) {
  // The doubles nearest k pi/2, and a few ulps either side: the smallest
  // reduced arguments (k even) and the ones at the ends of the polynomial's
  // interval, where k itself is decided by a hair (k odd). Every k up to
  // 5000, then k spread up to the last below 2^23.
  constexpr std::uint64_t EVERY_K_UP_TO = 5'000;
  constexpr std::uint64_t LAST_K = 5'340'353;  // floor(2^24 / pi)
  constexpr int SPREAD_K = 5'000;
  constexpr int ULPS_AROUND = 2;
  std::vector<double> x;
  Real pi(PRECISION), multiple(PRECISION);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  const auto add_around = [&](std::uint64_t k) {
    mpfr_mul_ui(multiple.get(), pi.get(), k, MPFR_RNDN);
    mpfr_div_2ui(multiple.get(), multiple.get(), 1, MPFR_RNDN);
    double v = to_double(multiple.get());
    for (int i = 0; i < ULPS_AROUND; ++i) v = std::nextafter(v, 0.0);
    for (int i = -ULPS_AROUND; i <= ULPS_AROUND; ++i, v = std::nextafter(v, 0x1p24)) {
      x.push_back(v);
      x.push_back(-v);
    }
  };
  for (std::uint64_t k = 1; k <= EVERY_K_UP_TO; ++k) add_around(k);
  for (int i = 0; i <= SPREAD_K; ++i) {
    add_around(EVERY_K_UP_TO + (LAST_K - EVERY_K_UP_TO) * static_cast<std::uint64_t>(i) / SPREAD_K);
  }
  QuickSineChecker checker("next to multiples of pi/2");
  checker.check(x);
  // Where |r| nears pi/2 the error reaches 2^-30.49, the Taylor remainder, as
  // quick_sine.h says.
  EXPECT_GT(checker.largest_scalar_error(), std::exp2(-30.5));
}

TEST(QuickSineTest, WithinBoundOnTheQuickArgumentsOfExtremeTones) {
  // n * step + phase in doubles, as the generator forms them, for the tones
  // at the corners of the settings: the largest arguments (44100 Hz,
  // 19997 Hz, 30 s), the largest step (4000 Hz, 19997 Hz), the smallest
  // (44100 Hz, 4 Hz) with the largest phase. Every 13th sample keeps the
  // run short; each tone starts at another residue.
  const ToneParameters TONES[] = {
      make_tone(44100, 19997, 30, 100, 0, 16),
      make_tone(4000, 19997, 30, 100, 359, 16),
      make_tone(44100, 4, 30, 100, 360, 16),
      make_tone(44100, 19997, 30, 100, 360, 16),
  };
  constexpr std::int32_t EVERY = 13;
  const auto pi_value = static_cast<double>(PI_FLOAT);
  std::vector<double> x;
  int tone_number = 0;
  for (const ToneParameters& p : TONES) {
    const mpfr_reference::ReferenceTone reference(p);
    const double step = (2.0 * pi_value) / static_cast<double>(reference.period());
    const double phase = p.phase * pi_value / 180.0;
    const std::int32_t total = p.duration * p.sample_rate;
    for (std::int32_t n = tone_number % EVERY; n < total; n += EVERY) x.push_back(n * step + phase);
    ++tone_number;
  }
  QuickSineChecker checker("quick arguments of extreme tones");
  checker.check(x);
}

// The baseline path rounds every product and sum as the scalar code does,
// so it gives the scalar bits, lane for lane, in full vectors and in a
// partial last one.
TEST(QuickSineTest, BaselinePathGivesTheScalarBits) {
  std::vector<double> x;
  for (int i = 0; i < 1001; ++i) x.push_back(i * 8377.123 - 4.1e6);
  std::vector<double> out(x.size());
  quick_sines(VectorPath::baseline, x.data(), out.data(), static_cast<std::int32_t>(x.size()));
  for (std::size_t i = 0; i < x.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(out[i]), std::bit_cast<std::uint64_t>(quick_sine(x[i])));
  }
}

// AVX-512 fuses the same multiply-adds as AVX2, each rounded once, so the two
// give the same bits, as quick_sine_paths.h says. Only where a machine has
// both.
TEST(QuickSineTest, FusedPathsGiveTheSameBits) {
  const auto paths = supported_vector_paths();
  const auto has = [&paths](VectorPath p) { return std::find(paths.begin(), paths.end(), p) != paths.end(); };
  if (!has(VectorPath::avx2) || !has(VectorPath::avx512)) GTEST_SKIP() << "this machine lacks AVX2 or AVX-512";
  std::mt19937_64 random(0xF05ED);
  std::uniform_real_distribution<double> domain(-0x1p23, 0x1p23);
  std::vector<double> x(100'003);
  for (double& v : x) v = domain(random);
  std::vector<double> avx2(x.size()), avx512(x.size());
  quick_sines(VectorPath::avx2, x.data(), avx2.data(), static_cast<std::int32_t>(x.size()));
  quick_sines(VectorPath::avx512, x.data(), avx512.data(), static_cast<std::int32_t>(x.size()));
  for (std::size_t i = 0; i < x.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(avx512[i]), std::bit_cast<std::uint64_t>(avx2[i])) << std::hexfloat << x[i];
  }
}

}  // namespace
