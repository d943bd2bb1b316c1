#pragma once

// An independent computation of the tone with MPFR at 64-bit precision:
// the same sequence of steps as the program, each rounded by MPFR to a 64-bit
// significand (to nearest, ties to even), with MPFR's correctly rounded sine.
// Tests compare the program's results against it bit for bit.

#include <cstdint>
#include <ios>
#include <ostream>
#include <vector>

#include "numeric/extended_parts.h"
#include "tone/tone_parameters.h"

// gtest prints ExtendedParts in failure messages through this (found by
// ADL, so it sits beside the type, in the global namespace). One inline
// definition for every test file: a printer per file would give the
// binary's test files differing instantiations of gtest's printer.
inline void PrintTo(const ExtendedParts& b, std::ostream* os) {
  *os << (b.negative ? "-" : "+") << "0x" << std::hex << b.significand << std::dec << "*2^(" << b.exponent << "-63)";
}

namespace mpfr_reference {

// sin(x) correctly rounded to a 64-bit significand.
ExtendedParts sine(const ExtendedParts& x);

// The intermediate values of one sample.
struct SampleSteps {
  ExtendedParts x;  // the argument of the sine, in radians
  ExtendedParts s;  // sin(x) rounded to 64 bits
  float v = 0;      // peak * s, rounded to 64 bits and then to a float
  std::int16_t sample = 0;
};

// True when scaling peak * s by (1 - relative) or (1 + relative) changes the
// written sample: the product lies that close to a rounding boundary.
bool near_rounding_boundary(float peak, const ExtendedParts& s, double relative);

class ReferenceTone {
 public:
  explicit ReferenceTone(const ToneParameters& parameters);
  ~ReferenceTone();
  ReferenceTone(const ReferenceTone&) = delete;
  ReferenceTone& operator=(const ReferenceTone&) = delete;

  float peak() const { return peak_; }
  float period() const { return period_; }

  // Only the argument of sample n (cheap: no sine).
  ExtendedParts argument(std::int32_t n) const;
  // Every step of sample n.
  SampleSteps steps(std::int32_t n) const;
  // All duration * sample_rate samples.
  std::vector<std::int16_t> samples() const;

 private:
  struct State;
  State* state_;
  float peak_ = 0;
  float period_ = 0;
};

}  // namespace mpfr_reference
