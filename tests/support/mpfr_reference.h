// SPDX-License-Identifier: MIT
#pragma once

// An independent computation of the tone with MPFR at 64-bit precision:
// the same sequence of steps as the program, each rounded by MPFR to a 64-bit
// significand (to nearest, ties to even), with MPFR's correctly rounded sine.
// Tests compare the program's results against it bit for bit.
//
// A whole tone takes MPFR seconds (the largest, 1.3 million samples, about
// ten), and each test runs in a process of its own. So the samples and
// arguments of a whole tone are kept in a file of the build tree
// (TONEGEN_REFERENCE_TONES, one file a tone): the first process that needs a
// tone computes it and writes the file, every later one reads it. The ctest
// fixture tonegen_mpfr_tones writes the corpus tones, the largest among
// them, before the tests that read them start (tests/CMakeLists.txt). A file
// is only taken when it was written by this very build of this code, so a
// change to the computation never reads an old result.

#include <cstdint>
#include <filesystem>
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
  // All duration * sample_rate samples, and their arguments: from the file
  // of this tone if there is one, else computed and written to it.
  const std::vector<std::int16_t>& samples() const;
  const std::vector<ExtendedParts>& arguments() const;
  // The file that keeps them.
  std::filesystem::path file() const;

 private:
  // Fills samples_ and arguments_ (from the file, or computing and writing it).
  void load_whole_tone() const;

  struct State;
  State* state_;
  ToneParameters parameters_;
  mutable bool loaded_ = false;
  mutable std::vector<std::int16_t> samples_;
  mutable std::vector<ExtendedParts> arguments_;
  float peak_ = 0;
  float period_ = 0;
};

}  // namespace mpfr_reference
