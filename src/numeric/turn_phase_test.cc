// SPDX-License-Identifier: MIT
// The exact argument against GMP's rationals: the turn numerator at any k,
// the fixed-point phase's bracket, the exact fraction, and the sixths of a
// half turn where sin(pi x) is rational.

#include "numeric/turn_phase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <gmp.h>
#include <ostream>
#include <string>
#include <vector>

#include "mpfr_values.h"

namespace {

using mpfr_values::get_u64;
using mpfr_values::Integer;
using mpfr_values::set_u64;

using mpfr_values::Rational;

struct PhaseCase {
  const char* name;
  std::uint64_t step, denominator, phase;  // a, T, P
};

// A tone's turn (T = 10^6 R, a = 2 f 10^6 for frequency f in Hz, or T = N,
// a = 2 M for M cycles in N samples) and phase in millionths of a degree.
const PhaseCase CASES[] = {
    {"largest_16_bit_tone", 2 * 19997 * 1'000'000ull, 44100 * 1'000'000ull, 0},
    {"quarter_rate_phase_90", 2 * 11025 * 1'000'000ull, 44100 * 1'000'000ull, 90'000'000},
    {"nyquist_at_a_million", 1'000'000ull * 1'000'000ull, 1'000'000ull * 1'000'000ull, 30'000'000},
    {"decimal_frequency_and_phase", 2 * 440'123'457ull, 48000 * 1'000'000ull, 12'345'678},
    {"one_hertz_at_one_hertz_half", 1'000'000, 1'000'000, 359'999'999},
    {"cycles_near_2_to_40", 2 * 333'333'333'333ull, 1'099'511'627'689ull, 60'000'000},
    {"cycles_largest_denominator", 2 * 1'234'567'890'123ull, TURN_DENOMINATOR_LIMIT - 1, 270'000'000},
    {"full_turn_phase", 2 * 3, 7, 360'000'000},
    {"sixths_every_sample", 1, 3, 30'000'000},
    {"sixths_with_a_phase_between", 1, 12, 15'000'000},
    {"sixths_every_third_sample", 2 * 1000 * 1'000'000ull, 36000 * 1'000'000ull, 190'000'000},
    {"sixths_sparse", 2 * 7, 1'000'003 * 6, 0},
};

const std::uint64_t KS[] = {0,
                            1,
                            2,
                            3,
                            5,
                            6,
                            12,
                            1'000'003,
                            1'323'000,
                            (std::uint64_t{1} << 40) - 1,
                            std::uint64_t{1} << 40,
                            1'099'511'627'688ull,
                            ~std::uint64_t{0}};

// x_k modulo 2 from the definition, exactly.
void exact_x(mpq_ptr x, const PhaseCase& c, std::uint64_t k) {
  Integer a, kk, t;
  set_u64(a.get(), c.step);
  set_u64(kk.get(), k);
  mpz_mul(t.get(), a.get(), kk.get());
  mpq_set_z(x, t.get());
  Rational d, phase;
  set_u64(mpq_numref(d.get()), c.denominator);  // over 1, as mpq_init leaves it
  mpq_div(x, x, d.get());
  set_u64(mpq_numref(phase.get()), c.phase);
  mpz_set_ui(mpq_denref(phase.get()), 180'000'000);
  mpq_canonicalize(phase.get());
  mpq_add(x, x, phase.get());
  Integer whole;
  mpz_fdiv_q(whole.get(), mpq_numref(x), mpq_denref(x));
  mpz_fdiv_q_2exp(whole.get(), whole.get(), 1);
  mpz_mul_2exp(whole.get(), whole.get(), 1);
  Rational w;
  mpq_set_z(w.get(), whole.get());
  mpq_sub(x, x, w.get());
}

void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }

class TurnPhaseTest : public testing::TestWithParam<PhaseCase> {};

TEST_P(TurnPhaseTest, TurnNumeratorIsStepTimesKModuloTwoTurns) {
  const PhaseCase& c = GetParam();
  const TurnPhase phase(c.step, c.denominator, c.phase);
  for (const std::uint64_t k : KS) {
    SCOPED_TRACE(testing::Message() << "k = " << k);
    Integer expected, kk, modulus;
    set_u64(expected.get(), c.step);
    set_u64(kk.get(), k);
    set_u64(modulus.get(), 2 * c.denominator);
    mpz_mul(expected.get(), expected.get(), kk.get());
    mpz_fdiv_r(expected.get(), expected.get(), modulus.get());
    EXPECT_EQ(phase.turn_numerator(k), get_u64(expected.get()));
    // One sample on by advance(), as the generator steps (k + 1 would wrap
    // past the last k).
    if (k != ~std::uint64_t{0}) {
      EXPECT_EQ(phase.advance(phase.turn_numerator(k), phase.turn_numerator(1)), phase.turn_numerator(k + 1));
    }
  }
}

TEST_P(TurnPhaseTest, ExactArgumentIsXModuloTwo) {
  const PhaseCase& c = GetParam();
  const TurnPhase phase(c.step, c.denominator, c.phase);
  for (const std::uint64_t k : KS) {
    SCOPED_TRACE(testing::Message() << "k = " << k);
    const TurnPhase::ExactArgument a = phase.exact_argument(phase.turn_numerator(k));
    Rational got, expected;
    Integer high, low;
    set_u64(high.get(), high_word(a.numerator));
    set_u64(low.get(), low_word(a.numerator));
    mpz_mul_2exp(mpq_numref(got.get()), high.get(), 64);
    mpz_add(mpq_numref(got.get()), mpq_numref(got.get()), low.get());
    set_u64(high.get(), a.denominator_high);
    set_u64(low.get(), a.denominator_low);
    mpz_mul(mpq_denref(got.get()), high.get(), low.get());
    mpq_canonicalize(got.get());
    exact_x(expected.get(), c, k);
    EXPECT_TRUE(mpq_equal(got.get(), expected.get()));
  }
}

// x 2^127 - Theta modulo 2^128 lies in [0, 2), Theta given as its
// words, high first.
void expect_short_by_less_than_two_units(const PhaseCase& c, std::uint64_t k, std::uint64_t theta_high,
                                         std::uint64_t theta_low) {
  constexpr unsigned bits = 128;
  Rational x;
  exact_x(x.get(), c, k);
  mpz_mul_2exp(mpq_numref(x.get()), mpq_numref(x.get()), bits - 1);
  mpq_canonicalize(x.get());
  Rational theta, difference;
  set_u64(mpq_numref(theta.get()), theta_high);
  mpz_mul_2exp(mpq_numref(theta.get()), mpq_numref(theta.get()), 64);
  Integer low;
  set_u64(low.get(), theta_low);
  mpz_add(mpq_numref(theta.get()), mpq_numref(theta.get()), low.get());
  mpq_sub(difference.get(), x.get(), theta.get());
  Integer whole;
  mpz_fdiv_q(whole.get(), mpq_numref(difference.get()), mpq_denref(difference.get()));
  mpz_fdiv_q_2exp(whole.get(), whole.get(), bits);
  mpz_mul_2exp(whole.get(), whole.get(), bits);
  Rational wrap;
  mpq_set_z(wrap.get(), whole.get());
  mpq_sub(difference.get(), difference.get(), wrap.get());
  EXPECT_GE(mpq_sgn(difference.get()), 0);
  EXPECT_LT(mpq_get_d(difference.get()), 2.0);
}

// Theta <= x 2^127 < Theta + 2 modulo 2^128, and the step floor(a 2^128 / 2T).
TEST_P(TurnPhaseTest, FixedPointPhaseFallsShortByLessThanTwoUnits) {
  const PhaseCase& c = GetParam();
  const TurnPhase phase(c.step, c.denominator, c.phase);
  for (const std::uint64_t k : KS) {
    SCOPED_TRACE(testing::Message() << "k = " << k);
    const std::uint64_t t = phase.turn_numerator(k);
    const UInt128 wide = phase.wide_fixed_point_phase(t);
    expect_short_by_less_than_two_units(c, k, high_word(wide), low_word(wide));
  }
  Integer expected, d;
  set_u64(d.get(), 2 * c.denominator);
  set_u64(expected.get(), c.step);
  mpz_mul_2exp(expected.get(), expected.get(), 128);
  mpz_fdiv_q(expected.get(), expected.get(), d.get());
  const UInt128 wide_step = phase.wide_fixed_point_step();
  Integer got, low;
  set_u64(got.get(), high_word(wide_step));
  mpz_mul_2exp(got.get(), got.get(), 64);
  set_u64(low.get(), low_word(wide_step));
  mpz_add(got.get(), got.get(), low.get());
  EXPECT_EQ(mpz_cmp(got.get(), expected.get()), 0);
}

// The period: t_P = 0 (so t_(k+P) = t_k), and P = 2T / gcd(a, 2T) by GMP.
TEST_P(TurnPhaseTest, PeriodIsTheLeastReturnOfTheTurnNumerator) {
  const PhaseCase& c = GetParam();
  const TurnPhase phase(c.step, c.denominator, c.phase);
  Integer a, modulus, common;
  set_u64(a.get(), c.step);
  set_u64(modulus.get(), 2 * c.denominator);
  mpz_gcd(common.get(), a.get(), modulus.get());
  mpz_divexact(modulus.get(), modulus.get(), common.get());
  EXPECT_EQ(phase.period(), get_u64(modulus.get()));
  EXPECT_EQ(phase.turn_numerator(phase.period()), 0u);
}

TEST_P(TurnPhaseTest, NivenSixthsAreExactlyTheIntegerMultiplesOfOneSixth) {
  const PhaseCase& c = GetParam();
  const TurnPhase phase(c.step, c.denominator, c.phase);
  std::vector<std::uint64_t> ks(std::begin(KS), std::end(KS));
  for (std::uint64_t k = 0; k < 200; ++k) ks.push_back(k);
  int found = 0;
  for (const std::uint64_t k : ks) {
    SCOPED_TRACE(testing::Message() << "k = " << k);
    Rational x;
    exact_x(x.get(), c, k);
    mpz_mul_ui(mpq_numref(x.get()), mpq_numref(x.get()), 6);
    mpq_canonicalize(x.get());
    const bool integer = mpz_cmp_ui(mpq_denref(x.get()), 1) == 0;
    const int expected = integer ? static_cast<int>(mpz_fdiv_ui(mpq_numref(x.get()), 12)) : -1;
    EXPECT_EQ(phase.niven_sixths(phase.turn_numerator(k)), expected);
    found += integer ? 1 : 0;
  }
  RecordProperty("sixths_found", found);
}

// The progression gives exactly the sample numbers niven_sixths finds, and
// their sixths by its step.
TEST_P(TurnPhaseTest, SixthsProgressionListsTheSixths) {
  const PhaseCase& c = GetParam();
  const TurnPhase phase(c.step, c.denominator, c.phase);
  const TurnPhase::SixthsProgression p = phase.sixths_progression();
  std::vector<std::uint64_t> ks(std::begin(KS), std::end(KS));
  for (std::uint64_t k = 0; k < 300; ++k) ks.push_back(k);
  if (p.exists) {
    for (std::uint64_t m = 0; m < 50; ++m) ks.push_back(p.first + m * p.period);
  }
  for (const std::uint64_t k : ks) {
    SCOPED_TRACE(testing::Message() << "k = " << k);
    const int sixths = phase.niven_sixths(phase.turn_numerator(k));
    const bool listed = p.exists && k >= p.first && (k - p.first) % p.period == 0;
    EXPECT_EQ(sixths >= 0, listed);
    if (listed) {
      const int first = phase.niven_sixths(phase.turn_numerator(p.first));
      // 6x at the m-th: that of the first plus m steps, modulo 12.
      const std::uint64_t m = (k - p.first) / p.period % 12;
      EXPECT_EQ(sixths,
                static_cast<int>((static_cast<std::uint64_t>(first) + m * static_cast<std::uint64_t>(p.step)) % 12));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TurnPhaseTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<PhaseCase>& test_info) {
                           return std::string(test_info.param.name);
                         });

}  // namespace
