// SPDX-License-Identifier: MIT
#pragma once

// The extended format as the hardware gives it: `long double` where that type
// has a 64-bit significand (the x87 format on x86). Each operator is one
// hardware operation, rounded to nearest with ties to even at 64 bits.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "numeric/extended_parts.h"

#if LDBL_MANT_DIG == 64
#define TONEGEN_HAVE_NATIVE_EXTENDED 1
#if defined(__x86_64__) || defined(__i386__)
#define TONEGEN_X87_LAYOUT 1
#endif

class NativeExtended {
 public:
  constexpr NativeExtended() = default;

  // Every conversion in is exact: integers below 2^64 and every float and
  // double fit the 64-bit significand.
  static NativeExtended from_int(std::int64_t v) { return NativeExtended(static_cast<long double>(v)); }
  static NativeExtended from_float(float v) { return NativeExtended(v); }
  static NativeExtended from_double(double v) { return NativeExtended(v); }
  static NativeExtended from_parts(const ExtendedParts& b) {
#ifdef TONEGEN_X87_LAYOUT
    // The x87 format keeps the 64-bit significand, leading bit included, in
    // its low eight bytes and sign and biased exponent in the next two;
    // filling them in directly spares two library calls.
    if ((b.significand >> 63) != 0 && b.exponent > -X87_BIAS && b.exponent <= X87_BIAS) {
      long double v = 0;
      const auto sign_exponent = static_cast<std::uint16_t>((b.negative ? 0x8000 : 0) | (b.exponent + X87_BIAS));
      std::memcpy(&v, &b.significand, sizeof b.significand);
      std::memcpy(reinterpret_cast<unsigned char*>(&v) + sizeof b.significand, &sign_exponent, sizeof sign_exponent);
      return NativeExtended(v);
    }
#endif
    long double v = std::ldexp(static_cast<long double>(b.significand), b.exponent - 63);
    return NativeExtended(b.negative ? -v : v);
  }

  ExtendedParts parts() const {
    if (value_ == 0) return ExtendedParts{};
#ifdef TONEGEN_X87_LAYOUT
    std::uint64_t stored_significand;
    std::uint16_t sign_exponent;
    std::memcpy(&stored_significand, &value_, sizeof stored_significand);
    std::memcpy(&sign_exponent, reinterpret_cast<const unsigned char*>(&value_) + sizeof stored_significand,
                sizeof sign_exponent);
    // Normal numbers only; subnormals take the general path below.
    if ((sign_exponent & 0x7FFF) != 0) {
      return ExtendedParts{(sign_exponent & 0x8000) != 0, (sign_exponent & 0x7FFF) - X87_BIAS, stored_significand};
    }
#endif
    int e = 0;
    long double m = std::frexp(value_, &e);  // |m| in [0.5, 1), exact
    bool negative = m < 0;
    if (negative) m = -m;
    // m * 2^64 is an integer below 2^64: the scaling and the conversion are exact.
    auto significand = static_cast<std::uint64_t>(std::ldexp(m, 64));
    return ExtendedParts{negative, e - 1, significand};
  }

  friend NativeExtended operator*(NativeExtended a, NativeExtended b) { return NativeExtended(a.value_ * b.value_); }
  friend NativeExtended operator/(NativeExtended a, NativeExtended b) { return NativeExtended(a.value_ / b.value_); }
  friend NativeExtended operator+(NativeExtended a, NativeExtended b) { return NativeExtended(a.value_ + b.value_); }

  // Round to nearest, ties to even, in one step from the 64-bit value.
  float to_float() const { return static_cast<float>(value_); }
  double to_double() const { return static_cast<double>(value_); }

 private:
#ifdef TONEGEN_X87_LAYOUT
  static constexpr int X87_BIAS = 16383;
#endif
  explicit NativeExtended(long double v) : value_(v) {}

  long double value_ = 0;
};

#endif
