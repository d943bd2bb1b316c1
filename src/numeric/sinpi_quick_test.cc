// The quick sin(pi x) of the ideal tone against MPFR: its constants, the
// polynomial's measured error against its bound, and the whole contract
// (reduction and polynomial) for phases across the turn, with product and
// sum rounded apart and fused.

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

template <class MulAdd>
double sinpi_with(std::uint64_t theta) {
  return sinpi_of_phase_lanes<double, std::uint64_t, MulAdd>(theta);
}

TEST(SinpiQuickConstantsTest, CoefficientsArePowersOfPiOverFactorialsRounded) {
  using namespace sinpi_quick_detail;
  Real pi(PRECISION), v(PRECISION), factorial(PRECISION);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  for (int k = 0; k <= COEFFICIENTS; ++k) {
    const unsigned long n = 2 * static_cast<unsigned long>(k) + 1;
    SCOPED_TRACE("pi^" + std::to_string(n) + "/" + std::to_string(n) + "!");
    mpfr_pow_ui(v.get(), pi.get(), n, MPFR_RNDN);
    mpfr_fac_ui(factorial.get(), n, MPFR_RNDN);
    mpfr_div(v.get(), v.get(), factorial.get(), MPFR_RNDN);
    if (k % 2 == 1) mpfr_neg(v.get(), v.get(), MPFR_RNDN);
    const double expected = mpfr_get_d(v.get(), MPFR_RNDN);
    EXPECT_EQ(k < COEFFICIENTS ? C[k] : FIRST_LEFT_OUT, k < COEFFICIENTS ? expected : std::fabs(expected));
  }
}

// The phases to try: the edges of the half turns and the zeros, the
// crests, points where |r| is largest, and a fixed-seed sweep.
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
  for (int i = 0; i < 200000; ++i) phases.push_back(random());
  return phases;
}

// sin(pi theta 2^-63) into out.
void exact_sinpi(mpfr_ptr out, std::uint64_t theta) {
  Real x(PRECISION);
  mpfr_set_uj(x.get(), theta, MPFR_RNDN);  // exact
  mpfr_div_2ui(x.get(), x.get(), 63, MPFR_RNDN);
  mpfr_sinpi(out, x.get(), MPFR_RNDN);
}

template <class MulAdd>
void check_polynomial_error(const char* name) {
  // Phases whose 11 bits under the rounding point are 2^10: the reduction
  // then drops nothing, and x~ = (theta + 2^10) 2^-63 exactly, so this
  // measures the polynomial alone against SINPI_RELATIVE_ERROR.
  double worst = 0;
  Real s(PRECISION), got(PRECISION), error(PRECISION);
  for (std::uint64_t theta : test_phases()) {
    theta = (theta & ~std::uint64_t{0x7FF}) | 0x400;
    const double value = sinpi_with<MulAdd>(theta);
    exact_sinpi(s.get(), theta + 0x400);
    if (mpfr_zero_p(s.get())) {
      EXPECT_EQ(value, 0.0);
      continue;
    }
    mpfr_set_d(got.get(), value, MPFR_RNDN);
    mpfr_sub(error.get(), got.get(), s.get(), MPFR_RNDN);
    mpfr_div(error.get(), error.get(), s.get(), MPFR_RNDN);
    const double relative = std::fabs(mpfr_get_d(error.get(), MPFR_RNDN));
    ASSERT_LE(relative, SINPI_RELATIVE_ERROR) << std::hex << "theta 0x" << theta;
    worst = std::max(worst, relative);
  }
  testing::Test::RecordProperty(std::string(name) + "_worst_log2", std::to_string(std::log2(worst)));
  std::printf("sinpi quick, %s: worst relative error 2^%.2f, bound 2^%.2f\n", name, std::log2(worst),
              std::log2(SINPI_RELATIVE_ERROR));
}

TEST(SinpiQuickTest, PolynomialErrorStaysWithinItsBoundRoundedApart) {
  check_polynomial_error<PlainMulAdd>("rounded apart");
}
TEST(SinpiQuickTest, PolynomialErrorStaysWithinItsBoundFused) { check_polynomial_error<ScalarFusedMulAdd>("fused"); }

// The whole contract for every phase: |s~ - sin(pi x)| <= E |sin(pi x~)| +
// pi R, with |sin(pi x~)| <= |sin(pi x)| + pi R.
template <class MulAdd>
void check_contract() {
  Real s(PRECISION), got(PRECISION), error(PRECISION);
  const double reduction = 3.1415927 * SINPI_REDUCTION_ERROR;
  for (const std::uint64_t theta : test_phases()) {
    const double value = sinpi_with<MulAdd>(theta);
    exact_sinpi(s.get(), theta);
    mpfr_set_d(got.get(), value, MPFR_RNDN);
    mpfr_sub(error.get(), got.get(), s.get(), MPFR_RNDN);
    const double absolute = std::fabs(mpfr_get_d(error.get(), MPFR_RNDN));
    const double bound =
        SINPI_RELATIVE_ERROR * (std::fabs(mpfr_get_d(s.get(), MPFR_RNDN)) + reduction) + reduction;
    ASSERT_LE(absolute, bound) << std::hex << "theta 0x" << theta;
  }
}

TEST(SinpiQuickTest, ValueIsWithinTheBoundOfTheExactSineRoundedApart) { check_contract<PlainMulAdd>(); }
TEST(SinpiQuickTest, ValueIsWithinTheBoundOfTheExactSineFused) { check_contract<ScalarFusedMulAdd>(); }

TEST(SinpiQuickTest, SignFollowsTheHalfTurn) {
  // Crests and troughs: x = 1/2 and 3/2 give +1 and -1 within the bound.
  EXPECT_NEAR(sinpi_of_phase(std::uint64_t{1} << 62), 1.0, 0x1p-49);
  EXPECT_NEAR(sinpi_of_phase(std::uint64_t{3} << 62), -1.0, 0x1p-49);
  // Just past x = 1 the sine is negative, just before it positive.
  EXPECT_LT(sinpi_of_phase((std::uint64_t{1} << 63) + (1 << 20)), 0.0);
  EXPECT_GT(sinpi_of_phase((std::uint64_t{1} << 63) - (1 << 20)), 0.0);
}

}  // namespace
