// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The choice of the vector instruction set the quick loops run on (the
// quick sine of quick_sine_paths.h and the quick samples of the tone): which
// sets this machine has, and which one to take. They differ in how many
// lanes one instruction works on, and in the multiply-adds: the baseline
// rounds product and sum apart, giving each lane the scalar quick sine's
// bits; AVX2 and AVX-512 fuse them. The error bounds hold for both, and the
// written samples are the same on every path.
enum class VectorPath : std::uint8_t {
  baseline,  // what every machine of the architecture has: SSE2 on x86-64, NEON on aarch64, scalar on s390x
  avx2,      // x86-64 only: AVX2 and FMA
  avx512,    // x86-64 only: AVX-512 F, VL, BW and DQ
};

// "sse2", "avx2", "avx512", or "portable" for the baseline off x86-64.
const char* vector_path_name(VectorPath path);

// The paths this machine can run, baseline first, fastest last. Tests run
// every one of them; the generator takes the last.
std::span<const VectorPath> supported_vector_paths();

// The path the generators take by default: the last of
// supported_vector_paths(), looked up once per process, unless
// force_vector_path chose another.
VectorPath fastest_vector_path();

// The supported path whose vector_path_name is `name`; nothing when this
// machine has no path of that name.
std::optional<VectorPath> supported_vector_path_named(std::string_view name);

// Makes fastest_vector_path() return `path`, one of supported_vector_paths(),
// from now on, so that every generator made afterwards runs that path's
// vector code: the whole program on one path, for its tests and benchmarks
// (TONEGEN_VECTOR_PATH). The written samples are the same on every path.
// Not synchronised: call it before any generator is made.
void force_vector_path(VectorPath path);
