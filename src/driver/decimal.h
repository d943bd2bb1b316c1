// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

// Decimal numbers as the command line takes them for the ideal tone: digits
// with an optional point and at most a given number of digits after it
// ("997", "997.3", "0.5", ".5"), held exactly as an integer scaled by a power
// of ten, so that nothing is rounded before the samples. No sign, no
// exponent, no unit: "1e3", "44.1k", "-1" and "" are no number.
struct Decimal {
  enum class Status : std::uint8_t {
    ok,
    not_a_number,     // not of that form at all
    too_many_digits,  // more digits after the point than allowed
    too_large,        // above the ceiling (judged whole, never wrapped)
  };
  Status status = Status::not_a_number;
  // The value times 10^fraction_digits; meaningful when status is ok.
  std::uint64_t scaled = 0;
};

// Reads `text` as a decimal with at most `fraction_digits` digits after the
// point (0 to 9). A value whose scaled form passes `ceiling` is too_large,
// however many digits it has.
Decimal parse_decimal(std::string_view text, int fraction_digits, std::uint64_t ceiling);

// The same text taken apart at the point, for a value whose scaled form
// need not fit in 64 bits (a duration of 10^10 s with 9 digits after the
// point): the whole part, held at whole_ceiling + 1 (too_large above it),
// and the digits after the point times 10^fraction_digits, below
// 10^fraction_digits.
struct DecimalParts {
  Decimal::Status status = Decimal::Status::not_a_number;
  std::uint64_t whole = 0;     // meaningful when status is ok
  std::uint64_t fraction = 0;  // meaningful when status is ok
};

DecimalParts parse_decimal_parts(std::string_view text, int fraction_digits, std::uint64_t whole_ceiling);

// 10^n for n = 0 .. 19.
constexpr std::uint64_t power_of_ten(int n) {
  std::uint64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// How the level of the ideal tone is written: "50" or "12.5" is a percent of
// full scale, "-6dB" or "-20.5dB" (the unit in any case) a level in dBFS.
struct Level {
  enum class Status : std::uint8_t {
    ok,
    not_a_number,
    too_many_digits,
    above_full_scale,  // a percent above 100 or a level above 0 dB
    too_quiet,         // a level below the lowest one taken
  };
  Status status = Status::not_a_number;
  bool decibel = false;
  // Percent times 10^6 (0 to 10^8), or minus the dBFS level times 10^6.
  std::uint64_t micro = 0;
};

// Digits after the point in a percent or a dB level.
inline constexpr int LEVEL_FRACTION_DIGITS = 6;
// 100 % as the percent is held: 100 times 10^6.
inline constexpr std::uint64_t FULL_SCALE_MICRO_PERCENT = 100 * power_of_ten(LEVEL_FRACTION_DIGITS);
// The quietest level taken, -200 dB (an amplitude of 10^-10): below it even
// 32-bit samples are all zero, and floats keep every sample a normal number.
inline constexpr std::uint64_t QUIETEST_MICRO_DECIBEL = 200 * power_of_ten(LEVEL_FRACTION_DIGITS);

Level parse_level(std::string_view text);
