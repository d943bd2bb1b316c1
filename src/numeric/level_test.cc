// SPDX-License-Identifier: MIT
// The amplitude of a level in dB against mpfr_exp10 of the exact exponent,
// at both widths and as a double, and its stored constants against MPFR.

#include "numeric/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <gmp.h>
#include <mpfr.h>
#include <random>
#include <string>
#include <vector>

#include "mpfr_values.h"
#include "mpfr_wide.h"

namespace {

using mpfr_values::Real;

constexpr mpfr_prec_t PRECISION = 1500;

// floor(v 2^512) 2^-512 equals the stored words.
void expect_stored_floor(mpfr_ptr v, const std::uint64_t (&words)[level_detail::MAX_BITS / 64]) {
  Real stored(PRECISION);
  mpfr_mul_2ui(v, v, 512, MPFR_RNDN);
  mpfr_floor(v, v);
  mpfr_div_2ui(v, v, 512, MPFR_RNDN);
  mpfr_wide::set_words(stored.get(), words);
  EXPECT_TRUE(mpfr_equal_p(v, stored.get()));
}

TEST(LevelConstantsTest, StoredWordsAreFloorsOfTheConstants) {
  Real v(PRECISION);
  mpfr_set_ui(v.get(), 10, MPFR_RNDN);
  mpfr_log2(v.get(), v.get(), MPFR_RNDN);
  mpfr_div_2ui(v.get(), v.get(), 2, MPFR_RNDN);
  expect_stored_floor(v.get(), level_detail::LOG2_10_QUARTER);
  mpfr_const_log2(v.get(), MPFR_RNDN);
  expect_stored_floor(v.get(), level_detail::LN2);
}

std::vector<std::uint64_t> levels() {
  // 0 dB, a hair below, 6.0206 dB (about one half), whole multiples of 20
  // dB (exact powers of ten), the tone's floor of 200 dB, the limit, and a
  // sweep.
  std::vector<std::uint64_t> out = {0,          1,          2,           6'020'600,   19'999'999,  20'000'000,
                                    20'000'001, 60'000'000, 123'456'789, 199'999'999, 200'000'000, DECIBEL_LEVEL_LIMIT};
  std::mt19937_64 random(20261221);
  for (int i = 0; i < 500; ++i) out.push_back(random() % (DECIBEL_LEVEL_LIMIT + 1));
  return out;
}

// 10^(-level / (20 10^6)) into out.
void exact_amplitude(mpfr_ptr out, std::uint64_t level) {
  Real q(PRECISION);
  mpfr_set_uj(q.get(), level, MPFR_RNDN);
  mpfr_div_ui(q.get(), q.get(), 20'000'000, MPFR_RNDN);
  mpfr_neg(q.get(), q.get(), MPFR_RNDN);
  mpfr_exp10(out, q.get(), MPFR_RNDN);
}

template <int Bits>
void check_against_mpfr() {
  double worst = -10000;
  Real expected(PRECISION), got(PRECISION);
  for (const std::uint64_t level : levels()) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    exact_amplitude(expected.get(), level);
    const WideReal<Bits> a = decibel_amplitude<Bits>(level);
    EXPECT_TRUE(a.significand.top_bit_set());
    mpfr_wide::set_wide_real(got.get(), a);
    const double error = mpfr_wide::log2_relative_error(got.get(), expected.get());
    ASSERT_LE(error, std::log2(DECIBEL_AMPLITUDE_ERROR<Bits>));
    worst = std::max(worst, error);
  }
  std::printf("decibel amplitude, %d bits: worst relative error 2^%.2f, bound 2^%.2f\n", Bits, worst,
              std::log2(DECIBEL_AMPLITUDE_ERROR<Bits>));
}

TEST(LevelTest, WideAmplitudeWithinBoundAt128Bits) { check_against_mpfr<128>(); }
TEST(LevelTest, WideAmplitudeWithinBoundAt256Bits) { check_against_mpfr<256>(); }
TEST(LevelTest, WideAmplitudeWithinBoundAt512Bits) { check_against_mpfr<512>(); }

TEST(LevelTest, DoubleAmplitudeWithinItsBound) {
  Real expected(PRECISION), got(PRECISION);
  for (const std::uint64_t level : levels()) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    exact_amplitude(expected.get(), level);
    mpfr_set_d(got.get(), decibel_amplitude_double(level), MPFR_RNDN);
    EXPECT_LE(mpfr_wide::log2_relative_error(got.get(), expected.get()), std::log2(DECIBEL_AMPLITUDE_DOUBLE_ERROR));
  }
  // Exact where a double can be: 0 dB is 1.
  EXPECT_EQ(decibel_amplitude_double(0), 1.0);
}

}  // namespace
