// SPDX-License-Identifier: MIT
#pragma once

// The exact argument of a sine whose angle grows by a rational step: sample k
// has the argument pi x_k, in half turns
//
//   x_k = t_k / T + phi,   t_k = a k mod 2T,   phi = P / PHASE_DENOMINATOR,
//
// with integers a < 2T, T < 2^60 and P <= 2 PHASE_DENOMINATOR (the phase in
// millionths of a degree: PHASE_DENOMINATOR millionths of a degree are a
// half turn). x_k is only ever needed modulo 2, and t_k is held exactly, so
// the argument is as exact at the last sample of a long tone as at the
// first: stepping adds one integer, jumping to any k costs one 128 / 64-bit
// division. Nothing here rounds except wide_fixed_point_phase, which says
// by how much.
//
// The fast path works from a 128-bit fixed-point phase Theta ~ x * 2^127 (x
// modulo 2 is Theta modulo 2^128), the accurate path from the exact fraction
// (180e6 t + P T) / (180e6 T), and the exact ties of sin(pi x) are found from
// t alone (niven_sixths).

#include <cstdint>

#include "numeric/uint128.h"

// A half turn in millionths of a degree: phi = P / PHASE_DENOMINATOR.
inline constexpr std::uint64_t PHASE_DENOMINATOR = 180'000'000;
// T must stay below this: 12 T then fits in 64 bits (niven_sixths forms 6 t
// with t < 2T), and 2T, the modulus of t, in a word.
inline constexpr std::uint64_t TURN_DENOMINATOR_LIMIT = std::uint64_t{1} << 60;

class TurnPhase {
 public:
  // x_k = (a k mod 2T) / T + P / PHASE_DENOMINATOR. Preconditions:
  // 1 <= T < TURN_DENOMINATOR_LIMIT, a < 2T, P <= 2 PHASE_DENOMINATOR.
  constexpr TurnPhase(std::uint64_t turn_step, std::uint64_t turn_denominator, std::uint64_t phase_numerator)
      : step_(turn_step),
        denominator_(turn_denominator),
        modulus_(2 * turn_denominator),
        phase_(phase_numerator % (2 * PHASE_DENOMINATOR)) {
    // 6 phi = P / SIXTH_DENOMINATOR; the fraction part of -6 phi is
    // minus / SIXTH_DENOMINATOR, in lowest terms p / q.
    const std::uint64_t minus = (SIXTH_DENOMINATOR - phase_ % SIXTH_DENOMINATOR) % SIXTH_DENOMINATOR;
    const std::uint64_t common = gcd(minus, SIXTH_DENOMINATOR);
    const std::uint64_t p = minus / common, q = SIXTH_DENOMINATOR / common;
    sixths_possible_ = denominator_ % q == 0;
    sixths_target_ = sixths_possible_ ? p * (denominator_ / q) : 0;  // p T / q < T
    sixths_phase_ceiling_ = (phase_ + SIXTH_DENOMINATOR - 1) / SIXTH_DENOMINATOR;
    phase_wide_fixed_point_ = wide_quotient(phase_, 2 * PHASE_DENOMINATOR);
    six_over_denominator_ = 6.0 / static_cast<double>(denominator_);  // rounding points: T, then the quotient
  }

  constexpr std::uint64_t turn_step() const { return step_; }                // a
  constexpr std::uint64_t turn_denominator() const { return denominator_; }  // T
  constexpr std::uint64_t phase_numerator() const { return phase_; }         // P, reduced below 2 PHASE_DENOMINATOR

  // t_k = a k mod 2T, exact for every k: the product of a < 2T and
  // k mod 2T < 2T is below (2T)^2, so its high word is below 2T as the
  // division needs.
  constexpr std::uint64_t turn_numerator(std::uint64_t k) const {
    return divide_by_word(multiply_64x64(step_, k % modulus_), modulus_).remainder;
  }

  // The least P >= 1 with t_(k+P) = t_k for every k: 2T / gcd(a, 2T).
  constexpr std::uint64_t period() const { return modulus_ / gcd(step_, modulus_); }

  // (t + d) mod 2T for t, d < 2T: the step of `count` samples is
  // turn_numerator(count).
  constexpr std::uint64_t advance(std::uint64_t t, std::uint64_t d) const {
    const std::uint64_t sum = t + d;  // below 2^62: no wrap-around
    return sum >= modulus_ ? sum - modulus_ : sum;
  }

  // Theta with Theta <= (t / T + phi) * 2^127 < Theta + 2 modulo 2^128,
  // that is x in units of 2^-127, short by less than 2 units: each of the
  // two parts is truncated once (t 2^128 / 2T with t < 2T, and P 2^128 /
  // (2 PHASE_DENOMINATOR), by two word divisions each).
  constexpr UInt128 wide_fixed_point_phase(std::uint64_t t) const {
    return wide_quotient(t, modulus_) + phase_wide_fixed_point_;
  }
  // floor(a 2^128 / 2T), short of the exact step by less than 1 unit of
  // wide_fixed_point_phase, so that i steps fall short by less than i
  // units.
  constexpr UInt128 wide_fixed_point_step() const { return wide_quotient(step_, modulus_); }

  // The sixths of a half turn: when 6 x is an integer for x = t/T + phi,
  // returns 6 x mod 12 (0 to 11); otherwise -1. These are the only
  // arguments where sin(pi x) is rational (Niven's theorem: 0, +-1/2, +-1,
  // at the sixths 0 and 6, 1, 5, 7 and 11, and 3 and 9); 2, 4, 8 and 10 give
  // +-sqrt(3)/2. t < 2T.
  //
  // 6x = 6t/T + 6 phi is an integer exactly when the fraction part of 6t/T,
  // (6t mod T)/T, equals that of -6 phi; in lowest terms that is p/q with q
  // dividing SIXTH_DENOMINATOR, so it is only ever met when q divides T, by
  // 6t mod T = p T / q. The integer 6x is then floor(6t/T) + ceil(6 phi).
  //
  // floor(6t/T), 0 to 11, comes without a division (which would cost more
  // than all the rest, on the tones whose every other sample is a tie): a
  // double estimate, off by less than 6e-15 (four roundings of relative
  // 2^-53, of t, T, 6/T and the product, of a value below 12), so at most
  // one below or above, then one exact correction on the integers.
  constexpr int niven_sixths(std::uint64_t t) const {
    if (!sixths_possible_) return -1;
    const std::uint64_t six_t = 6 * t;  // below 12 T < 2^64
    auto whole = static_cast<std::uint64_t>(static_cast<double>(static_cast<std::int64_t>(t)) * six_over_denominator_);
    std::uint64_t rest = six_t - whole * denominator_;  // wraps round when whole is one too many
    if (static_cast<std::int64_t>(rest) < 0) {
      --whole;
      rest += denominator_;
    } else if (rest >= denominator_) {
      ++whole;
      rest -= denominator_;
    }
    if (rest != sixths_target_) return -1;
    const std::uint64_t sixths = whole + sixths_phase_ceiling_;  // below 24
    return static_cast<int>(sixths >= SIXTHS_PER_TURN ? sixths - SIXTHS_PER_TURN : sixths);
  }

  // The sample numbers where 6 x_k is an integer: first, first + period,
  // first + 2 period, ...; none at all where `exists` is false. From one to
  // the next 6x grows by `step` modulo 12, so niven_sixths of the first one
  // gives those of the rest.
  //
  // 6 t_k mod T = 6 a k mod T (t_k = a k - 2T m), so the condition of
  // niven_sixths is the linear congruence 6 a k = p T / q (mod T): with
  // g = gcd(6a, T) it has solutions when g divides the right side, and they
  // are k = k0 (mod T / g). Between two, 6x grows by 6 a (T / g) / T = 6 a / g.
  struct SixthsProgression {
    bool exists = false;
    std::uint64_t first = 0;
    std::uint64_t period = 1;
    int step = 0;
  };
  constexpr SixthsProgression sixths_progression() const {
    SixthsProgression out;
    if (!sixths_possible_) return out;
    const std::uint64_t six_a = (6 * step_) % denominator_;  // 6a < 12 T < 2^64
    const std::uint64_t g = gcd(six_a, denominator_);        // T itself when 6a = 0 (mod T)
    if (sixths_target_ % g != 0) return out;
    out.exists = true;
    out.period = denominator_ / g;
    // k0 = (target / g) / (6a / g) modulo the period, by the inverse from
    // Euclid's algorithm (the two are coprime); 0 where the period is 1.
    const std::uint64_t inverse = inverse_modulo(six_a / g, out.period);
    out.first = divide_by_word(multiply_64x64((sixths_target_ / g) % out.period, inverse), out.period).remainder;
    out.step = static_cast<int>(((6 * step_) / g) % SIXTHS_PER_TURN);
    return out;
  }

  // The exact argument as numerator / (denominator_high * denominator_low),
  // x in [0, 2): the denominator is PHASE_DENOMINATOR * T < 2^88, the
  // numerator below twice that.
  struct ExactArgument {
    UInt128 numerator;
    std::uint64_t denominator_high;  // PHASE_DENOMINATOR
    std::uint64_t denominator_low;   // T
  };
  constexpr ExactArgument exact_argument(std::uint64_t t) const {
    // x = (PHASE_DENOMINATOR t + P T) / (PHASE_DENOMINATOR T); the first
    // term is below PHASE_DENOMINATOR 2T, the second below 2 PHASE_DENOMINATOR T,
    // so one subtraction of the modulus 2 PHASE_DENOMINATOR T brings the
    // sum below it.
    const UInt128 modulus = multiply_64x64(2 * PHASE_DENOMINATOR, denominator_);
    UInt128 n = multiply_64x64(PHASE_DENOMINATOR, t) + multiply_64x64(phase_, denominator_);
    if (!less_than(n, modulus)) n = n - modulus;
    return ExactArgument{n, PHASE_DENOMINATOR, denominator_};
  }

 private:
  static constexpr std::uint64_t SIXTHS_PER_TURN = 12;
  // 6 phi = P / SIXTH_DENOMINATOR.
  static constexpr std::uint64_t SIXTH_DENOMINATOR = PHASE_DENOMINATOR / 6;
  static_assert(SIXTH_DENOMINATOR * 6 == PHASE_DENOMINATOR);

  static constexpr std::uint64_t gcd(std::uint64_t a, std::uint64_t b) {
    while (b != 0) {
      const std::uint64_t r = a % b;
      a = b;
      b = r;
    }
    return a;
  }
  // The inverse of a modulo m (a and m coprime, m < 2^63), by the extended
  // Euclidean algorithm; 0 for m = 1.
  static constexpr std::uint64_t inverse_modulo(std::uint64_t a, std::uint64_t m) {
    if (m == 1) return 0;
    std::int64_t r0 = static_cast<std::int64_t>(m), r1 = static_cast<std::int64_t>(a % m);
    std::int64_t s0 = 0, s1 = 1;  // s_i a = r_i (mod m), |s_i| <= m
    while (r1 != 0) {
      const std::int64_t q = r0 / r1;
      const std::int64_t r2 = r0 - q * r1, s2 = s0 - q * s1;
      r0 = r1;
      r1 = r2;
      s0 = s1;
      s1 = s2;
    }
    return static_cast<std::uint64_t>(s0 < 0 ? s0 + static_cast<std::int64_t>(m) : s0);
  }
  // floor(n 2^128 / d) for n < d: the high word, then the low one from the
  // remainder.
  static constexpr UInt128 wide_quotient(std::uint64_t n, std::uint64_t d) {
    const auto high = divide_by_word(make_uint128(n, 0), d);
    return make_uint128(high.quotient, divide_by_word(make_uint128(high.remainder, 0), d).quotient);
  }
  // a < b (PortableUInt128 has no ordering).
  static constexpr bool less_than(UInt128 a, UInt128 b) {
    return high_word(a) != high_word(b) ? high_word(a) < high_word(b) : low_word(a) < low_word(b);
  }

  std::uint64_t step_;
  std::uint64_t denominator_;
  std::uint64_t modulus_;
  std::uint64_t phase_;
  bool sixths_possible_ = false;
  std::uint64_t sixths_target_ = 0;
  std::uint64_t sixths_phase_ceiling_ = 0;
  UInt128 phase_wide_fixed_point_{};
  double six_over_denominator_ = 0;
};
