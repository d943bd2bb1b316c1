// SPDX-License-Identifier: MIT
// The quick A sin(pi x) of the ideal tone against MPFR: its constants, the
// polynomial's measured error against its bound for each number of terms
// and several amplitudes, and the whole contract (reduction and polynomial)
// for phases across the turn, with product and sum rounded apart and fused.

#include "numeric/sinpi_quick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <mpfr.h>
#include <random>
#include <string>
#include <vector>

#include "mpfr_values.h"

namespace {

using mpfr_values::Real;
constexpr mpfr_prec_t PRECISION = 256;

// a * b + c rounded once, in scalar code: what the AVX2 and AVX-512 paths
// compute lane by lane.
struct ScalarFusedMulAdd {
  static double apply(double a, double b, double c) { return std::fma(a, b, c); }
};

TEST(SinpiQuickConstantsTest, CoefficientsArePowersOfPiOverFactorialsRounded) {
  using namespace sinpi_quick_detail;
  Real pi(PRECISION), v(PRECISION), factorial(PRECISION);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  for (int k = 0; k <= MAX_TERMS; ++k) {
    const unsigned long n = 2 * static_cast<unsigned long>(k) + 1;
    SCOPED_TRACE(testing::Message() << "pi^" << n << "/" << n << "!");
    mpfr_pow_ui(v.get(), pi.get(), n, MPFR_RNDN);
    mpfr_fac_ui(factorial.get(), n, MPFR_RNDN);
    mpfr_div(v.get(), v.get(), factorial.get(), MPFR_RNDN);
    if (k % 2 == 1) mpfr_neg(v.get(), v.get(), MPFR_RNDN);
    EXPECT_EQ(C[k], mpfr_get_d(v.get(), MPFR_RNDN));
  }
}

// The phases to try: the edges of the half turns and the zeros, the
// crests, points where |r| is largest, a fixed-seed sweep, and one near the
// zeros, to the short polynomial's reach and past it.
std::vector<std::uint64_t> test_phases() {
  std::vector<std::uint64_t> phases;
  const std::uint64_t quarter = std::uint64_t{1} << 62;  // x = 1/2
  for (const std::uint64_t centre : {std::uint64_t{0}, quarter, 2 * quarter, 3 * quarter}) {
    for (std::uint64_t d = 0; d < 4096; d += 97) {
      phases.push_back(centre + d);
      phases.push_back(centre - d);
      phases.push_back(centre + (d << 20));
      phases.push_back(centre - (d << 40));
    }
  }
  std::mt19937_64 random(20261221);
  for (int i = 0; i < 10000; ++i) phases.push_back(random());
  const std::uint64_t reach = std::uint64_t{1} << 57;  // |r| = SINPI_NEAR_ZERO_REACH
  static_assert(0x1p57 * 0x1p-63 == SINPI_NEAR_ZERO_REACH);
  for (const std::uint64_t zero : {std::uint64_t{0}, 2 * quarter}) {
    phases.push_back(zero + reach);
    phases.push_back(zero - reach);
    for (int i = 0; i < 2000; ++i) phases.push_back(zero + (random() >> 5) - reach * 2);
  }
  return phases;
}

// A full scale, a level, 1 and the floor of -200 dB.
const double AMPLITUDES[] = {1.0, 32767.0, 0.123456789, 1e-10};

// sin(pi theta 2^-63) into out.
void exact_sinpi(mpfr_ptr out, std::uint64_t theta) {
  Real x(PRECISION);
  mpfr_set_uj(x.get(), theta, MPFR_RNDN);  // exact
  mpfr_div_2ui(x.get(), x.get(), 63, MPFR_RNDN);
  mpfr_sinpi(out, x.get(), MPFR_RNDN);
}

// r h, exactly, minus A s, over A |s| (or A for the absolute form).
double error_of(const SinpiParts<double>& p, double a, mpfr_ptr s, bool relative) {
  Real product(PRECISION), expected(PRECISION), error(PRECISION);
  mpfr_set_d(product.get(), p.r, MPFR_RNDN);
  mpfr_mul_d(product.get(), product.get(), p.h, MPFR_RNDN);  // exact: 106 bits
  mpfr_mul_d(expected.get(), s, a, MPFR_RNDN);
  mpfr_sub(error.get(), product.get(), expected.get(), MPFR_RNDN);
  mpfr_div_d(error.get(), error.get(), a, MPFR_RNDN);
  if (relative) mpfr_div(error.get(), error.get(), s, MPFR_RNDN);
  return std::fabs(mpfr_get_d(error.get(), MPFR_RNDN));
}

template <int Terms, class MulAdd>
SinpiParts<double> parts(std::uint64_t theta, double a) {
  const SinpiCoefficients<Terms> c = sinpi_coefficients<Terms>(a);
  double k[Terms];
  for (int i = 0; i < Terms; ++i) k[i] = c.k[i];
  return sinpi_parts_lanes<double, std::uint64_t, MulAdd, Terms>(theta, k);
}

// Each polynomial with its bound over the reach it is trusted in: every
// term over the half turn, the first few near the zeros.
template <int Terms, class MulAdd>
void check_polynomial_error(const char* name, double bound = SINPI_RELATIVE_ERROR<Terms>,
                            double reach = sinpi_quick_detail::REACH_MAX) {
  // Phases with their last 11 bits clear: the reduced integer then has at
  // most 51 significant bits, its conversion is exact, r~ = r, and this
  // measures the polynomial alone against SINPI_RELATIVE_ERROR.
  double worst = 0;
  Real s(PRECISION);
  for (const double a : AMPLITUDES) {
    for (std::uint64_t theta : test_phases()) {
      theta &= ~std::uint64_t{0x7FF};
      const SinpiParts<double> p = parts<Terms, MulAdd>(theta, a);
      if (std::fabs(p.r) > reach) continue;
      exact_sinpi(s.get(), theta);
      if (mpfr_zero_p(s.get())) {
        EXPECT_EQ(p.r * p.h, 0.0);
        continue;
      }
      const double relative = error_of(p, a, s.get(), true);
      ASSERT_LE(relative, bound) << std::hex << "theta 0x" << theta << ", A " << a;
      worst = std::max(worst, relative);
    }
  }
  std::printf("sinpi quick, %d terms, %s: worst relative error 2^%.2f, bound 2^%.2f\n", Terms, name, std::log2(worst),
              std::log2(bound));
}

// 10 terms, the ideal tone's, and 8, where the series left out rather than
// the roundings sets the bound; and the short one near the zeros.
TEST(SinpiQuickTest, PolynomialErrorStaysWithinItsBoundRoundedApart) {
  check_polynomial_error<8, PlainMulAdd>("rounded apart");
  check_polynomial_error<10, PlainMulAdd>("rounded apart");
  check_polynomial_error<SINPI_NEAR_ZERO_TERMS, PlainMulAdd>("rounded apart, near the zeros", SINPI_NEAR_ZERO_ERROR,
                                                             SINPI_NEAR_ZERO_REACH);
}
TEST(SinpiQuickTest, PolynomialErrorStaysWithinItsBoundFused) {
  check_polynomial_error<8, ScalarFusedMulAdd>("fused");
  check_polynomial_error<10, ScalarFusedMulAdd>("fused");
  check_polynomial_error<SINPI_NEAR_ZERO_TERMS, ScalarFusedMulAdd>("fused, near the zeros", SINPI_NEAR_ZERO_ERROR,
                                                                   SINPI_NEAR_ZERO_REACH);
}

// The whole contract for every phase, relative near the zeros too: with
// |r~ - r| <= R |r| and |sin(pi r)| >= 2 |r|, sin(pi r~) is within pi/2 R
// of sin(pi r) relative to it, so |r h - A sin(pi x)| <= (E (1 + pi/2 R) +
// pi/2 R) A |sin(pi x)|.
template <int Terms, class MulAdd>
void check_contract(double polynomial_bound = SINPI_RELATIVE_ERROR<Terms>,
                    double reach = sinpi_quick_detail::REACH_MAX) {
  Real s(PRECISION);
  const double spread = 3.1415927 / 2 * SINPI_REDUCTION_ERROR;
  const double bound = polynomial_bound * (1 + spread) + spread;
  for (const double a : {1.0, 2147483647.0, 1e-10}) {
    for (const std::uint64_t theta : test_phases()) {
      const SinpiParts<double> p = parts<Terms, MulAdd>(theta, a);
      if (std::fabs(p.r) > reach) continue;
      exact_sinpi(s.get(), theta);
      if (mpfr_zero_p(s.get())) {
        EXPECT_EQ(p.r * p.h, 0.0);
        continue;
      }
      ASSERT_LE(error_of(p, a, s.get(), true), bound) << std::hex << "theta 0x" << theta << ", A " << a;
    }
  }
}

TEST(SinpiQuickTest, ValueIsWithinTheBoundOfTheExactSineRoundedApart) {
  check_contract<8, PlainMulAdd>();
  check_contract<10, PlainMulAdd>();
  check_contract<SINPI_NEAR_ZERO_TERMS, PlainMulAdd>(SINPI_NEAR_ZERO_ERROR, SINPI_NEAR_ZERO_REACH);
}
TEST(SinpiQuickTest, ValueIsWithinTheBoundOfTheExactSineFused) {
  check_contract<8, ScalarFusedMulAdd>();
  check_contract<10, ScalarFusedMulAdd>();
  check_contract<SINPI_NEAR_ZERO_TERMS, ScalarFusedMulAdd>(SINPI_NEAR_ZERO_ERROR, SINPI_NEAR_ZERO_REACH);
}

TEST(SinpiQuickTest, SignFollowsTheHalfTurn) {
  const SinpiCoefficients<10> one = sinpi_coefficients<10>(1.0);
  // Crests and troughs: x = 1/2 and 3/2 give +1 and -1 within the bound.
  EXPECT_NEAR(scaled_sinpi_of_phase(std::uint64_t{1} << 62, one), 1.0, 0x1p-49);
  EXPECT_NEAR(scaled_sinpi_of_phase(std::uint64_t{3} << 62, one), -1.0, 0x1p-49);
  // Just past x = 1 the sine is negative, just before it positive.
  EXPECT_LT(scaled_sinpi_of_phase((std::uint64_t{1} << 63) + (1 << 20), one), 0.0);
  EXPECT_GT(scaled_sinpi_of_phase((std::uint64_t{1} << 63) - (1 << 20), one), 0.0);
}

}  // namespace

// The sine of a 128-bit phase keeps its precision relative to itself where
// a 64-bit phase cannot resolve it: phases a few units of 2^-127 from the
// zeros, from the crests (for the cosine), and a fixed-seed sweep. The
// bounds are the generator's, loosened to round figures: relative 2^-48.5
// for the sine, plus 2^-105 of the amplitude, and 2^-48.5 of it for the
// cosine left at the high word.
TEST(SinpiQuickTest, SineOfAWidePhaseIsRelativeNearTheZeros) {
  std::vector<UInt128> phases;
  const UInt128 half_turn = make_uint128(std::uint64_t{1} << 63, 0);
  for (const std::uint64_t d : {std::uint64_t{1}, std::uint64_t{977}, std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
    for (const UInt128 centre : {UInt128{}, half_turn}) {
      phases.push_back(centre + make_uint128(0, d));
      phases.push_back(centre - make_uint128(0, d));
      phases.push_back(centre + make_uint128(d >> 20, d));
    }
  }
  std::mt19937_64 random(20261221);
  for (int i = 0; i < 2000; ++i) phases.push_back(make_uint128(random(), random()));
  const SinpiCoefficients<10> one = sinpi_coefficients<10>(1.0);
  Real x(PRECISION), s(PRECISION), c(PRECISION), low(PRECISION), error(PRECISION);
  for (const UInt128 phase : phases) {
    const SplitPhase split = split_rounded_phase(phase + PHASE_ROUNDING);
    const SineCosine<double> v =
        sincospi_lanes<double, std::uint64_t, PlainMulAdd, 10>(split.theta, split.correction, one.k);
    mpfr_set_uj(x.get(), high_word(phase), MPFR_RNDN);
    mpfr_mul_2ui(x.get(), x.get(), 64, MPFR_RNDN);
    mpfr_set_uj(low.get(), low_word(phase), MPFR_RNDN);
    mpfr_add(x.get(), x.get(), low.get(), MPFR_RNDN);  // exact at 256 bits
    mpfr_div_2ui(x.get(), x.get(), 127, MPFR_RNDN);
    mpfr_sinpi(s.get(), x.get(), MPFR_RNDN);
    mpfr_cospi(c.get(), x.get(), MPFR_RNDN);
    SCOPED_TRACE(testing::Message() << std::hex << "phase 0x" << high_word(phase) << "_" << low_word(phase));
    mpfr_sub_d(error.get(), s.get(), v.sine, MPFR_RNDN);
    EXPECT_LE(std::fabs(mpfr_get_d(error.get(), MPFR_RNDN)),
              0x1.6ap-49 * std::fabs(mpfr_get_d(s.get(), MPFR_RNDN)) + 0x1p-105);
    mpfr_sub_d(error.get(), c.get(), v.cosine, MPFR_RNDN);
    EXPECT_LE(std::fabs(mpfr_get_d(error.get(), MPFR_RNDN)), 0x1.6ap-49);
  }
}
