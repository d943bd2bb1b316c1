// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "numeric/vector_path.h"

// The first part of the generator's rounding test, for a run of samples at
// a time: the quick sine of the quick argument, the product with the peak,
// and the written samples of both ends of an interval around that product
// that holds the exact one (sine_generator.cc derives it).

// What the quick test needs of a tone; fixed for the whole tone.
struct QuickTone {
  double step;   // 2 pi / period, as a double
  double phase;  // the phase angle, as a double
  double peak;   // the largest sample magnitude
  double slack;  // half the width of the interval around peak * quick sine
};

// For the samples first .. first + count - 1: low[i] and high[i] receive the
// written samples of the interval's two ends; where they are equal, that is
// the sample. Returns whether they differ anywhere, so that a run without
// doubt needs no scan. `path` must be one of supported_vector_paths().
bool quick_samples(VectorPath path, const QuickTone& tone, std::int32_t first, std::int32_t count, std::int16_t* low,
                   std::int16_t* high);
