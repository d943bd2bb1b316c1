// SPDX-License-Identifier: MIT
#include "mpfr_ideal_reference.h"

#include <bit>
#include <cstdint>
#include <gmp.h>
#include <mpfr.h>

#include "mpfr_values.h"

namespace mpfr_ideal_reference {

namespace {

using mpfr_values::Integer;
using mpfr_values::Real;
using mpfr_values::set_u64;

using mpfr_values::Rational;

// out = numerator / denominator for 64-bit words.
void set_fraction(mpq_ptr out, std::uint64_t numerator, std::uint64_t denominator) {
  set_u64(mpq_numref(out), numerator);
  set_u64(mpq_denref(out), denominator);
  mpq_canonicalize(out);
}

// The precisions tried, in bits; the last is far beyond any hard case the
// tests build.
constexpr mpfr_prec_t FIRST_PRECISION = 96;
constexpr mpfr_prec_t LAST_PRECISION = 1 << 14;
constexpr mpfr_prec_t DISTANCE_PRECISION = 2000;

constexpr std::uint64_t MICRO = 1'000'000;
constexpr std::uint64_t HALF_TURN_MICRO_DEGREES = 180 * MICRO;
constexpr std::uint64_t PERCENT_DENOMINATOR = 100 * MICRO;  // level_micro / 10^8
constexpr std::uint64_t DECIBEL_DENOMINATOR = 20 * MICRO;   // a = 10^(-level_micro / (20 10^6))

// x_k modulo 2, exactly.
void argument(mpq_ptr x, const IdealTone& tone, std::uint64_t k) {
  Rational term;
  Integer numerator;
  if (tone.cycles != 0) {
    // 2 M k / N
    set_u64(numerator.get(), tone.cycles);
    Integer kk;
    set_u64(kk.get(), k);
    mpz_mul(numerator.get(), numerator.get(), kk.get());
    mpz_mul_ui(numerator.get(), numerator.get(), 2);
    mpq_set_z(x, numerator.get());
    Rational n;
    set_fraction(n.get(), tone.samples, 1);
    mpq_div(x, x, n.get());
  } else {
    // 2 f k / R with f = frequency_micro_hz / 10^6
    set_u64(numerator.get(), tone.frequency_micro_hz);
    Integer kk;
    set_u64(kk.get(), k);
    mpz_mul(numerator.get(), numerator.get(), kk.get());
    mpz_mul_ui(numerator.get(), numerator.get(), 2);
    mpq_set_z(x, numerator.get());
    Rational d;
    set_fraction(d.get(), std::uint64_t{tone.sample_rate} * MICRO, 1);
    mpq_div(x, x, d.get());
  }
  // + phi / 180
  set_fraction(term.get(), tone.phase_micro_degrees, HALF_TURN_MICRO_DEGREES);
  mpq_add(x, x, term.get());
  // modulo 2: x - 2 floor(x / 2)
  Integer whole;
  mpz_fdiv_q(whole.get(), mpq_numref(x), mpq_denref(x));
  mpz_fdiv_q_2exp(whole.get(), whole.get(), 1);
  mpz_mul_2exp(whole.get(), whole.get(), 1);
  mpq_set_z(term.get(), whole.get());
  mpq_sub(x, x, term.get());
}

// When 6x is an integer, sin(pi x) is sin(pi j / 6) for j = 6x mod 12;
// returns j, or -1.
int sixths(mpq_ptr x) {
  Rational six_x;
  mpq_set_ui(six_x.get(), 6, 1);
  mpq_mul(six_x.get(), six_x.get(), x);
  if (mpz_cmp_ui(mpq_denref(six_x.get()), 1) != 0) return -1;
  return static_cast<int>(mpz_fdiv_ui(mpq_numref(six_x.get()), 12));
}

// sin(pi j / 6) as a rational times 2 (0, +-1, +-2), or false where it is
// +-sqrt(3)/2.
bool twice_rational_sine(int j, long& twice) {
  static constexpr int TWICE[12] = {0, 1, 0, 2, 0, 1, 0, -1, 0, -2, 0, -1};
  if (j % 6 == 2 || j % 6 == 4) return false;
  twice = TWICE[j];
  return true;
}

// A = F a exactly, where a is rational: a percent, or a level in dB that is
// a whole multiple of 20 dB (a = 10^-m). Returns false for an irrational a.
bool rational_amplitude(mpq_ptr out, const IdealTone& tone) {
  const std::int64_t f = full_scale(tone.format);
  if (tone.level_unit == LevelUnit::percent) {
    set_fraction(out, tone.level_micro, PERCENT_DENOMINATOR);
  } else {
    if (tone.level_micro % DECIBEL_DENOMINATOR != 0) return false;
    Integer power;
    mpz_ui_pow_ui(power.get(), 10, static_cast<unsigned long>(tone.level_micro / DECIBEL_DENOMINATOR));
    mpq_set_z(out, power.get());
    mpq_inv(out, out);
  }
  Rational scale;
  set_fraction(scale.get(), static_cast<std::uint64_t>(f), 1);
  mpq_mul(out, out, scale.get());
  return true;
}

// A to `precision` bits with |A~ - A| <= 2^(8 - precision) A.
void amplitude(mpfr_ptr out, const IdealTone& tone) {
  Rational a;
  if (rational_amplitude(a.get(), tone)) {
    mpfr_set_q(out, a.get(), MPFR_RNDN);  // relative 2^-p
    return;
  }
  // 10^q for q = -level / (20 10^6): q rounded (relative 2^-p of |q| <= 10),
  // its power (2^-p), times ln 10 for the error of q: below 2^(5 - p) in all.
  Rational q;
  set_fraction(q.get(), tone.level_micro, DECIBEL_DENOMINATOR);
  mpq_neg(q.get(), q.get());
  Real exponent(mpfr_get_prec(out));
  mpfr_set_q(exponent.get(), q.get(), MPFR_RNDN);
  mpfr_exp10(out, exponent.get(), MPFR_RNDN);
  mpfr_mul_si(out, out, static_cast<long>(full_scale(tone.format)), MPFR_RNDN);
}

// The sample of an exact rational value v.
std::int32_t round_rational(mpq_ptr v, SampleFormat format) {
  if (format == SampleFormat::f32) {
    // mpfr_set_q rounds correctly, and at 24 bits to nearest with ties to
    // even, as binary32 does; every such value here is a normal binary32.
    Real r(24);
    mpfr_set_q(r.get(), v, MPFR_RNDN);
    if (mpfr_zero_p(r.get())) return 0;
    return std::bit_cast<std::int32_t>(mpfr_get_flt(r.get(), MPFR_RNDN));
  }
  // To the nearest integer, ties to even: q = floor(v), then compare the
  // remainder with one half.
  Integer q, r, twice_r;
  mpz_fdiv_qr(q.get(), r.get(), mpq_numref(v), mpq_denref(v));
  mpz_mul_2exp(twice_r.get(), r.get(), 1);
  const int c = mpz_cmp(twice_r.get(), mpq_denref(v));
  if (c > 0 || (c == 0 && mpz_odd_p(q.get()))) mpz_add_ui(q.get(), q.get(), 1);
  return static_cast<std::int32_t>(mpz_get_si(q.get()));
}

// The sample of an MPFR value that is not a rounding midpoint; `decided`
// says whether lo and hi, both ends of an interval around it, give the same.
std::int32_t round_real(mpfr_ptr v, SampleFormat format) {
  if (format == SampleFormat::f32) return std::bit_cast<std::int32_t>(mpfr_get_flt(v, MPFR_RNDN));
  Real r(mpfr_get_prec(v));
  mpfr_rint(r.get(), v, MPFR_RNDN);  // to nearest, ties to even
  return static_cast<std::int32_t>(mpfr_get_si(r.get(), MPFR_RNDN));
}

struct Decision {
  std::int32_t sample = 0;
  long precision = 0;
};

Decision decide(const IdealTone& tone, std::uint64_t k) {
  Rational x;
  argument(x.get(), tone, k);
  const int j = sixths(x.get());
  long twice = 0;
  Rational a;
  // A zero level: every sample an exact zero.
  if (rational_amplitude(a.get(), tone) && mpq_sgn(a.get()) == 0) return {0, 0};
  if (j >= 0 && twice_rational_sine(j, twice)) {
    if (twice == 0) return {0, 0};
    if (rational_amplitude(a.get(), tone)) {
      Rational s;
      mpq_set_si(s.get(), twice, 2);
      mpq_mul(a.get(), a.get(), s.get());
      return {round_rational(a.get(), tone.format), 0};
    }
  }
  for (mpfr_prec_t p = FIRST_PRECISION; p <= LAST_PRECISION; p *= 2) {
    // |s~ - sin(pi x)| <= 2^-p (the sine's rounding) + pi 2^(1-p) (x < 2
    // rounded to p bits) < 2^(3-p); A~ within 2^(8-p) A; their product
    // rounded: 2^-p. So |y~ - y| < F 2^(10-p), F >= A.
    Real xp(p), s(p), y(p), amp(p), err(p), lo(p + 16), hi(p + 16);
    mpfr_set_q(xp.get(), x.get(), MPFR_RNDN);
    mpfr_sinpi(s.get(), xp.get(), MPFR_RNDN);
    amplitude(amp.get(), tone);
    mpfr_mul(y.get(), s.get(), amp.get(), MPFR_RNDN);
    mpfr_set_si(err.get(), static_cast<long>(full_scale(tone.format)), MPFR_RNDU);
    mpfr_mul_2si(err.get(), err.get(), 10 - p, MPFR_RNDU);
    mpfr_sub(lo.get(), y.get(), err.get(), MPFR_RNDD);
    mpfr_add(hi.get(), y.get(), err.get(), MPFR_RNDU);
    // An interval holding 0 is never decided here: the exact zeros are
    // the rational case above, and ends of both signs round apart.
    if (mpfr_sgn(lo.get()) != mpfr_sgn(hi.get())) continue;
    const std::int32_t low = round_real(lo.get(), tone.format);
    if (low == round_real(hi.get(), tone.format)) return {low, static_cast<long>(p)};
  }
  // Never reached by any tone the tests make; a value for the test to
  // reject.
  return {INT32_MIN, -1};
}

}  // namespace

std::int64_t full_scale(SampleFormat format) {
  switch (format) {
    case SampleFormat::u8: return 127;
    case SampleFormat::s16: return 32767;
    case SampleFormat::s24: return 8388607;
    case SampleFormat::s32: return 2147483647;
    case SampleFormat::f32: break;
  }
  return 1;
}

std::int32_t sample(const IdealTone& tone, std::uint64_t k) { return decide(tone, k).sample; }

long deciding_precision(const IdealTone& tone, std::uint64_t k) { return decide(tone, k).precision; }

double midpoint_distance(const IdealTone& tone, std::uint64_t k) {
  const mpfr_prec_t p = DISTANCE_PRECISION;
  Rational x;
  argument(x.get(), tone, k);
  Real xp(p), s(p), y(p), amp(p), scaled(p), fraction(p);
  mpfr_set_q(xp.get(), x.get(), MPFR_RNDN);
  mpfr_sinpi(s.get(), xp.get(), MPFR_RNDN);
  amplitude(amp.get(), tone);
  mpfr_mul(y.get(), s.get(), amp.get(), MPFR_RNDN);
  mpfr_abs(y.get(), y.get(), MPFR_RNDN);
  if (mpfr_zero_p(y.get())) return 1;  // an exact zero is far from every midpoint
  if (tone.format == SampleFormat::f32) {
    // In units of the ulp: 24 bits above the point.
    mpfr_mul_2si(scaled.get(), y.get(), 24 - mpfr_get_exp(y.get()), MPFR_RNDN);
  } else {
    mpfr_set(scaled.get(), y.get(), MPFR_RNDN);
  }
  mpfr_frac(fraction.get(), scaled.get(), MPFR_RNDN);
  mpfr_sub_d(fraction.get(), fraction.get(), 0.5, MPFR_RNDN);
  mpfr_abs(fraction.get(), fraction.get(), MPFR_RNDN);
  return mpfr_get_d(fraction.get(), MPFR_RNDN);
}

}  // namespace mpfr_ideal_reference
