// SPDX-License-Identifier: MIT
#include "driver/decimal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using DS = Decimal::Status;

struct DecimalCase {
  const char* text;
  int fraction_digits;
  std::uint64_t ceiling;
  DS status;
  std::uint64_t scaled;  // when ok
};

constexpr std::uint64_t BIG = std::uint64_t{1} << 60;

constexpr DecimalCase DECIMAL_CASES[] = {
    {"997", 6, BIG, DS::ok, 997'000'000},
    {"997.3", 6, BIG, DS::ok, 997'300'000},
    {"0.5", 6, BIG, DS::ok, 500'000},
    {".5", 6, BIG, DS::ok, 500'000},
    {"5.", 6, BIG, DS::ok, 5'000'000},
    {"0.000001", 6, BIG, DS::ok, 1},
    {"1.5", 9, BIG, DS::ok, 1'500'000'000},
    {"0.123456789", 9, BIG, DS::ok, 123'456'789},
    {"007", 0, BIG, DS::ok, 7},
    {"360", 6, 360'000'000, DS::ok, 360'000'000},
    // Refused forms.
    {"", 6, BIG, DS::not_a_number, 0},
    {".", 6, BIG, DS::not_a_number, 0},
    {"1e3", 6, BIG, DS::not_a_number, 0},
    {"44.1k", 6, BIG, DS::not_a_number, 0},
    {"-1", 6, BIG, DS::not_a_number, 0},
    {"+1", 6, BIG, DS::not_a_number, 0},
    {"1.2.3", 6, BIG, DS::not_a_number, 0},
    {" 1", 6, BIG, DS::not_a_number, 0},
    {"1,5", 6, BIG, DS::not_a_number, 0},
    {"0.0000001", 6, BIG, DS::too_many_digits, 0},
    {"1.5", 0, BIG, DS::too_many_digits, 0},
    // Judged whole: never wrapped back into range.
    {"360.000001", 6, 360'000'000, DS::too_large, 0},
    {"18446744073709551617", 0, BIG, DS::too_large, 0},
    {"99999999999999999999999999999999.5", 6, BIG, DS::too_large, 0},
};

TEST(DecimalTest, ReadsExactlyOrRefuses) {
  for (const DecimalCase& c : DECIMAL_CASES) {
    SCOPED_TRACE(std::string("'") + c.text + "' with " + std::to_string(c.fraction_digits) + " digits");
    const Decimal d = parse_decimal(c.text, c.fraction_digits, c.ceiling);
    EXPECT_EQ(d.status, c.status);
    if (c.status == DS::ok) {
      EXPECT_EQ(d.scaled, c.scaled);
    }
  }
}

struct PartsCase {
  const char* text;
  std::uint64_t whole_ceiling;
  DS status;
  std::uint64_t whole;     // when ok
  std::uint64_t fraction;  // when ok, in 10^-9
};

// Durations with 9 digits after the point, whole parts past what a scaled
// 64-bit value holds (2^64 / 10^9 is about 1.8 x 10^10).
constexpr PartsCase PARTS_CASES[] = {
    {"1.5", BIG, DS::ok, 1, 500'000'000},
    {"0.000000001", BIG, DS::ok, 0, 1},
    {".25", BIG, DS::ok, 0, 250'000'000},
    {"3600", BIG, DS::ok, 3600, 0},
    {"1099511627776.999999999", BIG, DS::ok, 1099511627776, 999'999'999},
    {"100000000000000000", BIG, DS::ok, 100000000000000000, 0},
    {"1099511627777", 1099511627776, DS::too_large, 0, 0},
    {"99999999999999999999999999999999", BIG, DS::too_large, 0, 0},
    {"1.0000000001", BIG, DS::too_many_digits, 0, 0},
    {"-1", BIG, DS::not_a_number, 0, 0},
    {"1e3", BIG, DS::not_a_number, 0, 0},
    {".", BIG, DS::not_a_number, 0, 0},
};

TEST(DecimalTest, ReadsWholeAndFractionApart) {
  for (const PartsCase& c : PARTS_CASES) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    const DecimalParts parts = parse_decimal_parts(c.text, 9, c.whole_ceiling);
    EXPECT_EQ(parts.status, c.status);
    if (c.status == DS::ok) {
      EXPECT_EQ(parts.whole, c.whole);
      EXPECT_EQ(parts.fraction, c.fraction);
    }
  }
}

using LS = Level::Status;

struct LevelCase {
  const char* text;
  LS status;
  bool decibel;
  std::uint64_t micro;  // when ok
};

constexpr LevelCase LEVEL_CASES[] = {
    {"50", LS::ok, false, 50'000'000},
    {"12.5", LS::ok, false, 12'500'000},
    {"100", LS::ok, false, 100'000'000},
    {"0", LS::ok, false, 0},
    {"0.000001", LS::ok, false, 1},
    {"-6dB", LS::ok, true, 6'000'000},
    {"-20.5dB", LS::ok, true, 20'500'000},
    {"-20.5db", LS::ok, true, 20'500'000},
    {"-20.5DB", LS::ok, true, 20'500'000},
    {"0dB", LS::ok, true, 0},
    {"-0dB", LS::ok, true, 0},
    {"-200dB", LS::ok, true, 200'000'000},
    {"-0.000001dB", LS::ok, true, 1},
    // Refused.
    {"100.000001", LS::above_full_scale, false, 0},
    {"101", LS::above_full_scale, false, 0},
    {"6dB", LS::above_full_scale, true, 0},
    {"+6dB", LS::above_full_scale, true, 0},
    {"-200.000001dB", LS::too_quiet, true, 0},
    {"-6.0000001dB", LS::too_many_digits, true, 0},
    {"12.1234567", LS::too_many_digits, false, 0},
    {"-50", LS::not_a_number, false, 0},
    {"dB", LS::not_a_number, true, 0},
    {"-dB", LS::not_a_number, true, 0},
    {"-6 dB", LS::not_a_number, true, 0},
    {"50%", LS::not_a_number, false, 0},
    {"", LS::not_a_number, false, 0},
};

TEST(DecimalTest, ReadsPercentsAndDecibels) {
  for (const LevelCase& c : LEVEL_CASES) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    const Level level = parse_level(c.text);
    EXPECT_EQ(level.status, c.status);
    EXPECT_EQ(level.decibel, c.decibel);
    if (c.status == LS::ok) {
      EXPECT_EQ(level.micro, c.micro);
    }
  }
}

}  // namespace
