// SPDX-License-Identifier: MIT
#pragma once

// Exact conversions from the wide integers and fractions of big_int.h (and
// WideReal, WideValue) to GMP and MPFR, for the tests that hold them against
// MPFR. Header-only: each test binary compiles what it uses.

#include <cstdint>
#include <gmp.h>
#include <mpfr.h>

#include "mpfr_values.h"
#include "numeric/big_int.h"
#include "numeric/wide_real.h"

namespace mpfr_wide {

// Sets out to a.
template <int Bits>
void set_mpz(mpz_ptr out, const UInt<Bits>& a) {
  std::uint64_t words[UInt<Bits>::WORDS];
  for (int i = 0; i < UInt<Bits>::WORDS; ++i) words[i] = a.word(i);
  // Least significant word first, each word in the host's byte order.
  mpz_import(out, UInt<Bits>::WORDS, -1, sizeof(std::uint64_t), 0, 0, words);
}

// Sets out to the fraction f (f.integer() / 2^Bits); exact when out has at
// least Bits bits.
template <int Bits>
void set_fraction(mpfr_ptr out, const Fraction<Bits>& f) {
  mpfr_values::Integer z;
  set_mpz(z.get(), f.integer());
  mpfr_set_z(out, z.get(), MPFR_RNDN);
  mpfr_div_2ui(out, out, Bits, MPFR_RNDN);
}

// Sets out to v; exact when out has at least Bits bits.
template <int Bits>
void set_wide_real(mpfr_ptr out, const WideReal<Bits>& v) {
  set_fraction(out, v.significand);
  mpfr_mul_2si(out, out, v.exponent, MPFR_RNDN);
  if (v.negative) mpfr_neg(out, out, MPFR_RNDN);
}

// Sets out to v; exact when out has at least Bits bits.
template <int Bits>
void set_wide_value(mpfr_ptr out, const WideValue<Bits>& v) {
  mpfr_values::Integer z;
  set_mpz(z.get(), v.magnitude);
  mpfr_set_z(out, z.get(), MPFR_RNDN);
  mpfr_mul_2si(out, out, v.exponent, MPFR_RNDN);
  if (v.negative) mpfr_neg(out, out, MPFR_RNDN);
}

// The stored words of a constant (most significant first) as the fraction
// they spell, exactly.
template <int Words>
void set_words(mpfr_ptr out, const std::uint64_t (&words)[Words]) {
  mpfr_values::Integer z, w;
  for (int i = 0; i < Words; ++i) {
    mpz_mul_2exp(z.get(), z.get(), 64);
    mpfr_values::set_u64(w.get(), words[i]);
    mpz_add(z.get(), z.get(), w.get());
  }
  mpfr_set_z(out, z.get(), MPFR_RNDN);
  mpfr_div_2ui(out, out, 64 * Words, MPFR_RNDN);
}

// log2 |a - b| / |b|, or -10000 where they are equal.
inline double log2_relative_error(mpfr_ptr a, mpfr_ptr b) {
  mpfr_values::Real d(mpfr_get_prec(a) + mpfr_get_prec(b));
  mpfr_sub(d.get(), a, b, MPFR_RNDN);
  if (mpfr_zero_p(d.get())) return -10000;
  mpfr_div(d.get(), d.get(), b, MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  mpfr_log2(d.get(), d.get(), MPFR_RNDN);
  return mpfr_get_d(d.get(), MPFR_RNDN);
}

}  // namespace mpfr_wide
