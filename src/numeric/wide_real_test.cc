// SPDX-License-Identifier: MIT
// Rounding a wide value to an integer or a binary32 under an error bound,
// against MPFR's rounding of the same value: the result where every value
// within the bound rounds alike, nothing where one could round otherwise.

#include "numeric/wide_real.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <mpfr.h>
#include <optional>
#include <random>
#include <string>

#include "mpfr_values.h"
#include "mpfr_wide.h"

namespace {

using mpfr_values::Real;
constexpr mpfr_prec_t PRECISION = 600;

// Whether every value within 2^error_bits units of v lies on one side of
// `midpoint`'s nearest... : |v - m| > 2^error_bits 2^exponent for the
// midpoint m nearest v, with the midpoints at (j + 1/2) spacing.
bool clear(mpfr_ptr v, mpfr_ptr spacing, int error_bits, int exponent) {
  Real scaled(PRECISION), distance(PRECISION), limit(PRECISION);
  mpfr_div(scaled.get(), v, spacing, MPFR_RNDN);  // exact: a power of two
  mpfr_abs(scaled.get(), scaled.get(), MPFR_RNDN);
  mpfr_frac(distance.get(), scaled.get(), MPFR_RNDN);
  mpfr_sub_d(distance.get(), distance.get(), 0.5, MPFR_RNDN);
  mpfr_abs(distance.get(), distance.get(), MPFR_RNDN);
  mpfr_mul(distance.get(), distance.get(), spacing, MPFR_RNDN);
  mpfr_set_ui(limit.get(), 1, MPFR_RNDN);
  mpfr_mul_2si(limit.get(), limit.get(), error_bits + exponent, MPFR_RNDN);
  return mpfr_cmp(distance.get(), limit.get()) > 0;
}

// Values near midpoints on purpose: a half-integer (or a binary32 midpoint)
// plus or minus a few units, and random ones.
struct Case {
  WideValue<256> v;
  int error_bits;
};

std::vector<Case> cases(bool binary32) {
  std::vector<Case> out;
  std::mt19937_64 random(20261221);
  for (int i = 0; i < 4000; ++i) {
    WideValue<256> v;
    v.negative = (random() & 1) != 0;
    const int length = 40 + static_cast<int>(random() % 200);  // bits of the magnitude
    for (int w = 0; w < 4; ++w) v.magnitude.set_word(w, random());
    v.magnitude = v.magnitude >> (256 - length);
    v.magnitude = v.magnitude | (UInt<256>(1) << (length - 1));
    // Integers: |v| below 2^31 (the magnitude's top bit at 2^(length-1+e)).
    // binary32: |v| from 2^-120 to 1.
    const int top = binary32 ? -static_cast<int>(random() % 120) : static_cast<int>(random() % 32) - 8;
    v.exponent = top - length;
    const int error_bits = static_cast<int>(random() % 12) - 1;
    const int kind = static_cast<int>(random() % 3);
    if (kind > 0) {
      // Move it onto a midpoint, then a few units off: the bits below the
      // rounding position become 100...0 plus a small signed nudge.
      const int p = binary32 ? length - 24 : -v.exponent;
      if (p > 2 && p < length) {
        const UInt<256> mask = (UInt<256>(1) << p) - UInt<256>(1);
        v.magnitude = (v.magnitude & ~mask) | (UInt<256>(1) << (p - 1));
        const std::uint64_t nudge = random() % 64;
        v.magnitude = kind == 1 ? v.magnitude + UInt<256>(nudge) : v.magnitude - UInt<256>(nudge);
      }
    }
    out.push_back({v, error_bits});
  }
  return out;
}

TEST(WideRealTest, IntegerRoundingMatchesMpfrWhereTheBoundAllows) {
  int decided = 0, undecided = 0;
  for (const Case& c : cases(false)) {
    Real v(PRECISION), rounded(PRECISION), one(PRECISION);
    mpfr_wide::set_wide_value(v.get(), c.v);
    mpfr_set_ui(one.get(), 1, MPFR_RNDN);
    mpfr_rint(rounded.get(), v.get(), MPFR_RNDN);  // ties to even
    const std::optional<std::int64_t> got = round_to_integer(c.v, c.error_bits);
    const bool expect_decided = clear(v.get(), one.get(), c.error_bits, c.v.exponent);
    ASSERT_EQ(got.has_value(), expect_decided) << mpfr_get_d(v.get(), MPFR_RNDN) << " error bits " << c.error_bits;
    if (got) {
      EXPECT_EQ(*got, mpfr_get_sj(rounded.get(), MPFR_RNDN));
      ++decided;
    } else {
      ++undecided;
    }
  }
  EXPECT_GT(decided, 100);
  EXPECT_GT(undecided, 100);
}

TEST(WideRealTest, Binary32RoundingMatchesMpfrWhereTheBoundAllows) {
  int decided = 0, undecided = 0;
  for (const Case& c : cases(true)) {
    Real v(PRECISION), ulp(PRECISION);
    mpfr_wide::set_wide_value(v.get(), c.v);
    // The binary32 ulp at |v|: 2^(exp - 24).
    mpfr_set_ui(ulp.get(), 1, MPFR_RNDN);
    mpfr_mul_2si(ulp.get(), ulp.get(), mpfr_get_exp(v.get()) - 24, MPFR_RNDN);
    const std::optional<std::uint32_t> got = round_to_binary32(c.v, c.error_bits);
    const bool expect_decided = clear(v.get(), ulp.get(), c.error_bits, c.v.exponent);
    ASSERT_EQ(got.has_value(), expect_decided) << mpfr_get_d(v.get(), MPFR_RNDN) << " error bits " << c.error_bits;
    if (got) {
      EXPECT_EQ(*got, std::bit_cast<std::uint32_t>(mpfr_get_flt(v.get(), MPFR_RNDN)));
      ++decided;
    } else {
      ++undecided;
    }
  }
  EXPECT_GT(decided, 100);
  EXPECT_GT(undecided, 100);
}

TEST(WideRealTest, ExactTiesAreNeverDecided) {
  // 16383.5 with no error: a tie is for the caller to settle exactly.
  WideValue<256> v;
  v.magnitude = UInt<256>(32767);
  v.exponent = -1;
  EXPECT_FALSE(round_to_integer(v, -1).has_value());
  v.magnitude = UInt<256>(32769);
  v.exponent = -2;  // 8192.25
  EXPECT_EQ(round_to_integer(v, -1), std::optional<std::int64_t>(8192));
}

}  // namespace
