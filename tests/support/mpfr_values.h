// SPDX-License-Identifier: MIT
#pragma once

// MPFR and GMP variables that free themselves, and the exact conversions
// between them and ExtendedParts or 64-bit words, for every test that checks against MPFR.
// Header-only: each test binary compiles what it uses.

// <cstdint> before <mpfr.h>: MPFR declares its uintmax_t functions
// (mpfr_set_uj, mpfr_get_uj) only when the type is already known.
#include <cstdint>
#include <gmp.h>
#include <mpfr.h>

#include "numeric/extended_parts.h"

namespace mpfr_values {

// The significand bits of ExtendedParts, so the precision at which MPFR
// rounds as the extended format does.
inline constexpr mpfr_prec_t EXTENDED_PRECISION = 64;

// An MPFR variable of the given precision that frees itself.
class Real {
 public:
  explicit Real(mpfr_prec_t precision = EXTENDED_PRECISION) { mpfr_init2(value_, precision); }
  ~Real() { mpfr_clear(value_); }
  Real(const Real&) = delete;
  Real& operator=(const Real&) = delete;
  mpfr_ptr get() { return value_; }

 private:
  mpfr_t value_;
};

// A GMP integer that frees itself.
class Integer {
 public:
  Integer() { mpz_init(value_); }
  ~Integer() { mpz_clear(value_); }
  Integer(const Integer&) = delete;
  Integer& operator=(const Integer&) = delete;
  mpz_ptr get() { return value_; }

 private:
  mpz_t value_;
};

// A GMP rational that frees itself, kept in lowest terms by every mpq_
// operation.
class Rational {
 public:
  Rational() { mpq_init(value_); }
  ~Rational() { mpq_clear(value_); }
  Rational(const Rational&) = delete;
  Rational& operator=(const Rational&) = delete;
  mpq_ptr get() { return value_; }

 private:
  mpq_t value_;
};

// Sets out to v. GMP takes no uint64_t (unsigned long may be 32 bits), so
// the word goes in through mpz_import.
inline void set_u64(mpz_ptr out, std::uint64_t v) { mpz_import(out, 1, -1, sizeof v, 0, 0, &v); }

// Returns in. Precondition: 0 <= in < 2^64 (mpz_export writes every word of
// |in|, and there is room for one).
inline std::uint64_t get_u64(mpz_srcptr in) {
  std::uint64_t v = 0;
  mpz_export(&v, nullptr, -1, sizeof v, 0, 0, in);
  return v;
}

// Sets out to b. Exact for any precision of out of at least 64 bits: the
// significand fits, and the scaling by a power of two only moves the exponent.
inline void set_parts(mpfr_ptr out, const ExtendedParts& b) {
  mpfr_set_uj(out, b.significand, MPFR_RNDN);
  mpfr_mul_2si(out, out, static_cast<long>(b.exponent) - 63, MPFR_RNDN);
  if (b.negative) mpfr_neg(out, out, MPFR_RNDN);
}

// Returns in as ExtendedParts. Precondition: in has a 64-bit significand (a
// 64-bit variable, or a value that fits one), so the conversion is exact.
inline ExtendedParts get_parts(mpfr_srcptr in) {
  if (mpfr_zero_p(in)) return ExtendedParts{};
  // MPFR's exponent puts the leading bit at 2^(exp - 1).
  const auto exponent = static_cast<std::int32_t>(mpfr_get_exp(in) - 1);
  Real scaled;
  mpfr_abs(scaled.get(), in, MPFR_RNDN);
  mpfr_mul_2si(scaled.get(), scaled.get(), 63 - static_cast<long>(exponent), MPFR_RNDN);  // exact: a power of two
  return ExtendedParts{mpfr_sgn(in) < 0, exponent, static_cast<std::uint64_t>(mpfr_get_uj(scaled.get(), MPFR_RNDN))};
}

}  // namespace mpfr_values
