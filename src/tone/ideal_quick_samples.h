// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "numeric/uint128.h"
#include "numeric/vector_path.h"

// The fast test of the ideal tone, a run of samples at a time: a quick
// A sin(pi x) of each sample and the roundings of both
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
// for its 64 samples, each from its 128-bit phase (numeric/sinpi_quick.h:
// sincospi_lanes), and each sample costs a product and a multiply-add
// instead of a polynomial.
//
// Each of the four values is within a small share of itself, and so is the
// sum but where its two products cancel, near a zero of the tone: the
// interval's half width is a share of |A sin(pi a_g)| + |A cos(pi a_g)|
// |sin(pi b_j)|, the size of the products, rather than of A. The integer formats round to a
// fixed grid and take that share of A for every sample, the largest the
// products can be; a binary32 sample needs its interval to shrink with it
// near a zero, and takes the share of its group's largest products. Where
// those are large and cancel, at a sample near a zero in a group that is
// not, binary32 samples are left in doubt that the polynomial of each one's
// own phase, whose error near the zeros is relative, decides: a second
// test, run only on the samples the first left in doubt, gathered into full
// vectors.

// Samples a call covers at most, in groups of IDEAL_QUICK_GROUP, the bits of
// one doubt word.
inline constexpr std::int32_t IDEAL_QUICK_RUN = 1024;
inline constexpr std::int32_t IDEAL_QUICK_GROUP = 64;
inline constexpr std::int32_t IDEAL_QUICK_GROUPS = IDEAL_QUICK_RUN / IDEAL_QUICK_GROUP;
static_assert(IDEAL_QUICK_RUN % IDEAL_QUICK_GROUP == 0);

// The polynomial's terms for the groups' sines and cosines
// (numeric/sinpi_quick.h): the most it has, so that the sum's error is
// small enough for every format.
inline constexpr int IDEAL_QUICK_TERMS = 10;

// What the fast test needs of a tone; fixed for the whole tone.
struct IdealQuickTone {
  // The 128-bit fixed-point phase of IDEAL_QUICK_GROUP samples
  // (TurnPhase::wide_fixed_point_step times 64).
  UInt128 group_step{};
  // fl(A~ C[k]) (sinpi_coefficients): the amplitude is folded in.
  double coefficients[IDEAL_QUICK_TERMS] = {};
  // sin(pi b_j) and cos(pi b_j), j < IDEAL_QUICK_GROUP, as the groups'
  // are made, with the amplitude 1 and without fused multiply-adds.
  double step_sines[IDEAL_QUICK_GROUP] = {};
  double step_cosines[IDEAL_QUICK_GROUP] = {};
  // Integer formats: the interval around the quick value v is v -+ slack.
  double slack = 0;
  // binary32: v -+ (relative_slack |A sin(pi a_g)| + cosine_slack
  // |A cos(pi a_g)| + direct_slack), cosine_slack counting the table's
  // largest |sin(pi b_j)|.
  double relative_slack = 0;
  double cosine_slack = 0;
  double direct_slack = 0;
  // binary32 only: the second test, the polynomial of each doubtful
  // sample's own phase theta_g + step_phases[j] (the high words of the
  // group's and the table's 128-bit phases, rounded) moved on by their
  // corrections (as numeric/sinpi_quick.h's split), times the amplitude A~;
  // and its interval around its value w: w -+ (second_relative_slack |w| +
  // second_direct_slack).
  std::uint64_t step_phases[IDEAL_QUICK_GROUP] = {};
  double step_corrections[IDEAL_QUICK_GROUP] = {};
  double amplitude = 0;
  double second_relative_slack = 0;
  double second_direct_slack = 0;
  // Where `clamped`, the interval's ends are held within -+bound, a bound
  // the generator knows every sample the interval stands for to round like
  // (integer formats only).
  bool clamped = false;
  double bound = 0;
  bool binary32 = false;  // round to binary32 (the f32 bits); else to the nearest integer
};

// For the samples i = 0 .. count - 1 of a run (count at most
// IDEAL_QUICK_RUN) whose first sample has the 128-bit fixed-point phase
// first_phase (TurnPhase::wide_fixed_point_phase): values[i] receives the
// rounded sample of the interval's low end (an integer, or binary32 bits),
// and bit i % 64 of doubts[i / 64] is clear where its high end rounds
// alike, so that values[i] is the sample, and set where it does not (the
// bits past count are clear). Returns whether any bit is set. `path` must be
// one of supported_vector_paths().
bool ideal_quick_samples(VectorPath path, const IdealQuickTone& tone, UInt128 first_phase, std::int32_t count,
                         std::int32_t* values, std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]);
