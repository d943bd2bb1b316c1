// SPDX-License-Identifier: MIT
#pragma once

// Wide unsigned integers and fixed-point fractions of any multiple of 64
// bits, from one template each (after LLVM libc's src/__support/big_int.h):
//
//   UInt<Bits>      an integer in [0, 2^Bits), arithmetic modulo 2^Bits
//                   unless a function says it widens;
//   Fraction<Bits>  a fraction in [0, 1): the integer read as integer / 2^Bits.
//
// All of it is exact integer arithmetic on 64-bit words, except where a
// function names its truncation and says how far short it can fall. Nothing
// allocates, nothing uses floating point but the one conversion to double
// (to_double), and every function is constexpr. The words live in an array
// indexed by weight, never reinterpreted as bytes, so the results are the same
// bits on every host and byte order.
//
// The two word primitives every width is built on, the 64 x 64 -> 128-bit
// product and the 128 / 64-bit division, use the compiler's 128-bit type where
// it has one (`__SIZEOF_INT128__`) and TONEGEN_NO_INT128 is not defined, else
// base-2^32 arithmetic; both give the same bits, and the *_portable versions
// are always compiled so that a test can hold one to the other.

#include <array>
#include <bit>
#include <compare>
#include <cstdint>

#if defined(__SIZEOF_INT128__) && !defined(TONEGEN_NO_INT128)
#define TONEGEN_WORDS_USE_INT128 1
#endif

// ---------------------------------------------------------------------------
// Word primitives.

// high * 2^64 + low: the double-word result of one word operation.
struct WordPair {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  friend constexpr bool operator==(const WordPair&, const WordPair&) = default;
};

// The quotient and remainder of a division: numerator = quotient * divisor +
// remainder, remainder < divisor.
struct WordDivision {
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 0;

  friend constexpr bool operator==(const WordDivision&, const WordDivision&) = default;
};

// Returns the 64 bits of high:low starting n bits below the top of high, that
// is (high << n) | (low >> (64 - n)), for 0 <= n <= 63. (low >> 1) >> (63 - n)
// is low >> (64 - n) made safe for n = 0.
constexpr std::uint64_t funnel_shift(std::uint64_t high, std::uint64_t low, int n) {
  return (high << n) | ((low >> 1) >> (63 - n));
}

namespace big_int_detail {

// The halves of a 64-bit word used as base-2^32 digits.
inline constexpr unsigned HALF_BITS = 32;
inline constexpr std::uint64_t HALF_BASE = std::uint64_t{1} << HALF_BITS;
inline constexpr std::uint64_t HALF_MASK = HALF_BASE - 1;

#ifdef TONEGEN_WORDS_USE_INT128
// Marked as the extension it is, so that pedantic builds accept it.
__extension__ typedef unsigned __int128 NativeDoubleWord;
#endif

}  // namespace big_int_detail

// Returns the exact product a * b, for every a and b, from four 32 x 32-bit
// products.
constexpr WordPair multiply_words_portable(std::uint64_t a, std::uint64_t b) {
  using big_int_detail::HALF_BITS;
  using big_int_detail::HALF_MASK;
  const std::uint64_t a_lo = a & HALF_MASK, a_hi = a >> HALF_BITS;
  const std::uint64_t b_lo = b & HALF_MASK, b_hi = b >> HALF_BITS;
  // Four partial products, each below 2^64.
  const std::uint64_t lo_lo = a_lo * b_lo;
  const std::uint64_t hi_lo = a_hi * b_lo;
  const std::uint64_t lo_hi = a_lo * b_hi;
  const std::uint64_t hi_hi = a_hi * b_hi;
  // The middle column: (2^32 - 1) + 2 * (2^32 - 1) fits in 64 bits with room to spare.
  const std::uint64_t middle = (lo_lo >> HALF_BITS) + (hi_lo & HALF_MASK) + (lo_hi & HALF_MASK);
  return WordPair{hi_hi + (hi_lo >> HALF_BITS) + (lo_hi >> HALF_BITS) + (middle >> HALF_BITS),
                  (middle << HALF_BITS) | (lo_lo & HALF_MASK)};
}

// Returns the exact product a * b, for every a and b.
constexpr WordPair multiply_words(std::uint64_t a, std::uint64_t b) {
#ifdef TONEGEN_WORDS_USE_INT128
  const auto p = static_cast<big_int_detail::NativeDoubleWord>(a) * b;
  return WordPair{static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
  return multiply_words_portable(a, b);
#endif
}

// Returns a * b + c + d exactly: at most (2^64 - 1)^2 + 2 (2^64 - 1) =
// 2^128 - 1, so it always fits two words. The step of every schoolbook product.
constexpr WordPair multiply_add_words(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
  WordPair p = multiply_words(a, b);
  p.low += c;
  p.high += p.low < c ? 1 : 0;
  p.low += d;
  p.high += p.low < d ? 1 : 0;
  return p;
}

// Divides high * 2^64 + low by d. Precondition: high < d (so d != 0 and the
// quotient fits in 64 bits); the result is exact for every such input.
//
// Long division in base 2^32 (Knuth's algorithm D for a two-digit divisor, as
// laid out in Hacker's Delight, divlu): after shifting d until its top bit is
// set, each estimated quotient digit is at most 2 too large, and the two
// correction loops take it back to the true digit.
constexpr WordDivision divide_words_portable(std::uint64_t high, std::uint64_t low, std::uint64_t d) {
  using big_int_detail::HALF_BASE;
  using big_int_detail::HALF_BITS;
  using big_int_detail::HALF_MASK;
  const int shift = std::countl_zero(d);
  const std::uint64_t v = d << shift;
  // n * 2^shift still fits in 128 bits since n < d * 2^64.
  const std::uint64_t un32 = funnel_shift(high, low, shift);
  const std::uint64_t un10 = low << shift;
  const std::uint64_t un1 = un10 >> HALF_BITS, un0 = un10 & HALF_MASK;
  const std::uint64_t vn1 = v >> HALF_BITS, vn0 = v & HALF_MASK;

  // First quotient digit. The `q1 >= HALF_BASE` test comes first so that
  // q1 * vn0 is only formed when it fits in 64 bits.
  std::uint64_t q1 = un32 / vn1;
  std::uint64_t rhat = un32 - q1 * vn1;
  while (q1 >= HALF_BASE || q1 * vn0 > ((rhat << HALF_BITS) | un1)) {
    --q1;
    rhat += vn1;
    if (rhat >= HALF_BASE) break;
  }
  // The partial remainder is below v, so the wrap-around arithmetic is exact.
  const std::uint64_t un21 = (un32 << HALF_BITS) + un1 - q1 * v;

  std::uint64_t q0 = un21 / vn1;
  rhat = un21 - q0 * vn1;
  while (q0 >= HALF_BASE || q0 * vn0 > ((rhat << HALF_BITS) | un0)) {
    --q0;
    rhat += vn1;
    if (rhat >= HALF_BASE) break;
  }
  const std::uint64_t remainder = ((un21 << HALF_BITS) + un0 - q0 * v) >> shift;
  return WordDivision{(q1 << HALF_BITS) | q0, remainder};
}

// Divides high * 2^64 + low by d. Precondition: high < d; exact for every
// such input.
constexpr WordDivision divide_words(std::uint64_t high, std::uint64_t low, std::uint64_t d) {
#ifdef TONEGEN_WORDS_USE_INT128
  const auto n = (static_cast<big_int_detail::NativeDoubleWord>(high) << 64) | low;
  const auto quotient = static_cast<std::uint64_t>(n / d);
  // The remainder from the quotient rather than a second division: the
  // compiler does not merge / and % of 128-bit values into one call.
  return WordDivision{quotient, low - quotient * d};
#else
  return divide_words_portable(high, low, d);
#endif
}

// ---------------------------------------------------------------------------
// UInt<Bits>.

template <int Bits>
class UInt {
  static_assert(Bits > 0 && Bits % 64 == 0, "UInt is made of whole 64-bit words");

 public:
  static constexpr int BITS = Bits;
  static constexpr int WORDS = Bits / 64;

  constexpr UInt() = default;
  // Implicit, as the conversion of a word to a built-in wider integer is.
  constexpr UInt(std::uint64_t low) : words_{low} {}

  // The integer whose words, most significant first, are `words`.
  static constexpr UInt from_words(const std::array<std::uint64_t, WORDS>& most_significant_first) {
    UInt out;
    for (int i = 0; i < WORDS; ++i) out.words_[i] = most_significant_first[WORDS - 1 - i];
    return out;
  }
  // The words, most significant first.
  constexpr std::array<std::uint64_t, WORDS> to_words() const {
    std::array<std::uint64_t, WORDS> out{};
    for (int i = 0; i < WORDS; ++i) out[WORDS - 1 - i] = words_[i];
    return out;
  }

  // The word of weight 2^(64 i), for 0 <= i < WORDS.
  constexpr std::uint64_t word(int i) const { return words_[i]; }
  constexpr void set_word(int i, std::uint64_t w) { words_[i] = w; }

  constexpr std::uint64_t high() const requires(Bits == 128) { return words_[1]; }
  constexpr std::uint64_t low() const { return words_[0]; }
  // The low 64 bits, as the built-in conversion gives them.
  constexpr explicit operator std::uint64_t() const { return words_[0]; }

  constexpr bool is_zero() const {
    for (const std::uint64_t w : words_) {
      if (w != 0) return false;
    }
    return true;
  }

  // The low Bits bits of a (wider or narrower, zero-extended) UInt.
  template <int From>
  static constexpr UInt from(const UInt<From>& a) {
    UInt out;
    for (int i = 0; i < WORDS && i < UInt<From>::WORDS; ++i) out.words_[i] = a.word(i);
    return out;
  }

  friend constexpr UInt operator+(const UInt& a, const UInt& b) { return add_with_carry(a, b).sum; }
  friend constexpr UInt operator-(const UInt& a, const UInt& b) { return subtract_with_borrow(a, b).difference; }
  friend constexpr UInt operator~(const UInt& a) {
    UInt out;
    for (int i = 0; i < WORDS; ++i) out.words_[i] = ~a.words_[i];
    return out;
  }
  friend constexpr UInt operator^(const UInt& a, const UInt& b) {
    UInt out;
    for (int i = 0; i < WORDS; ++i) out.words_[i] = a.words_[i] ^ b.words_[i];
    return out;
  }
  friend constexpr UInt operator|(const UInt& a, const UInt& b) {
    UInt out;
    for (int i = 0; i < WORDS; ++i) out.words_[i] = a.words_[i] | b.words_[i];
    return out;
  }
  friend constexpr UInt operator&(const UInt& a, const UInt& b) {
    UInt out;
    for (int i = 0; i < WORDS; ++i) out.words_[i] = a.words_[i] & b.words_[i];
    return out;
  }
  // The product modulo 2^Bits (the low half of `multiply`'s).
  friend constexpr UInt operator*(const UInt& a, const UInt& b) { return UInt::from(multiply(a, b)); }

  // a * 2^count modulo 2^Bits, for every count >= 0.
  friend constexpr UInt operator<<(const UInt& a, int count) {
    UInt out;
    const int whole = count / 64, bits = count % 64;
    for (int i = WORDS - 1; i >= whole; --i) {
      const std::uint64_t below = i - whole - 1 >= 0 ? a.words_[i - whole - 1] : 0;
      out.words_[i] = funnel_shift(a.words_[i - whole], below, bits);
    }
    return out;
  }
  // floor(a / 2^count), for every count >= 0.
  friend constexpr UInt operator>>(const UInt& a, int count) {
    UInt out;
    const int whole = count / 64, bits = count % 64;
    for (int i = 0; i + whole < WORDS; ++i) {
      const std::uint64_t above = i + whole + 1 < WORDS ? a.words_[i + whole + 1] : 0;
      // (above << 1) << (63 - bits) is above << (64 - bits) made safe for bits = 0.
      out.words_[i] = (a.words_[i + whole] >> bits) | ((above << 1) << (63 - bits));
    }
    return out;
  }

  friend constexpr bool operator==(const UInt&, const UInt&) = default;
  friend constexpr std::strong_ordering operator<=>(const UInt& a, const UInt& b) {
    for (int i = WORDS - 1; i >= 0; --i) {
      if (a.words_[i] != b.words_[i]) return a.words_[i] <=> b.words_[i];
    }
    return std::strong_ordering::equal;
  }

  // a + b = sum + carry * 2^Bits, exactly.
  struct Sum {
    UInt sum;
    bool carry = false;
  };
  friend constexpr Sum add_with_carry(const UInt& a, const UInt& b, bool carry_in = false) {
    Sum out;
    std::uint64_t carry = carry_in ? 1 : 0;
    for (int i = 0; i < WORDS; ++i) {
      const std::uint64_t partial = a.words_[i] + b.words_[i];
      const std::uint64_t next_carry = (partial < a.words_[i] ? 1 : 0) + (partial + carry < partial ? 1 : 0);
      out.sum.words_[i] = partial + carry;
      carry = next_carry;
    }
    out.carry = carry != 0;
    return out;
  }
  // a - b = difference - borrow * 2^Bits, exactly.
  struct Difference {
    UInt difference;
    bool borrow = false;
  };
  friend constexpr Difference subtract_with_borrow(const UInt& a, const UInt& b, bool borrow_in = false) {
    Difference out;
    std::uint64_t borrow = borrow_in ? 1 : 0;
    for (int i = 0; i < WORDS; ++i) {
      const std::uint64_t partial = a.words_[i] - b.words_[i];
      const std::uint64_t next_borrow = (a.words_[i] < b.words_[i] ? 1 : 0) + (partial < borrow ? 1 : 0);
      out.difference.words_[i] = partial - borrow;
      borrow = next_borrow;
    }
    out.borrow = borrow != 0;
    return out;
  }

 private:
  std::uint64_t words_[WORDS] = {};
};

// The number of zero bits above the leading one; Bits for zero.
template <int Bits>
constexpr int count_leading_zeros(const UInt<Bits>& a) {
  for (int i = UInt<Bits>::WORDS - 1; i >= 0; --i) {
    if (a.word(i) != 0) return 64 * (UInt<Bits>::WORDS - 1 - i) + std::countl_zero(a.word(i));
  }
  return Bits;
}

// Returns a * b exactly, in A + B bits: the schoolbook product, each step a
// word product plus two words (multiply_add_words), which cannot overflow.
template <int A, int B>
constexpr UInt<A + B> multiply(const UInt<A>& a, const UInt<B>& b) {
  UInt<A + B> out;
  for (int i = 0; i < UInt<A>::WORDS; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < UInt<B>::WORDS; ++j) {
      const WordPair t = multiply_add_words(a.word(i), b.word(j), out.word(i + j), carry);
      out.set_word(i + j, t.low);
      carry = t.high;
    }
    out.set_word(i + UInt<B>::WORDS, carry);
  }
  return out;
}

// Returns a * w exactly, in Bits + 64 bits.
template <int Bits>
constexpr UInt<Bits + 64> multiply_by_word(const UInt<Bits>& a, std::uint64_t w) {
  return multiply(a, UInt<64>(w));
}

// a = quotient * divisor + remainder, remainder < divisor.
template <int Bits>
struct UIntDivision {
  UInt<Bits> quotient;
  std::uint64_t remainder = 0;

  friend constexpr bool operator==(const UIntDivision&, const UIntDivision&) = default;
};

// Divides a by d != 0, exactly: long division from the top word down, each
// step a 128 / 64-bit division whose high word (the running remainder) is
// below d, as divide_words requires.
template <int Bits>
constexpr UIntDivision<Bits> divide_with_remainder(const UInt<Bits>& a, std::uint64_t d) {
  UIntDivision<Bits> out;
  for (int i = UInt<Bits>::WORDS - 1; i >= 0; --i) {
    const WordDivision q = divide_words(out.remainder, a.word(i), d);
    out.quotient.set_word(i, q.quotient);
    out.remainder = q.remainder;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Fraction<Bits>.

// A fixed-point fraction in [0, 1): value = integer() / 2^Bits. One unit is
// 2^-Bits. Sums and differences wrap modulo 1; every other operation says
// how far below the exact value its truncation can leave it.
template <int Bits>
class Fraction {
 public:
  using Integer = UInt<Bits>;
  static constexpr int BITS = Bits;
  static constexpr int WORDS = Bits / 64;

  constexpr Fraction() = default;
  static constexpr Fraction from_integer(const Integer& integer) {
    Fraction out;
    out.integer_ = integer;
    return out;
  }
  // The fraction whose words after the binary point are `words`, the first
  // of weight 2^-64.
  static constexpr Fraction from_words(const std::array<std::uint64_t, WORDS>& most_significant_first) {
    return from_integer(Integer::from_words(most_significant_first));
  }

  constexpr const Integer& integer() const { return integer_; }
  // Word i after the binary point (weight 2^(-64 (i + 1))), for 0 <= i < WORDS.
  constexpr std::uint64_t word(int i) const { return integer_.word(WORDS - 1 - i); }
  constexpr bool is_zero() const { return integer_.is_zero(); }
  // Whether the value is at least 1/2.
  constexpr bool top_bit_set() const { return (word(0) >> 63) != 0; }

  // Modulo 1, exact.
  friend constexpr Fraction operator+(const Fraction& a, const Fraction& b) {
    return from_integer(a.integer_ + b.integer_);
  }
  friend constexpr Fraction operator-(const Fraction& a, const Fraction& b) {
    return from_integer(a.integer_ - b.integer_);
  }
  // floor(a * 2^count) modulo 1 (the bits shifted past the point are lost),
  // for every count >= 0; exact.
  friend constexpr Fraction operator<<(const Fraction& a, int count) { return from_integer(a.integer_ << count); }
  // a / 2^count truncated to a unit: short by less than 1 unit, for every
  // count >= 0.
  friend constexpr Fraction operator>>(const Fraction& a, int count) { return from_integer(a.integer_ >> count); }
  // a / d truncated to a unit (the floor): short by less than 1 unit, for d > 0.
  friend constexpr Fraction operator/(const Fraction& a, std::uint64_t d) {
    return from_integer(divide_with_remainder(a.integer_, d).quotient);
  }

  friend constexpr bool operator==(const Fraction&, const Fraction&) = default;
  friend constexpr std::strong_ordering operator<=>(const Fraction& a, const Fraction& b) {
    return a.integer_ <=> b.integer_;
  }

 private:
  Integer integer_;
};

// Returns p with a b - 2 WORDS units < p <= a b: the product of two fractions,
// truncated, at about half the cost of the full product.
//
// With a_i, b_j the words after the point (weights 2^(-64 (i + 1))), a_i b_j
// has weight 2^(-64 (i + j + 2)): its high word lands on word i + j, its low
// word on i + j + 1. The products with i + j < WORDS are summed, except the
// low words of those with i + j = WORDS - 1, which would land below the last
// word: WORDS of them, less than 1 unit each. The products with i + j >= WORDS
// are left out: the WORDS - 1 with i + j = WORDS are less than 1 unit each,
// the rest less than 2^-64 unit each, fewer than WORDS units in all. So the
// sum falls short of a b by less than 2 WORDS units; it never exceeds a b < 1,
// so no carry leaves the top word.
template <int Bits>
constexpr Fraction<Bits> multiply_high(const Fraction<Bits>& a, const Fraction<Bits>& b) {
  constexpr int WORDS = Fraction<Bits>::WORDS;
  // sum[t] is word t after the point.
  std::uint64_t sum[WORDS] = {};
  // Adds w at word t, carrying towards word 0.
  const auto add_at = [&sum](int t, std::uint64_t w) {
    for (; t >= 0 && w != 0; --t) {
      sum[t] += w;
      w = sum[t] < w ? 1 : 0;
    }
  };
  for (int i = 0; i < WORDS; ++i) {
    for (int j = 0; i + j < WORDS; ++j) {
      const WordPair p = multiply_words(a.word(i), b.word(j));
      add_at(i + j, p.high);
      if (i + j + 1 < WORDS) add_at(i + j + 1, p.low);
    }
  }
  std::array<std::uint64_t, WORDS> words{};
  for (int t = 0; t < WORDS; ++t) words[t] = sum[t];
  return Fraction<Bits>::from_words(words);
}

// The number of zero bits between the binary point and the leading one; Bits
// for zero.
template <int Bits>
constexpr int count_leading_zeros(const Fraction<Bits>& a) {
  return count_leading_zeros(a.integer());
}

// Returns a * 2^z, z = count_leading_zeros(a), so that the top bit is set,
// and lowers `exponent` by z: a * 2^exponent is unchanged. Exact; a is not
// zero.
template <int Bits>
constexpr Fraction<Bits> normalize(const Fraction<Bits>& a, std::int32_t& exponent) {
  const int zeros = count_leading_zeros(a);
  exponent -= zeros;
  return a << zeros;
}

// Returns d with d <= a < d (1 + 2^-52): the value of a truncated to the 53
// bits from its leading one, which a double holds exactly. For Bits <= 960,
// so that the smallest value, 2^-Bits, is a normal double and the scaling by
// powers of two below is exact.
template <int Bits>
constexpr double to_double(const Fraction<Bits>& a) {
  static_assert(Bits <= 960, "2^-Bits must be a normal double");
  if (a.is_zero()) return 0;
  const int zeros = count_leading_zeros(a);
  // The 53 bits from the leading one, as an integer in [2^52, 2^53); a is
  // that times 2^(-zeros - 53) plus less than one of its last place,
  // 2^(-zeros - 53) <= 2^-52 d.
  const std::uint64_t leading = (a << zeros).word(0) >> 11;
  double d = static_cast<double>(leading);  // exact: below 2^53
  int scale = zeros + 53;
  for (; scale >= 64; scale -= 64) d *= 0x1p-64;
  return d / static_cast<double>(std::uint64_t{1} << scale);  // a power of two, so exact
}
