// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "numeric/vector_path.h"

// out[i] = quick_sine(x[i]) for i < count, computed by the vector code of
// `path`, which must be one of supported_vector_paths(); this entry lets the
// tests and the benchmark run each path's instructions on arguments of their
// choosing. Every path keeps the bound QUICK_SINE_ERROR. The baseline gives
// the scalar quick_sine's bits (a test holds it). AVX2 and AVX-512, built by
// GCC, fuse the multiply-adds by design, so their bits differ from the
// scalar's on part of the arguments: on AVX2, 9.5 % of the quick arguments
// of the extreme tones in quick_sine_test.cc, 7.1 % of its random arguments
// and 59 % of those next to multiples of pi/2 (measured 2026-12-21 with that
// test, which prints the shares). AVX-512 fuses the same operations, each
// rounded once as IEEE 754 defines, so its bits are AVX2's (a test holds
// that where a machine has both).
void quick_sines(VectorPath path, const double* x, double* out, std::int32_t count);
