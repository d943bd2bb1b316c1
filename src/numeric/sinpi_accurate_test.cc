// SPDX-License-Identifier: MIT
// sin(pi n / D) on wide fractions against mpfr_sinpi of the exact rational,
// at both widths: the symmetry edges (0, 1/4, 1/2, 1, 3/2 and their
// neighbours), the tiniest arguments the tone can give, and a fixed-seed
// sweep; and the stored pi/4 against MPFR.

#include "numeric/sinpi_accurate.h"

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

using mpfr_values::Integer;
using mpfr_values::Real;
using mpfr_values::set_u64;

constexpr mpfr_prec_t PRECISION = 1500;

TEST(SinpiAccurateConstantsTest, QuarterPiIsTheFloorOfPiOverFourAt512Bits) {
  Real pi(PRECISION), stored(PRECISION);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  mpfr_div_2ui(pi.get(), pi.get(), 2, MPFR_RNDN);
  mpfr_mul_2ui(pi.get(), pi.get(), 512, MPFR_RNDN);
  mpfr_floor(pi.get(), pi.get());
  mpfr_div_2ui(pi.get(), pi.get(), 512, MPFR_RNDN);
  mpfr_wide::set_words(stored.get(), sinpi_accurate_detail::QUARTER_PI);
  EXPECT_TRUE(mpfr_equal_p(pi.get(), stored.get()));
}

struct Argument {
  UInt<128> n;
  std::uint64_t d_high, d_low;
};

UInt<128> make(std::uint64_t high, std::uint64_t low) { return UInt<128>::from_words({high, low}); }

// n for x = p/q of D = d_high d_low (q dividing D), plus `nudge` units.
Argument at(std::uint64_t d_high, std::uint64_t d_low, std::uint64_t p, std::uint64_t q, std::int64_t nudge) {
  const UInt<128> d = multiply(UInt<64>(d_high), UInt<64>(d_low));
  UInt<128> n = UInt<128>::from(multiply_by_word(divide_with_remainder(d, q).quotient, p));
  n = nudge >= 0 ? n + UInt<128>(static_cast<std::uint64_t>(nudge)) : n - UInt<128>(static_cast<std::uint64_t>(-nudge));
  return {n, d_high, d_low};
}

std::vector<Argument> arguments() {
  std::vector<Argument> out;
  // The tone's denominators: 180e6 times 10^6 R, or times N up to 2^60.
  const std::uint64_t lows[] = {1'000'000, 44'100'000'000, 1'000'000'000'000, 1'099'511'627'776,
                                (std::uint64_t{1} << 60) - 1};
  const std::uint64_t high = 180'000'000;
  // Multiples of 1/12 of a half turn (q = 12) and their neighbours; the
  // tiniest non-zero x, 1/D.
  for (const std::uint64_t low : lows) {
    for (std::uint64_t p = 0; p < 24; ++p) {
      for (const std::int64_t nudge : {-1, 0, 1, 1000}) {
        if (p == 0 && nudge < 0) continue;
        if (p == 23 && nudge > 0) continue;
        out.push_back(at(high, low, p, 12, nudge));
      }
    }
  }
  std::mt19937_64 random(20261221);
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t low = lows[random() % std::size(lows)];
    const UInt<128> d2 = multiply(UInt<64>(2 * high), UInt<64>(low));
    UInt<128> n = make(random(), random());
    // n modulo 2D, by the remainder of its words (exact for a 2-word n).
    Integer z, m;
    mpfr_wide::set_mpz(z.get(), n);
    mpfr_wide::set_mpz(m.get(), d2);
    mpz_fdiv_r(z.get(), z.get(), m.get());
    Integer lo_word;
    mpz_fdiv_r_2exp(lo_word.get(), z.get(), 64);
    mpz_fdiv_q_2exp(z.get(), z.get(), 64);
    n = make(mpfr_values::get_u64(z.get()), mpfr_values::get_u64(lo_word.get()));
    out.push_back({n, high, low});
  }
  return out;
}

template <int Bits>
void check_against_mpfr() {
  double worst = -10000;
  Real x(PRECISION), expected(PRECISION), got(PRECISION);
  Integer n, d, high;
  for (const Argument& a : arguments()) {
    mpfr_wide::set_mpz(n.get(), a.n);
    set_u64(d.get(), a.d_low);
    set_u64(high.get(), a.d_high);
    mpz_mul(d.get(), d.get(), high.get());
    mpfr_set_z(x.get(), n.get(), MPFR_RNDN);
    mpfr_div_z(x.get(), x.get(), d.get(), MPFR_RNDN);  // relative 2^-1500
    mpfr_sinpi(expected.get(), x.get(), MPFR_RNDN);
    const WideReal<Bits> s = sinpi_accurate<Bits>(a.n, a.d_high, a.d_low);
    // A multiple of D is an exact zero, and only those are: |sin| >= 2/D.
    if (mpz_divisible_p(n.get(), d.get())) {
      EXPECT_TRUE(s.significand.is_zero());
      continue;
    }
    ASSERT_FALSE(s.significand.is_zero());
    EXPECT_TRUE(s.significand.top_bit_set());
    mpfr_wide::set_wide_real(got.get(), s);
    const double error = mpfr_wide::log2_relative_error(got.get(), expected.get());
    ASSERT_LE(error, std::log2(SINPI_ACCURATE_ERROR<Bits>))
        << std::hex << "n 0x" << a.n.word(1) << "'" << a.n.word(0) << std::dec << " / (" << a.d_high << " * " << a.d_low
        << ")";
    worst = std::max(worst, error);
  }
  std::printf("sinpi accurate, %d bits: worst relative error 2^%.2f, bound 2^%.2f\n", Bits, worst,
              std::log2(SINPI_ACCURATE_ERROR<Bits>));
}

TEST(SinpiAccurateTest, WithinBoundOfMpfrAt128Bits) { check_against_mpfr<128>(); }
TEST(SinpiAccurateTest, WithinBoundOfMpfrAt256Bits) { check_against_mpfr<256>(); }
TEST(SinpiAccurateTest, WithinBoundOfMpfrAt512Bits) { check_against_mpfr<512>(); }

}  // namespace
