#pragma once

#include <cstdint>

#include "numeric/quick_paths.h"

// out[i] = quick_sine(x[i]) for i < count, computed by the vector code of
// `path`, which must be one of supported_quick_paths(). Every path gives the
// bits of the scalar quick_sine; this entry lets the tests and the benchmark
// run each path's instructions on arguments of their choosing.
void quick_sines(QuickPath path, const double* x, double* out, std::int32_t count);
