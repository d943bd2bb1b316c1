// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// A finite value of the extended format with a 64-bit significand, taken
// apart: value = (-1)^negative * significand * 2^(exponent - 63).
// A non-zero value has the top bit of `significand` set, so `exponent` is the
// power of two of its leading bit (1.0 has exponent 0). Zero is always
// {false, 0, 0}: the sign of a zero never reaches a written sample, so it is
// not kept.
//
// This is the exchange form between the two extended types and the sine,
// which is written once for both.
struct ExtendedParts {
  bool negative = false;
  std::int32_t exponent = 0;
  std::uint64_t significand = 0;

  friend bool operator==(const ExtendedParts&, const ExtendedParts&) = default;
};
