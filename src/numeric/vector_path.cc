// SPDX-License-Identifier: MIT
#include "numeric/vector_path.h"

#include <cstddef>

namespace {

struct Support {
  VectorPath paths[3] = {VectorPath::baseline};
  std::size_t count = 1;
};

Support find_support() {
  Support s;
#if defined(__x86_64__) && defined(__GNUC__)
  // The features come from CPUID and count only where the system also saves
  // the wider registers (XCR0), so a kernel without AVX-512 support gets the
  // AVX2 path. The run-time fills them in before main; the explicit call
  // covers a first use from a static constructor, and costs nothing again.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) s.paths[s.count++] = VectorPath::avx2;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512dq")) {
    s.paths[s.count++] = VectorPath::avx512;
  }
#endif
  return s;
}

const Support& support() {
  static const Support s = find_support();
  return s;
}

// Set by force_vector_path; nothing means the fastest supported path.
std::optional<VectorPath> forced_path;

}  // namespace

const char* vector_path_name(VectorPath path) {
  switch (path) {
    case VectorPath::avx2: return "avx2";
    case VectorPath::avx512: return "avx512";
    case VectorPath::baseline: break;
  }
#if defined(__x86_64__)
  return "sse2";
#else
  return "portable";
#endif
}

std::span<const VectorPath> supported_vector_paths() { return {support().paths, support().count}; }

VectorPath fastest_vector_path() { return forced_path.value_or(supported_vector_paths().back()); }

std::optional<VectorPath> supported_vector_path_named(std::string_view name) {
  for (const VectorPath path : supported_vector_paths()) {
    if (name == vector_path_name(path)) return path;
  }
  return std::nullopt;
}

void force_vector_path(VectorPath path) { forced_path = path; }
