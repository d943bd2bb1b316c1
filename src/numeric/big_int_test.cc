// SPDX-License-Identifier: MIT
// UInt<Bits> and Fraction<Bits> against GMP, at several widths: a table of
// edge values (zero, one, single words, all ones, the top bit, runs of ones
// across word boundaries) and a fixed-seed random sweep, every operation
// checked for every pair.

#include "numeric/big_int.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gmp.h>

#include "mpfr_values.h"
#include "mpfr_wide.h"

namespace {

using mpfr_values::get_u64;
using mpfr_values::Integer;
using mpfr_values::set_u64;

constexpr std::uint64_t TOP_BIT = std::uint64_t{1} << 63;
constexpr std::uint64_t ALL_ONES = ~std::uint64_t{0};
constexpr std::uint64_t SEED = 20261221;
constexpr int RANDOM_VALUES = 60;

using mpfr_wide::set_mpz;

// v modulo 2^Bits (v may be negative: the residue is non-negative).
template <int Bits>
UInt<Bits> get_uint(mpz_srcptr v) {
  Integer reduced, word;
  mpz_fdiv_r_2exp(reduced.get(), v, Bits);
  UInt<Bits> out;
  for (int i = 0; i < UInt<Bits>::WORDS; ++i) {
    mpz_fdiv_r_2exp(word.get(), reduced.get(), 64);
    out.set_word(i, get_u64(word.get()));
    mpz_fdiv_q_2exp(reduced.get(), reduced.get(), 64);
  }
  return out;
}

template <int Bits>
std::string hex(const UInt<Bits>& a) {
  std::string out = "0x";
  char word[17];
  for (int i = UInt<Bits>::WORDS - 1; i >= 0; --i) {
    std::snprintf(word, sizeof word, "%016llx", static_cast<unsigned long long>(a.word(i)));
    out += word;
    if (i > 0) out += "'";
  }
  return out;
}

// The edge values of a width, then random ones: random words, each shifted
// by a random count so that short values and long runs of zeros come too,
// and now and then a word of all ones to carry through.
template <int Bits>
std::vector<UInt<Bits>> test_values() {
  constexpr int WORDS = UInt<Bits>::WORDS;
  std::vector<UInt<Bits>> values;
  const UInt<Bits> one(1);
  const UInt<Bits> all_ones = ~UInt<Bits>{};
  values.push_back(UInt<Bits>{});
  values.push_back(one);
  values.push_back(UInt<Bits>(2));
  values.push_back(UInt<Bits>(ALL_ONES));
  values.push_back(all_ones);
  values.push_back(all_ones - one);
  values.push_back(one << (Bits - 1));          // the top bit alone
  values.push_back((one << (Bits - 1)) - one);  // all ones below it
  values.push_back((one << (Bits - 1)) + one);
  for (int w = 1; w < WORDS; ++w) {
    values.push_back(one << (64 * w));          // one at each word boundary
    values.push_back((one << (64 * w)) - one);  // ones up to it
    values.push_back(all_ones << (64 * w));     // ones from it
  }
  std::array<std::uint64_t, WORDS> alternating{};
  for (auto& w : alternating) w = 0xAAAAAAAAAAAAAAAA;
  values.push_back(UInt<Bits>::from_words(alternating));
  std::mt19937_64 random(SEED + Bits);
  for (int i = 0; i < RANDOM_VALUES; ++i) {
    std::array<std::uint64_t, WORDS> words{};
    for (auto& w : words) w = random() % 8 == 0 ? ALL_ONES : random() >> (random() % 64);
    values.push_back(UInt<Bits>::from_words(words) >> static_cast<int>(random() % Bits));
  }
  return values;
}

template <typename T>
class BigIntTest : public testing::Test {};

template <int Bits>
struct Width {
  static constexpr int BITS = Bits;
};
using Widths = testing::Types<Width<64>, Width<128>, Width<192>, Width<256>, Width<384>>;
class WidthNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return "UInt" + std::to_string(T::BITS);
  }
};
TYPED_TEST_SUITE(BigIntTest, Widths, WidthNames);

// The words in and out, most significant first, and the low-word conversion.
TYPED_TEST(BigIntTest, WordsRoundTrip) {
  constexpr int Bits = TypeParam::BITS;
  constexpr int WORDS = UInt<Bits>::WORDS;
  std::array<std::uint64_t, WORDS> words{};
  for (int i = 0; i < WORDS; ++i) words[i] = 0x0101010101010101 * static_cast<std::uint64_t>(i + 1);
  const UInt<Bits> a = UInt<Bits>::from_words(words);
  EXPECT_EQ(a.to_words(), words);
  EXPECT_EQ(a.word(WORDS - 1), words[0]);
  EXPECT_EQ(a.word(0), words[WORDS - 1]);
  EXPECT_EQ(static_cast<std::uint64_t>(a), words[WORDS - 1]);
  EXPECT_EQ(UInt<Bits>(12345).word(0), 12345u);
  EXPECT_TRUE(UInt<Bits>{}.is_zero());
  EXPECT_FALSE(a.is_zero());
}

// The ring operations and the bitwise ones, modulo 2^Bits, with the carry
// and borrow out of the top word; and the order.
TYPED_TEST(BigIntTest, ArithmeticMatchesGmp) {
  constexpr int Bits = TypeParam::BITS;
  const std::vector<UInt<Bits>> values = test_values<Bits>();
  Integer x, y, r, top;
  mpz_set_ui(top.get(), 1);
  mpz_mul_2exp(top.get(), top.get(), Bits);
  for (const UInt<Bits>& a : values) {
    for (const UInt<Bits>& b : values) {
      SCOPED_TRACE(hex(a) + ", " + hex(b));
      set_mpz(x.get(), a);
      set_mpz(y.get(), b);
      for (const bool carry_in : {false, true}) {
        mpz_add(r.get(), x.get(), y.get());
        if (carry_in) mpz_add_ui(r.get(), r.get(), 1);
        const auto sum = add_with_carry(a, b, carry_in);
        EXPECT_EQ(sum.sum, get_uint<Bits>(r.get()));
        EXPECT_EQ(sum.carry, mpz_cmp(r.get(), top.get()) >= 0);
        mpz_sub(r.get(), x.get(), y.get());
        if (carry_in) mpz_sub_ui(r.get(), r.get(), 1);
        const auto difference = subtract_with_borrow(a, b, carry_in);
        EXPECT_EQ(difference.difference, get_uint<Bits>(r.get()));
        EXPECT_EQ(difference.borrow, mpz_sgn(r.get()) < 0);
      }
      mpz_add(r.get(), x.get(), y.get());
      EXPECT_EQ(a + b, get_uint<Bits>(r.get()));
      mpz_sub(r.get(), x.get(), y.get());
      EXPECT_EQ(a - b, get_uint<Bits>(r.get()));
      mpz_mul(r.get(), x.get(), y.get());
      EXPECT_EQ(a * b, get_uint<Bits>(r.get()));
      EXPECT_EQ(multiply(a, b), get_uint<2 * Bits>(r.get()));
      mpz_xor(r.get(), x.get(), y.get());
      EXPECT_EQ(a ^ b, get_uint<Bits>(r.get()));
      mpz_ior(r.get(), x.get(), y.get());
      EXPECT_EQ(a | b, get_uint<Bits>(r.get()));
      mpz_and(r.get(), x.get(), y.get());
      EXPECT_EQ(a & b, get_uint<Bits>(r.get()));
      const int order = mpz_cmp(x.get(), y.get());
      EXPECT_EQ(a == b, order == 0);
      EXPECT_EQ(a < b, order < 0);
      EXPECT_EQ(a > b, order > 0);
      if (testing::Test::HasFailure()) return;
    }
    mpz_com(r.get(), x.get());
    EXPECT_EQ(~a, get_uint<Bits>(r.get()));
  }
}

// The product of two different widths, exact in the sum of the widths.
TEST(BigIntTest, MixedWidthProductsMatchGmp) {
  const std::vector<UInt<128>> narrow = test_values<128>();
  const std::vector<UInt<256>> wide = test_values<256>();
  Integer x, y, r;
  for (const UInt<128>& a : narrow) {
    for (const UInt<256>& b : wide) {
      SCOPED_TRACE(hex(a) + " * " + hex(b));
      set_mpz(x.get(), a);
      set_mpz(y.get(), b);
      mpz_mul(r.get(), x.get(), y.get());
      EXPECT_EQ(multiply(a, b), get_uint<384>(r.get()));
      EXPECT_EQ(multiply(b, a), get_uint<384>(r.get()));
      if (testing::Test::HasFailure()) return;
    }
  }
}

// 64-bit words for the word operands: edges and random magnitudes.
std::vector<std::uint64_t> test_words() {
  std::vector<std::uint64_t> words = {
      1, 2, 3, 0xFFFFFFFF, 0x100000000, TOP_BIT - 1, TOP_BIT, TOP_BIT + 1, ALL_ONES - 1, ALL_ONES, 0xFFFFFFFF00000001};
  std::mt19937_64 random(SEED);
  for (int i = 0; i < 30; ++i) words.push_back((random() >> (random() % 64)) | 1);
  return words;
}

// The product by a word and the division by one, exact, with the remainder.
TYPED_TEST(BigIntTest, WordProductAndDivisionMatchGmp) {
  constexpr int Bits = TypeParam::BITS;
  Integer x, d, q, r;
  for (const UInt<Bits>& a : test_values<Bits>()) {
    set_mpz(x.get(), a);
    for (const std::uint64_t w : test_words()) {
      SCOPED_TRACE(hex(a) + ", 0x" + hex(UInt<64>(w)));
      set_u64(d.get(), w);
      mpz_mul(q.get(), x.get(), d.get());
      EXPECT_EQ(multiply_by_word(a, w), get_uint<Bits + 64>(q.get()));
      mpz_fdiv_qr(q.get(), r.get(), x.get(), d.get());
      const UIntDivision<Bits> expected{get_uint<Bits>(q.get()), get_u64(r.get())};
      EXPECT_EQ(divide_with_remainder(a, w), expected);
      if (testing::Test::HasFailure()) return;
    }
  }
}

// Shifts by every count from 0 to past the width, both ways, and the count
// of leading zeros.
TYPED_TEST(BigIntTest, ShiftsAndLeadingZerosMatchGmp) {
  constexpr int Bits = TypeParam::BITS;
  Integer x, r;
  for (const UInt<Bits>& a : test_values<Bits>()) {
    SCOPED_TRACE(hex(a));
    set_mpz(x.get(), a);
    const int expected_zeros = mpz_sgn(x.get()) == 0 ? Bits : Bits - static_cast<int>(mpz_sizeinbase(x.get(), 2));
    EXPECT_EQ(count_leading_zeros(a), expected_zeros);
    EXPECT_EQ(count_leading_zeros(Fraction<Bits>::from_integer(a)), expected_zeros);
    for (int count = 0; count <= Bits + 64; ++count) {
      SCOPED_TRACE(count);
      mpz_mul_2exp(r.get(), x.get(), static_cast<mp_bitcnt_t>(count));
      EXPECT_EQ(a << count, get_uint<Bits>(r.get()));
      mpz_fdiv_q_2exp(r.get(), x.get(), static_cast<mp_bitcnt_t>(count));
      EXPECT_EQ(a >> count, get_uint<Bits>(r.get()));
    }
    if (testing::Test::HasFailure()) return;
  }
}

// Narrowing keeps the low bits; widening adds zeros above.
TEST(BigIntTest, ConversionBetweenWidthsMatchesGmp) {
  Integer x;
  for (const UInt<256>& a : test_values<256>()) {
    SCOPED_TRACE(hex(a));
    set_mpz(x.get(), a);
    EXPECT_EQ(UInt<128>::from(a), get_uint<128>(x.get()));
    EXPECT_EQ(UInt<384>::from(a), get_uint<384>(x.get()));
    EXPECT_EQ(UInt<256>::from(a), a);
  }
}

// The fraction operations, read as integers over 2^Bits: the sum and
// difference modulo 1, the floor of the quotient by a word, the shifts; the
// truncated product less than 2 WORDS units short of the exact one; and
// normalize leaving the top bit set with the exponent lowered to match.
TYPED_TEST(BigIntTest, FractionsMatchGmp) {
  constexpr int Bits = TypeParam::BITS;
  constexpr int WORDS = Fraction<Bits>::WORDS;
  using F = Fraction<Bits>;
  const std::vector<UInt<Bits>> values = test_values<Bits>();
  Integer x, y, r, exact, shortfall;
  for (const UInt<Bits>& ai : values) {
    const F a = F::from_integer(ai);
    set_mpz(x.get(), ai);
    for (const UInt<Bits>& bi : values) {
      SCOPED_TRACE(hex(ai) + ", " + hex(bi));
      const F b = F::from_integer(bi);
      set_mpz(y.get(), bi);
      mpz_add(r.get(), x.get(), y.get());
      EXPECT_EQ((a + b).integer(), get_uint<Bits>(r.get()));
      mpz_sub(r.get(), x.get(), y.get());
      EXPECT_EQ((a - b).integer(), get_uint<Bits>(r.get()));
      EXPECT_EQ(a < b, ai < bi);
      EXPECT_EQ(a == b, ai == bi);
      // a b in units is x y / 2^Bits.
      mpz_mul(exact.get(), x.get(), y.get());
      mpz_fdiv_q_2exp(exact.get(), exact.get(), Bits);
      const F p = multiply_high(a, b);
      set_mpz(r.get(), p.integer());
      mpz_sub(shortfall.get(), exact.get(), r.get());
      // p <= floor(a b), and floor(a b) - p < 2 WORDS, so at most 2 WORDS - 1.
      EXPECT_GE(mpz_sgn(shortfall.get()), 0);
      EXPECT_LT(mpz_cmp_ui(shortfall.get(), 2 * WORDS), 0);
      EXPECT_EQ(multiply_high(b, a), p);
      if (testing::Test::HasFailure()) return;
    }
    for (const std::uint64_t w : test_words()) {
      Integer d;
      set_u64(d.get(), w);
      mpz_fdiv_q(r.get(), x.get(), d.get());
      EXPECT_EQ((a / w).integer(), get_uint<Bits>(r.get())) << hex(ai) << " / " << w;
    }
    for (int count = 0; count <= Bits; count += 7) {
      mpz_fdiv_q_2exp(r.get(), x.get(), static_cast<mp_bitcnt_t>(count));
      EXPECT_EQ((a >> count).integer(), get_uint<Bits>(r.get()));
      mpz_mul_2exp(r.get(), x.get(), static_cast<mp_bitcnt_t>(count));
      EXPECT_EQ((a << count).integer(), get_uint<Bits>(r.get()));
    }
    if (!a.is_zero()) {
      std::int32_t exponent = 5;
      const F n = normalize(a, exponent);
      EXPECT_TRUE(n.top_bit_set()) << hex(ai);
      EXPECT_EQ(exponent, 5 - count_leading_zeros(ai));
      EXPECT_EQ(n.integer(), ai << count_leading_zeros(ai));
    }
    if (testing::Test::HasFailure()) return;
  }
}

// The words of a fraction count from the binary point down.
TEST(BigIntTest, FractionWordsComeMostSignificantFirst) {
  const auto a = Fraction<256>::from_words({1, 2, 3, 4});
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.word(i), static_cast<std::uint64_t>(i + 1));
  EXPECT_EQ(a.integer().word(0), 4u);
  EXPECT_FALSE(a.top_bit_set());
  EXPECT_TRUE(Fraction<256>::from_words({TOP_BIT, 0, 0, 0}).top_bit_set());
}

// to_double is the value truncated to 53 bits: GMP's mpz_get_d truncates
// too, so the double of the integer scaled by 2^-Bits is the reference; and
// the bound d <= a < d (1 + 2^-52) holds.
TYPED_TEST(BigIntTest, ToDoubleTruncates) {
  constexpr int Bits = TypeParam::BITS;
  Integer x, scaled_d, remainder;
  for (const UInt<Bits>& ai : test_values<Bits>()) {
    SCOPED_TRACE(hex(ai));
    const double d = to_double(Fraction<Bits>::from_integer(ai));
    set_mpz(x.get(), ai);
    EXPECT_EQ(d, std::ldexp(mpz_get_d(x.get()), -Bits));
    if (mpz_sgn(x.get()) == 0) {
      EXPECT_EQ(d, 0.0);
      continue;
    }
    // d * 2^Bits is an integer (53 bits from a leading one at or above 2^0
    // may reach below it only if the value is short, where d is exact).
    mpz_set_d(scaled_d.get(), std::ldexp(d, Bits));
    mpz_sub(remainder.get(), x.get(), scaled_d.get());
    EXPECT_GE(mpz_sgn(remainder.get()), 0);
    // a - d < 2^-52 d: remainder * 2^52 < d * 2^Bits.
    mpz_mul_2exp(remainder.get(), remainder.get(), 52);
    EXPECT_LT(mpz_cmp(remainder.get(), scaled_d.get()), 0);
  }
  // The smallest and largest values.
  EXPECT_EQ(to_double(Fraction<Bits>::from_integer(UInt<Bits>(1))), std::ldexp(1.0, -Bits));
  EXPECT_EQ(to_double(Fraction<Bits>::from_integer(~UInt<Bits>{})), 1 - 0x1p-53);
}

// The word primitives: the compiler's and the base-2^32 ones against GMP,
// so against each other.
TEST(BigIntTest, WordPrimitivesMatchGmp) {
  std::vector<std::uint64_t> words = test_words();
  words.push_back(0);
  Integer x, y, p, q, r;
  for (const std::uint64_t a : words) {
    for (const std::uint64_t b : words) {
      SCOPED_TRACE(testing::Message() << std::hex << a << ", " << b);
      set_u64(x.get(), a);
      set_u64(y.get(), b);
      mpz_mul(p.get(), x.get(), y.get());
      const UInt<128> expected = get_uint<128>(p.get());
      const WordPair portable = multiply_words_portable(a, b);
      const WordPair chosen = multiply_words(a, b);
      EXPECT_EQ(UInt<128>::from_words({portable.high, portable.low}), expected);
      EXPECT_EQ(UInt<128>::from_words({chosen.high, chosen.low}), expected);
      // a * b + a + b: the largest multiply_add_words can make is 2^128 - 1.
      mpz_add(p.get(), p.get(), x.get());
      mpz_add(p.get(), p.get(), y.get());
      const WordPair sum = multiply_add_words(a, b, a, b);
      EXPECT_EQ(UInt<128>::from_words({sum.high, sum.low}), get_uint<128>(p.get()));
      // (a mod b) * 2^64 + a, divided by b: the high word below the divisor.
      if (b != 0) {
        const std::uint64_t high = a % b;
        set_u64(q.get(), high);
        mpz_mul_2exp(q.get(), q.get(), 64);
        mpz_add(q.get(), q.get(), x.get());
        mpz_fdiv_qr(q.get(), r.get(), q.get(), y.get());
        const WordDivision division{get_u64(q.get()), get_u64(r.get())};
        EXPECT_EQ(divide_words_portable(high, a, b), division);
        EXPECT_EQ(divide_words(high, a, b), division);
      }
      for (int n = 0; n < 64; ++n) {
        EXPECT_EQ(funnel_shift(a, b, n), n == 0 ? a : (a << n) | (b >> (64 - n)));
      }
      if (testing::Test::HasFailure()) return;
    }
  }
}

// Everything is usable in constant expressions.
constexpr UInt<256> CONSTANT = (UInt<256>(3) << 200) + UInt<256>(ALL_ONES);
static_assert(count_leading_zeros(CONSTANT) == 54);
// 2^3 = 1 modulo 7, so 3 * 2^200 + 2^64 - 1 = 3 * 4 + 2 - 1 = 6 modulo 7.
static_assert(divide_with_remainder(CONSTANT, 7).remainder == 6);
static_assert(multiply_by_word(CONSTANT, 2).word(3) == (std::uint64_t{3} << 9));
static_assert(to_double(Fraction<128>::from_words({TOP_BIT, 0})) == 0.5);
static_assert(multiply_high(Fraction<128>::from_words({TOP_BIT, 0}), Fraction<128>::from_words({TOP_BIT, 0})) ==
              Fraction<128>::from_words({TOP_BIT >> 1, 0}));

}  // namespace
