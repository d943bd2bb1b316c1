// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "numeric/uint128.h"
#include "numeric/vector_path.h"

// The fast test of the ideal tone, a run of samples at a time: a quick
// A sin(pi x) of each sample's fixed-point phase and the roundings of both
// ends of an interval around it which holds the exact y. Where both ends
// round alike, that is the correctly rounded sample (ideal_generator.cc
// derives the interval).
//
// The quick value comes from the angle sum. A run is cut into groups of
// IDEAL_QUICK_GROUP samples; sample j of group g has the phase a_g + b_j,
// a_g the group's first phase and b_j = j steps, so
//
//   A sin(pi (a_g + b_j)) = A sin(pi a_g) cos(pi b_j) + A cos(pi a_g) sin(pi b_j).
//
// The tone's b_j are the same in every group: their sines and cosines are
// made once for the tone (a table of 2 x 64 doubles), the group's two once
// for its 64 samples (numeric/sinpi_quick.h), and each sample costs a
// product and a multiply-add instead of a polynomial.
//
// The sum's error is a fixed share of A, which is all the integer formats
// ask. A binary32 sample needs it relative to itself, and near a zero of the
// tone, where the two products of the sum cancel, it is not: there the sum
// leaves samples in doubt that the polynomial of each one's own phase, whose
// error near the zeros is relative, decides. That second test runs only on
// the samples the first left in doubt.

// The most samples one call may cover: the lanes' phases step by a
// truncated increment, and the error it adds up to grows with the run
// (ideal_generator.cc counts it for this many).
inline constexpr std::int32_t IDEAL_QUICK_RUN = 1024;
// Samples a group, the bits of one doubt word.
inline constexpr std::int32_t IDEAL_QUICK_GROUP = 64;
inline constexpr std::int32_t IDEAL_QUICK_GROUPS = IDEAL_QUICK_RUN / IDEAL_QUICK_GROUP;
static_assert(IDEAL_QUICK_RUN % IDEAL_QUICK_GROUP == 0);

// The polynomial's terms for the groups' and the table's sines and cosines
// (numeric/sinpi_quick.h): the most it has, so that the sum's error is
// small enough for every format.
inline constexpr int IDEAL_QUICK_TERMS = 10;

// What the fast test needs of a tone; fixed for the whole tone.
struct IdealQuickTone {
  std::uint64_t phase_step = 0;  // the fixed-point phase step of one sample (TurnPhase::fixed_point_step)
  // fl(A~ C[k]) (sinpi_coefficients): the amplitude is folded in.
  double coefficients[IDEAL_QUICK_TERMS] = {};
  // sin(pi b_j) and cos(pi b_j) for b_j = j phase_step 2^-63, j <
  // IDEAL_QUICK_GROUP, each fl(r h) of the polynomial for A = 1.
  double step_sines[IDEAL_QUICK_GROUP] = {};
  double step_cosines[IDEAL_QUICK_GROUP] = {};
  // The interval around the quick value v: v -+ slack.
  double slack = 0;
  // binary32 only: the second test's 128-bit phase step
  // (TurnPhase::wide_fixed_point_step), and its interval around its value
  // w: w -+ (relative_slack |w| + direct_slack).
  std::uint64_t wide_step_high = 0;
  std::uint64_t wide_step_low = 0;
  double relative_slack = 0;
  double direct_slack = 0;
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
// and bit i % 64 of doubts[i / 64] is clear where its high end rounds
// alike, so that values[i] is the sample, and set where it does not (the
// bits past count are clear). Returns whether any bit is set. `path` must be
// one of supported_vector_paths().
bool ideal_quick_samples(VectorPath path, const IdealQuickTone& tone, std::uint64_t first_phase, std::int32_t count,
                         std::int32_t* values, std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]);

// The second test of binary32 samples: for the run of ideal_quick_samples
// whose first sample has the 128-bit phase first_phase
// (TurnPhase::wide_fixed_point_phase), each sample whose bit is set in
// `doubts` is tried again from the polynomial of its own phase; where that
// decides it, values[i] takes the sample and the bit is cleared. Returns
// whether any bit is still set. `tone` must be binary32.
bool ideal_binary32_second_test(VectorPath path, const IdealQuickTone& tone, UInt128 first_phase,
                                std::int32_t* values, std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]);
