// SPDX-License-Identifier: MIT
#pragma once

// The sine of the tone, computed the same way on every host: integer
// arithmetic only (64-bit words and the 128-bit integers of uint128.h), no
// floating point, no `long double`, no C library call. The result is
// therefore the same bits on x86-64, aarch64, s390x and any other host,
// whatever its C library's own sinl does.

#include <cstdint>

#include "numeric/big_int.h"
#include "numeric/extended_parts.h"
#include "numeric/uint128.h"

// Returns sin(x) rounded to the nearest value with a 64-bit significand, ties
// to even, for every |x| < 2^23 (EXTENDED_SINE_DOMAIN_EXPONENT). The argument
// is a valid ExtendedParts: zero, or a significand with its top bit set.
//
// The result is correctly rounded. A fast evaluation on 128-bit fractions,
// within 2^-107 |sin x| of the sine, decides the rounding unless it lies
// within about twice that of a rounding midpoint (about one argument in 2^41,
// from the width of that window); then
// an accurate evaluation on 256-bit fractions, within 2^-249 |sin x|, is
// rounded instead (the derivations are in extended_sine.cc). That one is
// right unless sin x lies within 2^-185 of an ulp of a midpoint. No search
// of every argument backs that (none is known for this format), but for the
// 2^70 arguments of the domain, their distances spread evenly, the chance
// that any lies that close is about 2^-114 (2^70 arguments times the 2^-184
// of an ulp that lies within 2^-185 of a midpoint); and the tests' hard
// cases, 6378 arguments built with MPFR to lie within 2^-51 ulp of a midpoint
// (the closest 2^-73.99; the test holds both figures), all come out as MPFR
// rounds them. sin x is never exactly a midpoint: it is transcendental for
// every rational x other than zero.
//
// For |x| >= 2^23 the result is unspecified but always a finite value (at
// present zero): the tone never gets there, and the argument reduction has
// only been proven and checked below that bound.
ExtendedParts extended_sine(const ExtendedParts& x);

// Arguments with a leading-bit exponent at or above this are outside the
// domain of extended_sine.
inline constexpr std::int32_t EXTENDED_SINE_DOMAIN_EXPONENT = 23;

// The constants and both paths' values before rounding, exposed so that the
// tests can check the constants against MPFR and measure how far each value
// is from the exact sine. Nothing else should need them.
namespace extended_sine_detail {

// floor(2/pi * 2^384), most significant word first: the first 384 bits of
// 2/pi after the binary point. The fast path uses the first four words, the
// accurate path all six. Computed with mpmath at 2000 bits; the tests
// recompute them with MPFR, as they do the other constants here.
inline constexpr std::uint64_t TWO_OVER_PI[6] = {0xA2F9836E4E441529, 0xFC2757D1F534DDC0, 0xDB6295993C439041,
                                                 0xFE5163ABDEBBC561, 0xB7246E3A424DD2E0, 0x06492EEA09D1921C};

// A lower bound on the reduced argument: every 64-bit x in [pi/4, 2^23)
// lies at least this far from the nearest multiple of pi/2. The smallest
// distance is 2^-67.2138..., at the x nearest 359 pi/2 (exponent 9); this is
// 2^-67.2154, just below it. Both reductions' error bounds rest on it; the
// tests find the smallest distance by an exact search over every multiple.
inline constexpr double SMALLEST_REDUCED_ARGUMENT = 0x1.b9p-68;

// round(pi/2 * 2^127): pi/2 with its leading bit at bit 127. Its high word is
// also floor(pi/4 * 2^64), the largest 64-bit significand below pi/4 in the
// binade [1/2, 1).
inline constexpr UInt128 HALF_PI = make_uint128(0xC90FDAA22168C234, 0xC4C6628B80DC1CD1);

// Number of terms of each series (extended_sine.cc derives how many are needed).
inline constexpr int POLYNOMIAL_TERMS = 13;

// round(2^128 / (2k + 3)!) for k = 0 .. 12: the coefficients of
// (1 - sin(r)/r) / r^2 = 1/3! - r^2/5! + r^4/7! - ..., as 128-bit fractions.
inline constexpr UInt128 SINE_COEFFICIENTS[POLYNOMIAL_TERMS] = {
    make_uint128(0x2AAAAAAAAAAAAAAA, 0xAAAAAAAAAAAAAAAB),  // 1/3!
    make_uint128(0x0222222222222222, 0x2222222222222222),  // 1/5!
    make_uint128(0x000D00D00D00D00D, 0x00D00D00D00D00D0),  // 1/7!
    make_uint128(0x00002E3BC74AAD8E, 0x671F5583911CA003),  // 1/9!
    make_uint128(0x0000006B99159FD5, 0x138E3F9D1F92E0DF),  // 1/11!
    make_uint128(0x00000000B092309D, 0x43684BE51C198E92),  // 1/13!
    make_uint128(0x0000000000D73F9F, 0x399DC0F88EC32B58),  // 1/15!
    make_uint128(0x000000000000CA96, 0x3B81856A53593029),  // 1/17!
    make_uint128(0x0000000000000097, 0xA4DA340A0AB92651),  // 1/19!
    make_uint128(0x0000000000000000, 0x5C6E3BDB73D5C630),  // 1/21!
    make_uint128(0x0000000000000000, 0x002EC368262C7034),  // 1/23!
    make_uint128(0x0000000000000000, 0x000013F3CCDD1660),  // 1/25!
    make_uint128(0x0000000000000000, 0x0000000746AC70B7),  // 1/27!
};

// round(2^128 / (2k + 2)!) for k = 0 .. 12: the coefficients of
// (1 - cos(r)) / r^2 = 1/2! - r^2/4! + r^4/6! - ..., as 128-bit fractions.
inline constexpr UInt128 COSINE_COEFFICIENTS[POLYNOMIAL_TERMS] = {
    make_uint128(0x8000000000000000, 0x0000000000000000),  // 1/2!
    make_uint128(0x0AAAAAAAAAAAAAAA, 0xAAAAAAAAAAAAAAAB),  // 1/4!
    make_uint128(0x005B05B05B05B05B, 0x05B05B05B05B05B0),  // 1/6!
    make_uint128(0x0001A01A01A01A01, 0xA01A01A01A01A01A),  // 1/8!
    make_uint128(0x0000049F93EDDE27, 0xD71CBBC05B4FA99A),  // 1/10!
    make_uint128(0x00000008F76C77FC, 0x6C4BDAA26D4C3D68),  // 1/12!
    make_uint128(0x000000000C9CBA54, 0x603E4E905D6F8A2F),  // 1/14!
    make_uint128(0x00000000000D73F9, 0xF399DC0F88EC32B6),  // 1/16!
    make_uint128(0x0000000000000B41, 0x3C31DCBECBBDD802),  // 1/18!
    make_uint128(0x0000000000000007, 0x950AE900808941EA),  // 1/20!
    make_uint128(0x0000000000000000, 0x04338E5B6DFE14A5),  // 1/22!
    make_uint128(0x0000000000000000, 0x0001F2CF01972F57),  // 1/24!
    make_uint128(0x0000000000000000, 0x000000C4742FE352),  // 1/26!
};

// sin(x) from the fast path, before rounding: (-1)^negative * significand *
// 2^(exponent - 127), with the top bit of significand set, or significand
// zero for a zero result.
struct FastSine {
  bool negative = false;
  std::int32_t exponent = 0;
  UInt128 significand{};
};

// The fast path's value; within FAST_ERROR_BOUND |sin x| of sin(x)
// for |x| < 2^23.
FastSine fast_sine(const ExtendedParts& x);
inline constexpr double FAST_ERROR_BOUND = 0x1p-107;

// Whether s, within FAST_ERROR_BOUND of sin x, rounds as sin x does: it
// lies farther than the bound from the midpoint between its two 64-bit
// neighbours. When it does not, extended_sine rounds accurate_sine(x).
bool rounding_is_certain(const FastSine& s);

// The accurate path's fractions: 256 bits.
inline constexpr int ACCURATE_WORDS = 4;
using AccurateFraction = Fraction<64 * ACCURATE_WORDS>;

// round(pi/4 * 2^256): pi/4 as a 256-bit fraction, for the accurate
// reduction (its first two words are HALF_PI, which is the same value
// rounded to 128 bits).
inline constexpr AccurateFraction QUARTER_PI =
    AccurateFraction::from_words({0xC90FDAA22168C234, 0xC4C6628B80DC1CD1, 0x29024E088A67CC74, 0x020BBEA63B139B22});

// Number of series steps of the accurate path (extended_sine.cc derives how
// many are needed): the series run to z^ACCURATE_TERMS.
inline constexpr int ACCURATE_TERMS = 26;

// sin(x) from the accurate path: (-1)^negative * significand * 2^(exponent +
// 1), with the significand in [1/2, 1) (its top bit set), or zero for a zero
// result.
struct AccurateSine {
  bool negative = false;
  std::int32_t exponent = 0;
  AccurateFraction significand{};
};

// Within ACCURATE_ERROR_BOUND |sin x| of sin(x) for |x| < 2^23.
AccurateSine accurate_sine(const ExtendedParts& x);
inline constexpr double ACCURATE_ERROR_BOUND = 0x1p-249;

}  // namespace extended_sine_detail
