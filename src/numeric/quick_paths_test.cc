#include "numeric/quick_paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <span>
#include <vector>

#include "numeric/quick_sine_paths.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// What the processor has and the system saves the registers of, read here
// from CPUID and XGETBV themselves, apart from the compiler's run-time that
// the code under test asks.
struct VectorSupport {
  bool avx2 = false;    // AVX2 and FMA, with the ymm registers saved
  bool avx512 = false;  // AVX-512 F, DQ, BW and VL, with the zmm and mask registers saved
};

#if defined(__x86_64__)
// CPUID leaf 1, ECX.
constexpr unsigned FMA_BIT = 1u << 12;
constexpr unsigned OSXSAVE_BIT = 1u << 27;  // XGETBV may be used
constexpr unsigned AVX_BIT = 1u << 28;
// CPUID leaf 7, subleaf 0, EBX.
constexpr unsigned AVX2_BIT = 1u << 5;
constexpr unsigned AVX512F_BIT = 1u << 16;
constexpr unsigned AVX512DQ_BIT = 1u << 17;
constexpr unsigned AVX512BW_BIT = 1u << 30;
constexpr unsigned AVX512VL_BIT = 1u << 31;
// XCR0: bit 1 the xmm registers, bit 2 the upper halves of the ymm ones,
// bits 5 to 7 the mask registers and the zmm ones' upper parts.
constexpr std::uint64_t YMM_STATE = 0x6;
constexpr std::uint64_t ZMM_STATE = 0xe6;

VectorSupport read_vector_support() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return {};
  const bool fma = (c & FMA_BIT) != 0;
  if ((c & OSXSAVE_BIT) == 0 || (c & AVX_BIT) == 0) return {};
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  const std::uint64_t xcr0 = (std::uint64_t{high} << 32) | low;
  if (__get_cpuid_max(0, nullptr) < 7) return {};
  __cpuid_count(7, 0, a, b, c, d);
  constexpr unsigned AVX512 = AVX512F_BIT | AVX512DQ_BIT | AVX512BW_BIT | AVX512VL_BIT;
  VectorSupport support;
  support.avx2 = (xcr0 & YMM_STATE) == YMM_STATE && (b & AVX2_BIT) != 0 && fma;
  support.avx512 = (xcr0 & ZMM_STATE) == ZMM_STATE && (b & AVX512) == AVX512;
  return support;
}
#else
VectorSupport read_vector_support() { return {}; }
#endif

// Every path this machine can run, baseline first, widest last.
std::vector<QuickPath> expected_paths(const VectorSupport& support) {
  std::vector<QuickPath> paths = {QuickPath::baseline};
  if (support.avx2) paths.push_back(QuickPath::avx2);
  if (support.avx512) paths.push_back(QuickPath::avx512);
  return paths;
}

TEST(QuickPathDispatchTest, DispatchPicksTheWidestPathTheMachineSupports) {
  const std::vector<QuickPath> expected = expected_paths(read_vector_support());
  const std::span<const QuickPath> supported = supported_quick_paths();
  EXPECT_EQ(std::vector<QuickPath>(supported.begin(), supported.end()), expected);
  EXPECT_EQ(fastest_quick_path(), expected.back()) << "picked " << quick_path_name(fastest_quick_path());
}

// Runs `path` on whole vectors of every width, then ends the process.
[[noreturn]] void run_sines_and_exit(QuickPath path) {
  constexpr int COUNT = 64;
  double x[COUNT];
  double out[COUNT];
  for (int i = 0; i < COUNT; ++i) x[i] = 0.1 * i;
  quick_sines(path, x, out, COUNT);
  std::exit(0);
}

// Each vector path runs its own instructions. Where the machine lacks a
// path's instruction set, the processor refuses that code's first vector
// instruction (SIGILL): a case that ran a narrower path's code instead
// would return. Where it has the set, the case's bits are checked against
// the scalar sine by quick_sine_test.
TEST(QuickPathDispatchDeathTest, UnsupportedPathsCodeCannotRun) {
#if defined(__x86_64__)
  const VectorSupport support = read_vector_support();
  const struct {
    QuickPath path;
    bool supported;
  } paths[] = {{QuickPath::avx2, support.avx2}, {QuickPath::avx512, support.avx512}};
  int tried = 0;
  for (const auto& p : paths) {
    if (p.supported) continue;
    SCOPED_TRACE(quick_path_name(p.path));
    ++tried;
    EXPECT_EXIT(run_sines_and_exit(p.path), testing::KilledBySignal(SIGILL), "");
  }
  if (tried == 0) GTEST_SKIP() << "this machine runs every path";
#else
  GTEST_SKIP() << "one path only off x86-64";
#endif
}

}  // namespace
