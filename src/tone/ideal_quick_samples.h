// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "numeric/vector_path.h"

// The fast test of the ideal tone, a run of samples at a time: the quick
// A sin(pi x) of each sample's fixed-point phase (numeric/sinpi_quick.h) and
// the roundings of both ends of an interval around it which holds the exact
// y. Where both ends round alike, that is the correctly rounded sample
// (ideal_generator.cc derives the interval).

// The most samples one call may cover: the lanes' phases step by a
// truncated increment, and the error it adds up to grows with the run
// (ideal_generator.cc counts it for this many).
inline constexpr std::int32_t IDEAL_QUICK_RUN = 1024;

// The numbers of polynomial terms the fast test is compiled for
// (numeric/sinpi_quick.h): the integer formats take 7 to 10, binary32 9.
inline constexpr int IDEAL_QUICK_MAX_TERMS = 10;

// What the fast test needs of a tone; fixed for the whole tone.
struct IdealQuickTone {
  std::uint64_t phase_step = 0;       // the fixed-point phase step of one sample (TurnPhase::fixed_point_step)
  int terms = IDEAL_QUICK_MAX_TERMS;  // the polynomial's terms
  // fl(A C[k]) for k < terms (sinpi_coefficients): the amplitude is folded in.
  double coefficients[IDEAL_QUICK_MAX_TERMS] = {};
  // The interval around the value v = A sin(pi x~) ~ r h: v -+ (relative_slack
  // |v| + slack). For the integer formats relative_slack is 0.
  double slack = 0;
  double relative_slack = 0;
  // Where `clamped`, the interval's ends are held within -+bound, a bound
  // the generator knows every sample the interval stands for to round like
  // (integer formats only).
  bool clamped = false;
  double bound = 0;
  bool binary32 = false;  // round to binary32 (the f32 bits); else to the nearest integer
};

// For the samples whose fixed-point phases are first_phase + i phase_step,
// i = 0 .. count - 1 (count at most IDEAL_QUICK_RUN): values[i] receives the
// rounded sample of the interval's low end (an integer, or binary32 bits),
// doubts[i] zero where its high end rounds alike, so that values[i] is the
// sample, and not zero where it does not. Returns whether any doubt is not
// zero. `path` must be one of supported_vector_paths().
bool ideal_quick_samples(VectorPath path, const IdealQuickTone& tone, std::uint64_t first_phase, std::int32_t count,
                         std::int32_t* values, std::uint64_t* doubts);
