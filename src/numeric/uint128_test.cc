// SPDX-License-Identifier: MIT
// The 128-bit integers against GMP: the two-halves class on every host, and
// UInt128 (the compiler's type where it has one, else the same class), so
// that both are held to the same reference and so to each other.

#include "numeric/uint128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <type_traits>
#include <vector>

#include <gmp.h>

#include "mpfr_values.h"

// gtest prints values in failure messages through these (found by ADL, so
// they sit beside the types, in the global namespace; static so that another
// test file of the same binary may have its own).
static void PrintTo(const PortableUInt128& w, std::ostream* os) {
  *os << std::hex << "0x" << w.high() << ":" << w.low() << std::dec;
}
static void PrintTo(const WordDivision& q, std::ostream* os) {
  *os << std::hex << "q=0x" << q.quotient << " r=0x" << q.remainder << std::dec;
}

namespace {

constexpr std::uint64_t TOP_BIT = 0x8000000000000000;
constexpr std::uint64_t ALL_ONES = 0xFFFFFFFFFFFFFFFF;
constexpr std::uint64_t SEED = 20240611;

// The build option must reach the code: CI's build with it tests the halves
// end to end only if UInt128 is then really the class.
#ifdef TONEGEN_NO_INT128
static_assert(std::is_same_v<UInt128, PortableUInt128>);
#endif

using mpfr_values::get_u64;
using mpfr_values::Integer;
using mpfr_values::set_u64;

void set_wide(mpz_ptr out, std::uint64_t high, std::uint64_t low) {
  Integer low_part;
  set_u64(out, high);
  mpz_mul_2exp(out, out, 64);
  set_u64(low_part.get(), low);
  mpz_add(out, out, low_part.get());
}

// v modulo 2^128, as two halves.
PortableUInt128 get_wide(mpz_srcptr v) {
  Integer reduced, high;
  mpz_fdiv_r_2exp(reduced.get(), v, 128);  // non-negative, below 2^128
  mpz_fdiv_q_2exp(high.get(), reduced.get(), 64);
  mpz_fdiv_r_2exp(reduced.get(), reduced.get(), 64);
  return make_portable_uint128(get_u64(high.get()), get_u64(reduced.get()));
}

template <typename Wide>
PortableUInt128 as_portable(Wide a) {
  return make_portable_uint128(high_word(a), low_word(a));
}

// 64-bit words that reach the carries and borrows at the word boundary as
// well as the bulk.
std::vector<std::uint64_t> test_words() {
  std::vector<std::uint64_t> words = {0,           1,       2,           0xFFFFFFFF,   0x100000000,
                                      TOP_BIT - 1, TOP_BIT, TOP_BIT + 1, ALL_ONES - 1, ALL_ONES};
  std::mt19937_64 rng(SEED);
  for (int i = 0; i < 30; ++i) words.push_back(rng() >> (rng() % 64));
  return words;
}

// Each binary operator of the halves, and of UInt128, against GMP modulo
// 2^128, over pairs of values built from the test words.
TEST(UInt128Test, OperatorsMatchGmp) {
  enum class Op { ADD, SUBTRACT, XOR, OR, AND };
  const std::vector<std::uint64_t> words = test_words();
  std::mt19937_64 rng(SEED);
  Integer x, y, r;
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t a_high = words[rng() % words.size()], a_low = words[rng() % words.size()];
    const std::uint64_t b_high = words[rng() % words.size()], b_low = words[rng() % words.size()];
    const PortableUInt128 a = make_portable_uint128(a_high, a_low), b = make_portable_uint128(b_high, b_low);
    const UInt128 wide_a = make_uint128(a_high, a_low), wide_b = make_uint128(b_high, b_low);
    set_wide(x.get(), a_high, a_low);
    set_wide(y.get(), b_high, b_low);
    SCOPED_TRACE(testing::PrintToString(a) + ", " + testing::PrintToString(b));
    for (Op op : {Op::ADD, Op::SUBTRACT, Op::XOR, Op::OR, Op::AND}) {
      PortableUInt128 halves;
      UInt128 chosen{};
      switch (op) {
        case Op::ADD:
          mpz_add(r.get(), x.get(), y.get());
          halves = a + b;
          chosen = wide_a + wide_b;
          break;
        case Op::SUBTRACT:
          mpz_sub(r.get(), x.get(), y.get());
          halves = a - b;
          chosen = wide_a - wide_b;
          break;
        case Op::XOR:
          mpz_xor(r.get(), x.get(), y.get());
          halves = a ^ b;
          chosen = wide_a ^ wide_b;
          break;
        case Op::OR:
          mpz_ior(r.get(), x.get(), y.get());
          halves = a | b;
          chosen = wide_a | wide_b;
          break;
        case Op::AND:
          mpz_and(r.get(), x.get(), y.get());
          halves = a & b;
          chosen = wide_a & wide_b;
          break;
      }
      SCOPED_TRACE(static_cast<int>(op));
      EXPECT_EQ(halves, get_wide(r.get()));
      EXPECT_EQ(as_portable(chosen), get_wide(r.get()));
    }
    EXPECT_EQ(a == b, mpz_cmp(x.get(), y.get()) == 0);
    EXPECT_EQ(wide_a == wide_b, mpz_cmp(x.get(), y.get()) == 0);
    if (testing::Test::HasFailure()) return;
  }
}

// Shifts by every count from 0 to 127, both directions, both types; and the
// count of leading zeros, from 128 for zero down to 0.
TEST(UInt128Test, ShiftsAndLeadingZerosMatchGmp) {
  const std::vector<std::uint64_t> words = test_words();
  Integer x, r;
  for (std::uint64_t high : words) {
    for (std::uint64_t low :
         {std::uint64_t{0}, std::uint64_t{1}, TOP_BIT, ALL_ONES, std::uint64_t{0x9E3779B97F4A7C15}}) {
      const PortableUInt128 a = make_portable_uint128(high, low);
      const UInt128 wide = make_uint128(high, low);
      set_wide(x.get(), high, low);
      SCOPED_TRACE(testing::PrintToString(a));
      const int expected_zeros = mpz_sgn(x.get()) == 0 ? 128 : 128 - static_cast<int>(mpz_sizeinbase(x.get(), 2));
      EXPECT_EQ(count_leading_zeros(a), expected_zeros);
      EXPECT_EQ(count_leading_zeros(wide), expected_zeros);
      for (int count = 0; count < 128; ++count) {
        SCOPED_TRACE(count);
        mpz_mul_2exp(r.get(), x.get(), static_cast<mp_bitcnt_t>(count));
        EXPECT_EQ(a << count, get_wide(r.get()));
        EXPECT_EQ(as_portable(wide << count), get_wide(r.get()));
        mpz_fdiv_q_2exp(r.get(), x.get(), static_cast<mp_bitcnt_t>(count));
        EXPECT_EQ(a >> count, get_wide(r.get()));
        EXPECT_EQ(as_portable(wide >> count), get_wide(r.get()));
      }
      if (testing::Test::HasFailure()) return;
    }
  }
}

// The wide multiply and divide against GMP, and the ones the code calls
// (the compiler's where the host has it) against the same reference, so
// against the two-halves path.
TEST(UInt128Test, MultiplyMatchesGmp) {
  std::vector<std::uint64_t> operands = {0,       1, 2, 0xFFFFFFFF, 0x100000000, TOP_BIT, TOP_BIT + 1, ALL_ONES - 1,
                                         ALL_ONES};
  std::mt19937_64 rng(SEED);
  for (int i = 0; i < 300; ++i) operands.push_back(rng() >> (rng() % 64));
  Integer x, y, p;
  for (std::uint64_t a : operands) {
    for (std::uint64_t b : operands) {
      set_u64(x.get(), a);
      set_u64(y.get(), b);
      mpz_mul(p.get(), x.get(), y.get());
      const PortableUInt128 expected = get_wide(p.get());
      SCOPED_TRACE(testing::Message() << std::hex << a << " * " << b);
      EXPECT_EQ(multiply_64x64_portable(a, b), expected);
      EXPECT_EQ(as_portable(multiply_64x64(a, b)), expected);
    }
    if (testing::Test::HasFailure()) break;
  }
}

TEST(UInt128Test, DivideMatchesGmp) {
  struct Case {
    std::uint64_t high, low;
    std::uint64_t divisor;
  };
  std::vector<Case> cases = {
      {0, 0, 1},
      {0, ALL_ONES, 1},
      {0, ALL_ONES, ALL_ONES},
      {ALL_ONES - 1, ALL_ONES, ALL_ONES},  // largest quotient and remainder
      {TOP_BIT - 1, ALL_ONES, TOP_BIT},
      {TOP_BIT, 0, TOP_BIT + 1},
      {0xFFFFFFFE, ALL_ONES, 0xFFFFFFFF},  // divisor below 2^32
      {0, 12345, 3},
      {0x7FFFFFFFFFFFFFFF, 0, 0xFFFFFFFF00000001},  // a low divisor digit of 1
      {0x8000000000000000, 1, 0x8000000000000001},
  };
  std::mt19937_64 rng(SEED);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t divisor = (rng() >> (rng() % 64)) | 1;
    cases.push_back({rng() % divisor, rng(), divisor});
  }
  Integer n, d, q, r;
  for (const Case& c : cases) {
    set_wide(n.get(), c.high, c.low);
    set_u64(d.get(), c.divisor);
    mpz_fdiv_qr(q.get(), r.get(), n.get(), d.get());
    const WordDivision expected{get_u64(q.get()), get_u64(r.get())};
    SCOPED_TRACE(testing::Message() << std::hex << c.high << ":" << c.low << " / " << c.divisor);
    EXPECT_EQ(divide_by_word_portable(make_portable_uint128(c.high, c.low), c.divisor), expected);
    EXPECT_EQ(divide_by_word(make_uint128(c.high, c.low), c.divisor), expected);
    if (testing::Test::HasFailure()) break;
  }
}

}  // namespace
