// SPDX-License-Identifier: MIT
#include "driver/decimal.h"

#include <algorithm>

namespace {

constexpr std::uint64_t DECIMAL_BASE = 10;
constexpr std::string_view DECIBEL_UNIT = "db";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_in_unit(std::string_view text, std::string_view unit) {
  if (text.size() < unit.size()) return false;
  const std::string_view ending = text.substr(text.size() - unit.size());
  return std::equal(ending.begin(), ending.end(), unit.begin(), [](char a, char b) { return lower(a) == b; });
}

// The text's digits before and after the point, when it has the form of a
// decimal: digits with an optional point, some digit on either side.
struct Digits {
  Decimal::Status status = Decimal::Status::not_a_number;
  std::string_view whole;
  std::string_view fraction;
};

Digits split_at_point(std::string_view text, int fraction_digits) {
  const std::size_t point = text.find('.');
  Digits digits;
  digits.whole = text.substr(0, point);
  digits.fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  const auto all_digits = [](std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); };
  if (digits.whole.size() + digits.fraction.size() == 0 || !all_digits(digits.whole) || !all_digits(digits.fraction)) {
    return digits;
  }
  digits.status = digits.fraction.size() > static_cast<std::size_t>(fraction_digits) ? Decimal::Status::too_many_digits
                                                                                     : Decimal::Status::ok;
  return digits;
}

// The digit at `i` of the fraction, 0 past its end.
std::uint64_t fraction_digit(std::string_view fraction, int i) {
  const auto at = static_cast<std::size_t>(i);
  return at < fraction.size() ? static_cast<std::uint64_t>(fraction[at] - '0') : 0;
}

// Appends a digit, held at `held`: below 2^64 / 10, so that no count of
// digits can overflow and wrap back into range.
std::uint64_t append_held(std::uint64_t value, std::uint64_t digit, std::uint64_t held) {
  return std::min(value * DECIMAL_BASE + digit, held);
}

constexpr std::uint64_t LARGEST_HELD = (~std::uint64_t{0} - DECIMAL_BASE) / DECIMAL_BASE;

}  // namespace

Decimal parse_decimal(std::string_view text, int fraction_digits, std::uint64_t ceiling) {
  const Digits digits = split_at_point(text, fraction_digits);
  if (digits.status != Decimal::Status::ok) return {digits.status, 0};
  const std::uint64_t held = std::min(ceiling + 1, LARGEST_HELD);
  std::uint64_t value = 0;
  for (const char c : digits.whole) value = append_held(value, static_cast<std::uint64_t>(c - '0'), held);
  for (int i = 0; i < fraction_digits; ++i) value = append_held(value, fraction_digit(digits.fraction, i), held);
  if (value > ceiling) return {Decimal::Status::too_large, 0};
  return {Decimal::Status::ok, value};
}

DecimalParts parse_decimal_parts(std::string_view text, int fraction_digits, std::uint64_t whole_ceiling) {
  const Digits digits = split_at_point(text, fraction_digits);
  if (digits.status != Decimal::Status::ok) return {digits.status, 0, 0};
  const std::uint64_t held = std::min(whole_ceiling + 1, LARGEST_HELD);
  DecimalParts parts{Decimal::Status::ok, 0, 0};
  for (const char c : digits.whole) parts.whole = append_held(parts.whole, static_cast<std::uint64_t>(c - '0'), held);
  // At most 9 digits: below 10^9, no holding needed.
  for (int i = 0; i < fraction_digits; ++i)
    parts.fraction = parts.fraction * DECIMAL_BASE + fraction_digit(digits.fraction, i);
  if (parts.whole > whole_ceiling) return {Decimal::Status::too_large, 0, 0};
  return parts;
}

Level parse_level(std::string_view text) {
  Level level;
  level.decibel = ends_in_unit(text, DECIBEL_UNIT);
  if (!level.decibel) {
    const Decimal percent = parse_decimal(text, LEVEL_FRACTION_DIGITS, FULL_SCALE_MICRO_PERCENT);
    switch (percent.status) {
      case Decimal::Status::ok: level.status = Level::Status::ok; break;
      case Decimal::Status::not_a_number: level.status = Level::Status::not_a_number; break;
      case Decimal::Status::too_many_digits: level.status = Level::Status::too_many_digits; break;
      case Decimal::Status::too_large: level.status = Level::Status::above_full_scale; break;
    }
    level.micro = percent.scaled;
    return level;
  }
  // A level in dBFS: 0 or below. "0dB" and "-0dB" are full scale; any other
  // level needs its minus sign, so that "6dB" is never read as -6 dB.
  std::string_view number = text.substr(0, text.size() - DECIBEL_UNIT.size());
  const bool negative = !number.empty() && number.front() == '-';
  if (!number.empty() && (number.front() == '-' || number.front() == '+')) number.remove_prefix(1);
  const Decimal magnitude = parse_decimal(number, LEVEL_FRACTION_DIGITS, QUIETEST_MICRO_DECIBEL);
  switch (magnitude.status) {
    case Decimal::Status::ok:
      level.status = negative || magnitude.scaled == 0 ? Level::Status::ok : Level::Status::above_full_scale;
      break;
    case Decimal::Status::not_a_number: level.status = Level::Status::not_a_number; break;
    case Decimal::Status::too_many_digits: level.status = Level::Status::too_many_digits; break;
    case Decimal::Status::too_large:
      level.status = negative ? Level::Status::too_quiet : Level::Status::above_full_scale;
      break;
  }
  level.micro = magnitude.scaled;
  return level;
}
