// SPDX-License-Identifier: MIT
// Writes tests/data/extended_sine_hard_cases.txt to standard output: small
// arguments whose sines come within 2^-51 ulp of a rounding midpoint of the
// 64-bit significand, each with its sine rounded by MPFR. Regenerate with
//
//   cmake --build --preset default --target tonegen_make_extended_sine_hard_cases
//   build/default/tests/data/tonegen_make_extended_sine_hard_cases > tests/data/extended_sine_hard_cases.txt
//
// It takes about a second; the result depends on MPFR alone, so it is the
// same on every host.
//
// The search. For x = m u in the binade of e, u = 2^(e - 63), and a sine in
// the same binade, sin x / u = m + g(m) with g(m) = sin(m u) / u - m =
// -m^3 u^2 / 6 + ...: the sine is on a midpoint when g(m) + 1/2 is an
// integer. g changes slowly, by less than m^2 u^2 / 2 < 2^(2e + 1) ulp per
// step of m; so for each half-integer -(j + 1/2) in its range (from 2^-31 up,
// x^3/6 reaches half an ulp), Newton's method on g in 320-bit MPFR gives the
// real m* where g crosses it, and both integers next to m* lie within
// 2^(2e + 1) ulp of a midpoint. Up to 2^-26 that is every crossing, 3189 of
// them.

// <cstdint> before <mpfr.h>: MPFR declares its uintmax_t functions only
// when the type is already known.
#include <cstdint>
#include <gmp.h>
#include <mpfr.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "mpfr_reference.h"
#include "mpfr_values.h"
#include "numeric/extended_parts.h"

namespace {

using mpfr_values::get_u64;
using mpfr_values::Integer;
using mpfr_values::Real;
using mpfr_values::set_parts;

// The bias of the extended format's exponent field.
constexpr int EXPONENT_BIAS = 16383;

// The sign and exponent field of x as the 80-bit format stores them.
unsigned sign_and_exponent(const ExtendedParts& x) {
  return (x.negative ? 0x8000u : 0u) | static_cast<unsigned>(x.exponent + EXPONENT_BIAS);
}

void print(const ExtendedParts& x, const ExtendedParts& sine, double distance) {
  std::printf("%04x %016" PRIx64 "  %04x %016" PRIx64 "  %a\n", sign_and_exponent(x), x.significand,
              sign_and_exponent(sine), sine.significand, distance);
}

}  // namespace

int main() {
  constexpr mpfr_prec_t PRECISION = 320;
  constexpr std::int32_t FIRST_BINADE = -31, LAST_BINADE = -26;
  constexpr int NEWTON_STEPS = 6;
  std::printf(
      "# Hard cases of the extended sine: arguments x whose sine lies within 2^-51 ulp of a rounding\n"
      "# midpoint of the 64-bit significand, and sin(x) rounded to nearest by MPFR (mpfr_sin at 64 bits).\n"
      "# Written by tests/data/make_extended_sine_hard_cases.cc (the search is described there);\n"
      "# read by src/numeric/extended_sine_test.cc. To regenerate:\n"
      "#   cmake --build --preset default --target tonegen_make_extended_sine_hard_cases\n"
      "#   build/default/tests/data/tonegen_make_extended_sine_hard_cases > tests/data/extended_sine_hard_cases.txt\n"
      "# Each number is the 80-bit extended format's fields in hex: sign and biased exponent (bias\n"
      "# %d), then the 64-bit significand with its explicit leading one. The last column is the\n"
      "# distance of the exact sine from the midpoint, in ulps, as a C hex float.\n"
      "# x                      sin(x) rounded           distance\n",
      EXPONENT_BIAS);
  Real m(PRECISION), angle(PRECISION), sine(PRECISION), cosine(PRECISION), g(PRECISION), nearest(PRECISION),
      candidate(PRECISION);
  Integer floor_m;
  for (std::int32_t e = FIRST_BINADE; e <= LAST_BINADE; ++e) {
    const long u_exponent = e - 63;
    // g at the ends of the binade, from its leading term m^3 u^2 / 6.
    const double g_low = std::ldexp(1.0, 189 + 2 * static_cast<int>(u_exponent)) / 6;
    const double g_high = std::ldexp(1.0, 192 + 2 * static_cast<int>(u_exponent)) / 6;
    for (auto j = static_cast<long>(std::ceil(g_low - 0.5)); static_cast<double>(j) + 0.5 < g_high; ++j) {
      const double target = static_cast<double>(j) + 0.5;  // -g at the crossing
      // From the leading term, m^3 u^2 / 6 = target, then Newton:
      // m -= (g(m) + target) / g'(m), g'(m) = cos(m u) - 1.
      mpfr_set_d(m.get(), std::cbrt(6 * target / std::ldexp(1.0, 2 * static_cast<int>(u_exponent))), MPFR_RNDN);
      for (int step = 0; step < NEWTON_STEPS; ++step) {
        mpfr_mul_2si(angle.get(), m.get(), u_exponent, MPFR_RNDN);
        mpfr_sin_cos(sine.get(), cosine.get(), angle.get(), MPFR_RNDN);
        mpfr_mul_2si(g.get(), sine.get(), -u_exponent, MPFR_RNDN);
        mpfr_sub(g.get(), g.get(), m.get(), MPFR_RNDN);
        mpfr_add_d(g.get(), g.get(), target, MPFR_RNDN);
        mpfr_sub_ui(cosine.get(), cosine.get(), 1, MPFR_RNDN);
        mpfr_div(g.get(), g.get(), cosine.get(), MPFR_RNDN);
        mpfr_sub(m.get(), m.get(), g.get(), MPFR_RNDN);
      }
      mpfr_get_z(floor_m.get(), m.get(), MPFR_RNDD);
      for (int side = 0; side < 2; ++side) {
        if (mpz_sizeinbase(floor_m.get(), 2) == 64) {
          const ExtendedParts x{false, e, get_u64(floor_m.get())};
          // The distance of sin x / u from the nearest half-integer, in ulps.
          set_parts(candidate.get(), x);
          mpfr_sin(sine.get(), candidate.get(), MPFR_RNDN);
          if (mpfr_get_exp(sine.get()) - 1 == e) {
            mpfr_mul_2si(sine.get(), sine.get(), -u_exponent, MPFR_RNDN);
            mpfr_sub_d(nearest.get(), sine.get(), 0.5, MPFR_RNDN);
            mpfr_rint(nearest.get(), nearest.get(), MPFR_RNDN);
            mpfr_add_d(nearest.get(), nearest.get(), 0.5, MPFR_RNDN);
            mpfr_sub(sine.get(), sine.get(), nearest.get(), MPFR_RNDN);
            print(x, mpfr_reference::sine(x), std::fabs(mpfr_get_d(sine.get(), MPFR_RNDN)));
          }
        }
        mpz_add_ui(floor_m.get(), floor_m.get(), 1);
      }
    }
  }
  return 0;
}
