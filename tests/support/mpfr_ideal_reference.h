// SPDX-License-Identifier: MIT
#pragma once

// An independent computation of the ideal tone with MPFR and GMP, for the
// tests: each sample of y_k = A sin(pi x_k) rounded once from its exact
// value. x_k is the exact rational (GMP), its sine comes from mpfr_sinpi at
// a precision that grows until the rounding of A sin(pi x_k) is certain, A
// for a level in dB from mpfr_exp10 of the exact rational exponent; where
// sin(pi x_k) is rational (x_k a multiple of 1/6) and A is too, the sample
// is rounded from the exact rational, which is where ties fall.
//
// Nothing here shares code with the program's generator: the two meet only
// in the settings record.

#include <cstdint>

#include "tone/tone_settings.h"

namespace mpfr_ideal_reference {

// The full-scale value F of a format: 127, 32767, 8388607, 2147483647, or 1
// for f32.
std::int64_t full_scale(SampleFormat format);

// Sample k of the tone (k below tone.samples, or any k: the formula holds
// for every k): the rounded integer for the integer formats (u8 as the
// signed value, -127 to 127), the bits of the binary32 for f32 (+0 for an
// exact zero).
std::int32_t sample(const IdealTone& tone, std::uint64_t k);

// The distance of A sin(pi x_k) from the nearest rounding midpoint, in
// units of the spacing of the format's values there (1 for the integer
// formats, the binary32 ulp for f32), from a 2000-bit evaluation. Where the
// sample is exact (a rational sine times a rational A) and not a midpoint,
// the exact distance is at least 2^-2000 and is reported as that floor or
// more; an exact midpoint gives 0.
double midpoint_distance(const IdealTone& tone, std::uint64_t k);

// The precision mpfr_sinpi needed to decide sample k, or 0 where the exact
// rational decided it. For the tests' own use, to show that the hard cases
// are hard.
long deciding_precision(const IdealTone& tone, std::uint64_t k);

}  // namespace mpfr_ideal_reference
