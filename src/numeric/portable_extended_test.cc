// SPDX-License-Identifier: MIT
// The extended types against MPFR at 64-bit precision, rounding to nearest:
// every operation's result must match MPFR's correctly rounded one bit for
// bit. The cases are shared by the integer emulation and, where the host has
// it, the hardware format, so the two are held to the same reference.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

// <cstdint> before <mpfr.h> so that MPFR declares its intmax_t functions.
#include <gmp.h>
#include <mpfr.h>

#include "numeric/extended_parts.h"
#include "numeric/native_extended.h"
#include "numeric/portable_extended.h"

#include "mpfr_reference.h"
#include "mpfr_values.h"

namespace {

constexpr std::uint64_t TOP_BIT = 0x8000000000000000;
constexpr std::uint64_t ALL_ONES = 0xFFFFFFFFFFFFFFFF;
// Enough bits to hold any sum of the hand-made cases exactly (their exponents
// differ by at most about 1000) and to place a quotient relative to a half
// unit: a quotient of 64-bit significands is never closer to a half unit
// than 2^-128 of its value.
constexpr mpfr_prec_t WIDE_PRECISION = 1200;
constexpr int RANDOM_CASES = 100000;
constexpr std::uint64_t SEED = 20240611;

// ---------------------------------------------------------------- MPFR side

using mpfr_values::EXTENDED_PRECISION;
using mpfr_values::get_parts;
using mpfr_values::get_u64;
using mpfr_values::Integer;
using mpfr_values::Real;
using mpfr_values::set_parts;
using mpfr_values::set_u64;

enum class Op { MULTIPLY, DIVIDE, ADD };

const char* op_name(Op op) {
  switch (op) {
    case Op::MULTIPLY: return "*";
    case Op::DIVIDE: return "/";
    case Op::ADD: return "+";
  }
  return "?";
}

void mpfr_apply(Op op, mpfr_t r, const mpfr_t x, const mpfr_t y, mpfr_rnd_t rnd) {
  switch (op) {
    case Op::MULTIPLY: mpfr_mul(r, x, y, rnd); return;
    case Op::DIVIDE: mpfr_div(r, x, y, rnd); return;
    case Op::ADD: mpfr_add(r, x, y, rnd); return;
  }
}

// a op b, correctly rounded to 64 bits, to nearest with ties to even.
ExtendedParts reference(Op op, const ExtendedParts& a, const ExtendedParts& b) {
  Real x, y, r;
  set_parts(x.get(), a);
  set_parts(y.get(), b);
  mpfr_apply(op, r.get(), x.get(), y.get(), MPFR_RNDN);
  return get_parts(r.get());
}

// Where an exact result lies relative to its two 64-bit neighbours.
enum class Kind { EXACT, BELOW_HALF, TIE_EVEN_LOWER, TIE_ODD_LOWER, ABOVE_HALF };

struct Placement {
  Kind kind = Kind::EXACT;
  bool carries = false;  // rounding to nearest moves the leading bit up a place

  friend bool operator==(const Placement&, const Placement&) = default;
};

std::ostream& operator<<(std::ostream& os, const Placement& p) {
  static const char* const NAMES[] = {"exact", "below half", "tie (even lower)", "tie (odd lower)", "above half"};
  return os << NAMES[static_cast<int>(p.kind)] << (p.carries ? ", carries" : "");
}

// Places a op b, computed with WIDE_PRECISION bits (exactly, for the
// products and sums of the hand-made cases).
Placement place(Op op, const ExtendedParts& a, const ExtendedParts& b) {
  Real x(WIDE_PRECISION), y(WIDE_PRECISION), exact(WIDE_PRECISION);
  set_parts(x.get(), a);
  set_parts(y.get(), b);
  mpfr_apply(op, exact.get(), x.get(), y.get(), MPFR_RNDN);
  mpfr_abs(exact.get(), exact.get(), MPFR_RNDN);
  Real lower, nearest;
  if (mpfr_set(lower.get(), exact.get(), MPFR_RNDZ) == 0) return Placement{};
  mpfr_set(nearest.get(), exact.get(), MPFR_RNDN);
  Real excess(WIDE_PRECISION);
  mpfr_sub(excess.get(), exact.get(), lower.get(), MPFR_RNDN);  // exact: fits the wide precision
  // Half a unit in the last place of `lower`, whose leading bit is 2^(exp - 1).
  const int vs_half = mpfr_cmp_ui_2exp(excess.get(), 1, mpfr_get_exp(lower.get()) - EXTENDED_PRECISION - 1);
  Kind kind = vs_half < 0 ? Kind::BELOW_HALF : vs_half > 0 ? Kind::ABOVE_HALF : Kind::TIE_EVEN_LOWER;
  if (kind == Kind::TIE_EVEN_LOWER && (get_parts(lower.get()).significand & 1) != 0) kind = Kind::TIE_ODD_LOWER;
  return Placement{kind, mpfr_get_exp(nearest.get()) > mpfr_get_exp(lower.get())};
}

// ---------------------------------------------------------------- operands

// Significands drawn to reach the corners of the arithmetic as well as its
// bulk: near powers of two, near all ones, with many trailing zeros (whose
// products and sums are exact or exact ties), and the extremes themselves.
std::uint64_t random_significand(std::mt19937_64& rng) {
  const std::uint64_t r = rng();
  switch (rng() % 8) {
    case 4: return TOP_BIT | (r >> (rng() % 64));
    case 5: return ALL_ONES - (r >> (rng() % 63 + 1));
    case 6: return (r | TOP_BIT) & (ALL_ONES << (rng() % 64));
    case 7: {
      static constexpr std::uint64_t EDGES[] = {TOP_BIT, TOP_BIT + 1, ALL_ONES, ALL_ONES - 1};
      return EDGES[r % 4];
    }
    default: return r | TOP_BIT;
  }
}

ExtendedParts random_value(std::mt19937_64& rng, std::int32_t min_exponent, std::int32_t max_exponent) {
  const auto span = static_cast<std::uint64_t>(std::int64_t{max_exponent} - min_exponent + 1);
  const auto exponent = static_cast<std::int32_t>(min_exponent + static_cast<std::int64_t>(rng() % span));
  return ExtendedParts{(rng() & 1) != 0, exponent, random_significand(rng)};
}

ExtendedParts with_sign(ExtendedParts b, bool negative) {
  b.negative = negative;
  return b;
}

// ---------------------------------------------------------------- the types

template <typename T>
ExtendedParts apply(Op op, const ExtendedParts& a, const ExtendedParts& b) {
  const T x = T::from_parts(a), y = T::from_parts(b);
  switch (op) {
    case Op::MULTIPLY: return (x * y).parts();
    case Op::DIVIDE: return (x / y).parts();
    case Op::ADD: return (x + y).parts();
  }
  return ExtendedParts{};
}

template <typename T>
class ExtendedArithmeticTest : public testing::Test {
 protected:
  // a op b must be MPFR's result bit for bit.
  static void expect_matches_mpfr(Op op, const ExtendedParts& a, const ExtendedParts& b) {
    SCOPED_TRACE(testing::PrintToString(a) + " " + op_name(op) + " " + testing::PrintToString(b));
    EXPECT_EQ(apply<T>(op, a, b), reference(op, a, b));
  }

  // RANDOM_CASES random pairs; stops at the first mismatch so a broken
  // operation reports one case, not thousands.
  template <typename MakeSecond>
  static void expect_random_pairs_match_mpfr(Op op, std::int32_t max_exponent, MakeSecond make_second) {
    std::mt19937_64 rng(SEED + static_cast<int>(op));
    for (int i = 0; i < RANDOM_CASES; ++i) {
      const ExtendedParts a = random_value(rng, -max_exponent, max_exponent);
      const ExtendedParts b = make_second(rng, a);
      expect_matches_mpfr(op, a, b);
      if (testing::Test::HasFailure()) return;
    }
  }
};

#ifdef TONEGEN_HAVE_NATIVE_EXTENDED
using ExtendedTypes = testing::Types<PortableExtended, NativeExtended>;
#else
using ExtendedTypes = testing::Types<PortableExtended>;
#endif

struct TypeNames {
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, PortableExtended> ? "Portable" : "Native";
  }
};

TYPED_TEST_SUITE(ExtendedArithmeticTest, ExtendedTypes, TypeNames);

// Operand exponents for the shared random tests: products and quotients of
// these stay inside the x87 exponent range (about +-16382), so the hardware
// format is tested without overflow.
constexpr std::int32_t SHARED_MAX_EXPONENT = 8000;

// A random second operand independent of the first.
auto independent(std::int32_t max_exponent) {
  return [max_exponent](std::mt19937_64& rng, const ExtendedParts&) {
    return random_value(rng, -max_exponent, max_exponent);
  };
}

// A second operand near the first in exponent (the exponent difference runs
// past 128, so that sums cancel, round, carry and collect sticky bits).
ExtendedParts nearby(std::mt19937_64& rng, const ExtendedParts& a) {
  constexpr std::int64_t MAX_DIFFERENCE = 140;
  const auto difference =
      static_cast<std::int32_t>(static_cast<std::int64_t>(rng() % (2 * MAX_DIFFERENCE + 1)) - MAX_DIFFERENCE);
  return ExtendedParts{(rng() & 1) != 0, a.exponent + difference, random_significand(rng)};
}

// ------------------------------------------------------------ conversions in

TYPED_TEST(ExtendedArithmeticTest, FromIntIsExact) {
  std::vector<std::int64_t> values = {0,
                                      1,
                                      -1,
                                      2,
                                      3,
                                      -3,
                                      std::numeric_limits<std::int64_t>::max(),
                                      std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::min() + 1};
  std::mt19937_64 rng(SEED);
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t magnitude = rng() >> (rng() % 64);
    values.push_back(static_cast<std::int64_t>((i & 1) != 0 ? 0 - magnitude : magnitude));
  }
  for (std::int64_t v : values) {
    SCOPED_TRACE(v);
    Real r;
    mpfr_set_sj(r.get(), v, MPFR_RNDN);
    EXPECT_EQ(TypeParam::from_int(v).parts(), get_parts(r.get()));
  }
}

TYPED_TEST(ExtendedArithmeticTest, FromDoubleIsExactIncludingSubnormals) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.5,
                                0x1.fffffffffffffp+1023,
                                0x1p-1022,
                                0x1p-1074,
                                -0x3p-1074,
                                0x0.fffffffffffffp-1022,
                                0x0.8000000000001p-1022};
  std::mt19937_64 rng(SEED);
  while (values.size() < 100000) {
    const double d = std::bit_cast<double>(rng());
    if (d - d == 0) values.push_back(d);  // finite only
  }
  for (double v : values) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << v);
    Real r;
    mpfr_set_d(r.get(), v, MPFR_RNDN);
    EXPECT_EQ(TypeParam::from_double(v).parts(), get_parts(r.get()));
    if (testing::Test::HasFailure()) return;
  }
}

TYPED_TEST(ExtendedArithmeticTest, FromFloatIsExactIncludingSubnormals) {
  std::vector<float> values = {0.0f,      -0.0f,     1.0f,       -1.5f,           0x1.fffffep+127f,
                               0x1p-126f, 0x1p-149f, -0x3p-149f, 0x0.fffffep-126f};
  std::mt19937_64 rng(SEED);
  while (values.size() < 100000) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    if (f - f == 0) values.push_back(f);
  }
  for (float v : values) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << v);
    Real r;
    mpfr_set_flt(r.get(), v, MPFR_RNDN);
    EXPECT_EQ(TypeParam::from_float(v).parts(), get_parts(r.get()));
    if (testing::Test::HasFailure()) return;
  }
}

TYPED_TEST(ExtendedArithmeticTest, FromPartsRoundTripsAndNormalizes) {
  std::mt19937_64 rng(SEED);
  for (int i = 0; i < 10000; ++i) {
    const ExtendedParts b = random_value(rng, -SHARED_MAX_EXPONENT, SHARED_MAX_EXPONENT);
    ASSERT_EQ(TypeParam::from_parts(b).parts(), b);
  }
  struct Case {
    const char* name;
    ExtendedParts in, out;
  };
  const Case CASES[] = {
      {"zero", {}, {}},
      {"zero with a sign and exponent", {true, 7, 0}, {}},
      {"one low bit", {false, 5, 1}, {false, 5 - 63, TOP_BIT}},
      {"three low bits, negative", {true, 0, 0b101}, {true, -61, 0b101ull << 61}},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TypeParam::from_parts(c.in).parts(), c.out);
  }
}

// ------------------------------------------------------------ random operands

TYPED_TEST(ExtendedArithmeticTest, ProductOfRandomOperandsMatchesMpfr) {
  this->expect_random_pairs_match_mpfr(Op::MULTIPLY, SHARED_MAX_EXPONENT, independent(SHARED_MAX_EXPONENT));
}

TYPED_TEST(ExtendedArithmeticTest, QuotientOfRandomOperandsMatchesMpfr) {
  this->expect_random_pairs_match_mpfr(Op::DIVIDE, SHARED_MAX_EXPONENT, independent(SHARED_MAX_EXPONENT));
}

TYPED_TEST(ExtendedArithmeticTest, SumOfRandomOperandsMatchesMpfr) {
  this->expect_random_pairs_match_mpfr(Op::ADD, SHARED_MAX_EXPONENT, nearby);
}

TYPED_TEST(ExtendedArithmeticTest, SumOfOperandsFarApartMatchesMpfr) {
  this->expect_random_pairs_match_mpfr(Op::ADD, SHARED_MAX_EXPONENT, independent(SHARED_MAX_EXPONENT));
}

// ------------------------------------------------------- hand-made roundings

// An operation whose exact result is placed as `placement` relative to its
// 64-bit neighbours; the placement is checked with MPFR first, so a case
// cannot silently stop testing what its name says.
struct RoundingCase {
  const char* name;
  ExtendedParts a, b;
  Placement placement;
};

constexpr Placement EXACT{Kind::EXACT, false};
constexpr Placement BELOW{Kind::BELOW_HALF, false};
constexpr Placement ABOVE{Kind::ABOVE_HALF, false};
constexpr Placement ABOVE_CARRIES{Kind::ABOVE_HALF, true};
constexpr Placement TIE_EVEN{Kind::TIE_EVEN_LOWER, false};
constexpr Placement TIE_ODD{Kind::TIE_ODD_LOWER, false};
constexpr Placement TIE_ODD_CARRIES{Kind::TIE_ODD_LOWER, true};

// Every sign combination of each case; the placement does not depend on the
// signs for * and /, and for + and - the cases give b the sign that makes
// the named effect, then also try the mirror image (both signs flipped).
template <typename T>
void expect_rounding_cases(Op op, const std::vector<RoundingCase>& cases, bool all_sign_pairs) {
  for (const RoundingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(place(op, c.a, c.b), c.placement);
    for (int signs = 0; signs < 4; ++signs) {
      const bool flip_a = (signs & 1) != 0, flip_b = (signs & 2) != 0;
      if (!all_sign_pairs && flip_a != flip_b) continue;
      const ExtendedParts a = with_sign(c.a, c.a.negative != flip_a);
      const ExtendedParts b = with_sign(c.b, c.b.negative != flip_b);
      SCOPED_TRACE(testing::PrintToString(a) + " " + op_name(op) + " " + testing::PrintToString(b));
      EXPECT_EQ(apply<T>(op, a, b), reference(op, a, b));
    }
  }
}

TYPED_TEST(ExtendedArithmeticTest, ProductRoundsOnceToNearestEven) {
  // (2^32 + 1)^2 and (2^32 + 1)(2^32 + 3) have 65 significant bits, the last one set.
  const std::vector<RoundingCase> CASES = {
      {"tie, even lower neighbour", {false, 3, 0x8000000080000000}, {false, -7, 0x8000000080000000}, TIE_EVEN},
      {"tie, odd lower neighbour", {false, 3, 0x8000000080000000}, {false, -7, 0x8000000180000000}, TIE_ODD},
      {"tie of full-width operands", {false, 0, TOP_BIT + 1}, {false, 0, 0xC000000000000000}, TIE_ODD},
      {"just above half", {false, 0, TOP_BIT + 1}, {false, 0, 0xC000000000000001}, ABOVE},
      {"just below half", {false, 0, TOP_BIT + 1}, {false, 0, 0xBFFFFFFFFFFFFFFF}, BELOW},
      // a * b = 2^127 - 2^62 exactly: all ones and a half.
      {"tie on all ones carries", {false, 1, 0x8004002001000800}, {false, 2, 0xFFF8000000000000}, TIE_ODD_CARRIES},
      {"above half on all ones carries", {false, 0, 0x80000000000F4243}, {false, 0, 0xFFFFFFFFFFE17B7A}, ABOVE_CARRIES},
      {"below half on all ones stays", {false, 0, 0x800000005ADD2C84}, {false, 0, 0xFFFFFFFF4A45A6F8}, BELOW},
      {"largest significands", {false, 5, ALL_ONES}, {false, 5, ALL_ONES}, BELOW},
      {"exact", {false, 0, 0xC000000000000000}, {false, 0, 0xC000000000000000}, EXACT},
      {"by one", {false, 0, 0x9E3779B97F4A7C15}, {false, 0, TOP_BIT}, EXACT},
  };
  expect_rounding_cases<TypeParam>(Op::MULTIPLY, CASES, true);
}

TYPED_TEST(ExtendedArithmeticTest, QuotientRoundsOnceToNearestEven) {
  // A quotient of 64-bit significands is never an exact tie (see the
  // near-tie test below for the closest it comes).
  const std::vector<RoundingCase> CASES = {
      {"exact", {false, 0, 0xC000000000000000}, {false, 0, TOP_BIT}, EXACT},
      {"by itself", {false, 9, ALL_ONES}, {false, 9, ALL_ONES}, EXACT},
      {"just below 2, exact", {false, 0, ALL_ONES}, {false, 0, TOP_BIT}, EXACT},
      {"two thirds", {false, 0, TOP_BIT}, {false, 0, 0xC000000000000000}, ABOVE},
      {"just above half, below 1", {false, 0, TOP_BIT}, {false, 0, ALL_ONES}, ABOVE},
      {"just above half, above 1", {false, 0, ALL_ONES}, {false, 0, ALL_ONES - 1}, ABOVE},
      {"just below all ones", {false, 0, ALL_ONES - 1}, {false, 0, ALL_ONES}, ABOVE},
      {"divisor just above the dividend", {false, 0, TOP_BIT}, {false, 0, TOP_BIT + 1}, BELOW},
  };
  expect_rounding_cases<TypeParam>(Op::DIVIDE, CASES, true);
}

TYPED_TEST(ExtendedArithmeticTest, SumRoundsOnceToNearestEven) {
  const std::vector<RoundingCase> CASES = {
      {"tie, even lower neighbour", {false, 0, ALL_ONES - 1}, {false, -64, TOP_BIT}, TIE_EVEN},
      {"tie on all ones carries", {false, 0, ALL_ONES}, {false, -64, TOP_BIT}, TIE_ODD_CARRIES},
      {"above half by a far bit", {false, 0, TOP_BIT}, {false, -64, TOP_BIT + 1}, ABOVE},
      {"below half by a far bit", {false, 0, TOP_BIT}, {false, -65, ALL_ONES}, BELOW},
      {"tie below a power of two", {false, 0, TOP_BIT}, {true, -65, TOP_BIT}, TIE_ODD_CARRIES},
      {"past the tie below a power of two", {false, 0, TOP_BIT}, {true, -65, TOP_BIT + 1}, BELOW},
      {"short of the tie below a power of two", {false, 0, TOP_BIT}, {true, -66, ALL_ONES}, ABOVE_CARRIES},
      // 1 - 2^-65 (1 + 2^-62): shifted 65 places, the addend's kept bits
      // land exactly on the tie below 1, and only the bit shifted out of the
      // high word of the window says the difference lies below it.
      {"sticky bits 65 places down decide the tie", {false, 0, TOP_BIT}, {true, -65, TOP_BIT + 2}, BELOW},
      {"odd less half a unit", {false, 0, TOP_BIT + 1}, {true, -64, TOP_BIT}, TIE_EVEN},
      {"odd less more than half a unit", {false, 0, TOP_BIT + 1}, {true, -64, TOP_BIT + 1}, BELOW},
      {"odd less less than half a unit", {false, 0, TOP_BIT + 1}, {true, -65, ALL_ONES}, ABOVE},
      {"sticky bit only, added", {false, 0, TOP_BIT + 1}, {false, -1000, 0x9E3779B97F4A7C15}, BELOW},
      {"sticky bit only, subtracted", {false, 0, TOP_BIT + 1}, {true, -1000, 0x9E3779B97F4A7C15}, ABOVE},
      {"sticky bit only, below a power of two", {false, 0, TOP_BIT}, {true, -1000, TOP_BIT}, ABOVE_CARRIES},
      {"sticky bit one place past the window", {false, 0, TOP_BIT}, {true, -128, TOP_BIT}, ABOVE_CARRIES},
      {"cancellation to one bit", {false, 0, TOP_BIT + 1}, {true, 0, TOP_BIT}, EXACT},
      {"cancellation across an exponent", {false, 0, TOP_BIT}, {true, -1, ALL_ONES}, EXACT},
      {"cancellation leaving many bits", {false, 10, 0x9E3779B97F4A7C15}, {true, 10, 0x9E3779B97F4A7C14}, EXACT},
      {"cancellation to zero", {false, 10, 0x9E3779B97F4A7C15}, {true, 10, 0x9E3779B97F4A7C15}, EXACT},
      {"carry out of the significand, exact", {false, 0, ALL_ONES - 1}, {false, -62, TOP_BIT}, EXACT},
      {"carry out of the significand, even tie", {false, 0, ALL_ONES}, {false, 0, ALL_ONES - 1}, TIE_EVEN},
      {"carry out of the significand, odd tie", {false, 0, ALL_ONES}, {false, 0, TOP_BIT}, TIE_ODD},
  };
  expect_rounding_cases<TypeParam>(Op::ADD, CASES, false);
}

TYPED_TEST(ExtendedArithmeticTest, ZeroOperandsGiveCanonicalResults) {
  const ExtendedParts ZERO{};
  const ExtendedParts VALUES[] = {ZERO, {false, 0, TOP_BIT}, {true, 0, TOP_BIT}, {true, -70, 0x9E3779B97F4A7C15}};
  for (const ExtendedParts& x : VALUES) {
    for (Op op : {Op::MULTIPLY, Op::ADD}) {
      this->expect_matches_mpfr(op, ZERO, x);
      this->expect_matches_mpfr(op, x, ZERO);
    }
    if (x.significand != 0) this->expect_matches_mpfr(Op::DIVIDE, ZERO, x);
    // -x + x and x + -x are +0, whatever the sign of x.
    EXPECT_EQ(apply<TypeParam>(Op::ADD, with_sign(x, !x.negative), x), ZERO);
    EXPECT_EQ(apply<TypeParam>(Op::ADD, x, with_sign(x, !x.negative)), ZERO);
  }
}

// Products of random operands chosen so that the low 63 bits of the integer
// product of the significands are exactly 2^62 or 2^62 +- 1: exact ties and
// the closest possible misses on either side, with full-width operands.
TYPED_TEST(ExtendedArithmeticTest, ProductTiesAndNearTiesMatchMpfr) {
  std::mt19937_64 rng(SEED);
  constexpr std::uint64_t LOW_63 = ALL_ONES >> 1;
  constexpr std::uint64_t TARGETS[] = {(TOP_BIT >> 1) - 1, TOP_BIT >> 1, (TOP_BIT >> 1) + 1};
  bool seen[5] = {};
  for (int i = 0; i < 30000; ++i) {
    const std::uint64_t a = rng() | TOP_BIT | 1;
    // The inverse of the odd a modulo 2^64 by Newton's iteration, each step
    // doubling the correct low bits (a is its own inverse to 3 bits).
    std::uint64_t inverse = a;
    for (int step = 0; step < 5; ++step) inverse *= 2 - a * inverse;
    const std::uint64_t b = TOP_BIT | ((TARGETS[i % 3] * inverse) & LOW_63);
    const ExtendedParts x{(rng() & 1) != 0, static_cast<std::int32_t>(rng() % 200) - 100, a};
    const ExtendedParts y{(rng() & 1) != 0, static_cast<std::int32_t>(rng() % 200) - 100, b};
    seen[static_cast<int>(place(Op::MULTIPLY, x, y).kind)] = true;
    this->expect_matches_mpfr(Op::MULTIPLY, x, y);
    if (testing::Test::HasFailure()) return;
  }
  // The construction must reach every side of the half (it misses only when
  // the product reaches 2^127 and the low 64 bits are discarded instead).
  EXPECT_TRUE(seen[static_cast<int>(Kind::BELOW_HALF)]);
  EXPECT_TRUE(seen[static_cast<int>(Kind::TIE_EVEN_LOWER)]);
  EXPECT_TRUE(seen[static_cast<int>(Kind::TIE_ODD_LOWER)]);
  EXPECT_TRUE(seen[static_cast<int>(Kind::ABOVE_HALF)]);
}

// Quotients as close to a tie as 64-bit operands allow: for an odd divisor d
// the dividend n is solved (modulo d, with GMP) so that the remainder of
// n * 2^s / d is (d - 1) / 2 or (d + 1) / 2, i.e. 1/(2d) of a unit from the
// half on either side.
TYPED_TEST(ExtendedArithmeticTest, QuotientNearTiesMatchMpfr) {
  std::mt19937_64 rng(SEED);
  Integer d, n, scale, target;
  bool seen[5] = {};
  for (int i = 0; i < 30000; ++i) {
    const std::uint64_t divisor = rng() | TOP_BIT | 1;
    // s = 63 gives a dividend in [d, 2^64), s = 64 one in [2^63, d).
    const bool dividend_larger = (i & 1) != 0;
    set_u64(d.get(), divisor);
    mpz_ui_pow_ui(scale.get(), 2, dividend_larger ? 63 : 64);
    mpz_invert(scale.get(), scale.get(), d.get());
    mpz_sub_ui(target.get(), d.get(), 1);
    mpz_fdiv_q_2exp(target.get(), target.get(), 1);
    if ((i & 2) != 0) mpz_add_ui(target.get(), target.get(), 1);
    mpz_mul(n.get(), target.get(), scale.get());
    mpz_mod(n.get(), n.get(), d.get());
    if (dividend_larger) mpz_add(n.get(), n.get(), d.get());
    if (mpz_sizeinbase(n.get(), 2) != 64) continue;  // not normalized, or past 2^64
    const std::uint64_t dividend = get_u64(n.get());
    if ((dividend >= divisor) != dividend_larger) continue;
    const ExtendedParts x{(rng() & 1) != 0, static_cast<std::int32_t>(rng() % 200) - 100, dividend};
    const ExtendedParts y{(rng() & 1) != 0, static_cast<std::int32_t>(rng() % 200) - 100, divisor};
    const Kind kind = place(Op::DIVIDE, x, y).kind;
    seen[static_cast<int>(kind)] = true;
    ASSERT_TRUE(kind == Kind::BELOW_HALF || kind == Kind::ABOVE_HALF);
    this->expect_matches_mpfr(Op::DIVIDE, x, y);
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(seen[static_cast<int>(Kind::BELOW_HALF)]);
  EXPECT_TRUE(seen[static_cast<int>(Kind::ABOVE_HALF)]);
}

// Sums with the second operand at half a unit of the first's last place,
// exactly or off by the least amount it can be, in both directions: ties of
// either parity, near ties, and carries where the first is all ones.
TYPED_TEST(ExtendedArithmeticTest, SumTiesAndNearTiesMatchMpfr) {
  std::mt19937_64 rng(SEED);
  for (int i = 0; i < 30000; ++i) {
    const ExtendedParts a = random_value(rng, -1000, 1000);
    // Half a unit of a is 2^(a.exponent - 64); below a power of two, where a
    // difference lands, half a unit is 2^(a.exponent - 65).
    const std::int32_t half_exponent = a.exponent - 64 - static_cast<std::int32_t>(rng() % 2);
    ExtendedParts b{(rng() & 1) != 0, half_exponent, TOP_BIT};
    switch (rng() % 3) {
      case 1:  // just above the half
        b.significand = TOP_BIT + 1;
        break;
      case 2:  // just below it
        b = ExtendedParts{b.negative, half_exponent - 1, ALL_ONES};
        break;
      default:  // exactly at it
        break;
    }
    this->expect_matches_mpfr(Op::ADD, a, b);
    if (testing::Test::HasFailure()) return;
  }
}

// -------------------------------------------------------------- conversions out

struct ConversionCase {
  const char* name;
  ExtendedParts value;
};

// The value converted must be MPFR's rounding of it, bit pattern for bit
// pattern (so the sign of a zero result counts too).
template <typename T, typename Float>
void expect_conversion_matches_mpfr(const ExtendedParts& value) {
  SCOPED_TRACE(testing::PrintToString(value));
  Real r;
  set_parts(r.get(), value);
  const T x = T::from_parts(value);
  if constexpr (std::is_same_v<Float, float>) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(x.to_float()),
              std::bit_cast<std::uint32_t>(mpfr_get_flt(r.get(), MPFR_RNDN)));
  } else {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(x.to_double()),
              std::bit_cast<std::uint64_t>(mpfr_get_d(r.get(), MPFR_RNDN)));
  }
}

template <typename T, typename Float>
void expect_conversions_match_mpfr(const std::vector<ConversionCase>& cases, std::int32_t min_exponent,
                                   std::int32_t max_exponent) {
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_conversion_matches_mpfr<T, Float>(c.value);
    if (c.value.significand != 0) expect_conversion_matches_mpfr<T, Float>(with_sign(c.value, true));
  }
  std::mt19937_64 rng(SEED);
  for (int i = 0; i < RANDOM_CASES && !testing::Test::HasFailure(); ++i) {
    expect_conversion_matches_mpfr<T, Float>(random_value(rng, min_exponent, max_exponent));
  }
}

// The rounding cases of a conversion to Float, built from its format: ties
// and near-ties on the bit below the kept ones, the carry into the next
// binade, the top of the range and the subnormals.
template <typename Float>
std::vector<ConversionCase> rounding_cases() {
  using limits = std::numeric_limits<Float>;
  // The first bit below the ones Float keeps of the 64.
  const std::uint64_t HALF = std::uint64_t{1} << (63 - limits::digits);
  const std::int32_t LARGEST = limits::max_exponent - 1;
  const std::int32_t SMALLEST_NORMAL = limits::min_exponent - 1;
  const std::int32_t SMALLEST_SUBNORMAL = limits::min_exponent - limits::digits;
  return {
      {"zero", {}},
      {"tie, even", {false, 0, TOP_BIT | HALF}},
      {"tie, odd", {false, 0, TOP_BIT | (3 * HALF)}},
      {"just above the tie", {false, 0, TOP_BIT | HALF | 1}},
      {"just below the tie", {false, 0, TOP_BIT | (HALF - 1)}},
      {"all ones carries to 2", {false, 0, ALL_ONES}},
      {"largest finite rounds to infinity", {false, LARGEST, ALL_ONES}},
      {"largest finite stays", {false, LARGEST, ALL_ONES - HALF}},
      {"beyond the largest exponent", {false, LARGEST + 1, TOP_BIT}},
      {"smallest normal", {false, SMALLEST_NORMAL, TOP_BIT}},
      {"subnormal carries to the smallest normal", {false, SMALLEST_NORMAL - 1, ALL_ONES}},
      {"subnormal", {false, SMALLEST_NORMAL - 14, 0x9E3779B97F4A7C15}},
      {"smallest subnormal", {false, SMALLEST_SUBNORMAL, TOP_BIT}},
      {"half the smallest subnormal ties to zero", {false, SMALLEST_SUBNORMAL - 1, TOP_BIT}},
      {"just above half the smallest subnormal", {false, SMALLEST_SUBNORMAL - 1, TOP_BIT + 1}},
      {"below half the smallest subnormal", {false, SMALLEST_SUBNORMAL - 2, ALL_ONES}},
  };
}

// Random values also span the whole range of Float and a little beyond.
template <typename T, typename Float>
void expect_rounding_matches_mpfr() {
  using limits = std::numeric_limits<Float>;
  expect_conversions_match_mpfr<T, Float>(rounding_cases<Float>(), limits::min_exponent - limits::digits - 12,
                                          limits::max_exponent + 4);
}

TYPED_TEST(ExtendedArithmeticTest, ToFloatRoundsOnceToNearestEven) { expect_rounding_matches_mpfr<TypeParam, float>(); }

TYPED_TEST(ExtendedArithmeticTest, ToDoubleRoundsOnceToNearestEven) {
  expect_rounding_matches_mpfr<TypeParam, double>();
}

// ------------------------------------------------------- emulation only

// Exponents far beyond the x87 range (the products' and quotients' reach
// +-32000): the emulation's exponent is an int32 and must stay exact there.
// Under the undefined-behaviour sanitizer this also shows no shift or
// overflow goes wrong at the extremes of the tested range.
TEST(PortableExtendedTest, WideExponentsMatchMpfr) {
  constexpr std::int32_t MAX_EXPONENT = 16000;
  for (Op op : {Op::MULTIPLY, Op::DIVIDE, Op::ADD}) {
    std::mt19937_64 rng(SEED + 10 + static_cast<int>(op));
    for (int i = 0; i < 10000; ++i) {
      const ExtendedParts a = random_value(rng, -MAX_EXPONENT, MAX_EXPONENT);
      const ExtendedParts b = random_value(rng, -MAX_EXPONENT, MAX_EXPONENT);
      SCOPED_TRACE(testing::PrintToString(a) + " " + op_name(op) + " " + testing::PrintToString(b));
      ASSERT_EQ(apply<PortableExtended>(op, a, b), reference(op, a, b));
    }
  }
}

}  // namespace
