// SPDX-License-Identifier: MIT
#include "numeric/vector_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "numeric/quick_sine_paths.h"

// The instruction tracing and the SIGILL death test need Linux (ptrace,
// fork, /proc); reading CPUID needs only x86-64, the Windows build's too.
#if defined(__x86_64__) && defined(__linux__)
#define TONEGEN_TRACE_PATHS 1
#endif

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#if defined(TONEGEN_TRACE_PATHS)
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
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
std::vector<VectorPath> expected_paths(const VectorSupport& support) {
  std::vector<VectorPath> paths = {VectorPath::baseline};
  if (support.avx2) paths.push_back(VectorPath::avx2);
  if (support.avx512) paths.push_back(VectorPath::avx512);
  return paths;
}

// The paths come baseline first and fastest last, as CPUID and XGETBV say
// this machine runs them, and the generators take the last.
TEST(VectorPathDispatchTest, DispatchPicksTheWidestPathTheMachineSupports) {
  const std::vector<VectorPath> expected = expected_paths(read_vector_support());
  const std::span<const VectorPath> supported = supported_vector_paths();
  ASSERT_FALSE(supported.empty());
  EXPECT_EQ(supported.front(), VectorPath::baseline);
  EXPECT_EQ(std::vector<VectorPath>(supported.begin(), supported.end()), expected);
  EXPECT_EQ(fastest_vector_path(), supported.back());
  EXPECT_EQ(fastest_vector_path(), expected.back()) << "picked " << vector_path_name(fastest_vector_path());
  std::printf("[ vector paths ] %s", vector_path_name(supported.front()));
  for (std::size_t i = 1; i < supported.size(); ++i) std::printf(", %s", vector_path_name(supported[i]));
  std::printf("\n");
}

// TONEGEN_VECTOR_PATH names a path; forcing it is what every generator made
// afterwards takes.
TEST(VectorPathTest, EachSupportedPathCanBeChosenByName) {
  const auto paths = supported_vector_paths();
  const VectorPath fastest = fastest_vector_path();
  for (const VectorPath path : paths) {
    SCOPED_TRACE(vector_path_name(path));
    EXPECT_EQ(supported_vector_path_named(vector_path_name(path)), path);
    force_vector_path(path);
    EXPECT_EQ(fastest_vector_path(), path);
  }
  force_vector_path(fastest);
  EXPECT_EQ(fastest_vector_path(), paths.back());
  for (const char* name : {"", "SSE2", "avx", "avx5120", "neon", "scalar"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(supported_vector_path_named(name), std::nullopt);
  }
  // Every name there is, but only those this machine runs.
  for (const VectorPath path : {VectorPath::baseline, VectorPath::avx2, VectorPath::avx512}) {
    const bool supported = std::find(paths.begin(), paths.end(), path) != paths.end();
    EXPECT_EQ(supported_vector_path_named(vector_path_name(path)).has_value(), supported) << vector_path_name(path);
  }
}

#if defined(TONEGEN_TRACE_PATHS)
// Runs `path` on whole vectors of every width, then ends the process.
[[noreturn]] void run_sines_and_exit(VectorPath path) {
  constexpr int COUNT = 64;
  double x[COUNT];
  double out[COUNT];
  for (int i = 0; i < COUNT; ++i) x[i] = 0.1 * i;
  quick_sines(path, x, out, COUNT);
  std::exit(0);
}
#endif

// Each vector path runs its own instructions. Where the machine lacks a
// path's instruction set, the processor refuses that code's first vector
// instruction (SIGILL): a case that ran a narrower path's code instead
// would return. Where it has the set, the case's bits are checked against
// the scalar sine by quick_sine_test.
TEST(VectorPathDispatchDeathTest, UnsupportedPathsCodeCannotRun) {
#if defined(TONEGEN_TRACE_PATHS)
  const VectorSupport support = read_vector_support();
  const struct {
    VectorPath path;
    bool supported;
  } paths[] = {{VectorPath::avx2, support.avx2}, {VectorPath::avx512, support.avx512}};
  int tried = 0;
  for (const auto& p : paths) {
    if (p.supported) continue;
    SCOPED_TRACE(vector_path_name(p.path));
    ++tried;
    EXPECT_EXIT(run_sines_and_exit(p.path), testing::KilledBySignal(SIGILL), "");
  }
  if (tried == 0) GTEST_SKIP() << "this machine runs every path";
#elif defined(__x86_64__)
  GTEST_SKIP() << "an illegal instruction is a signal only on Linux";
#else
  GTEST_SKIP() << "one path only off x86-64";
#endif
}

#if defined(TONEGEN_TRACE_PATHS)
// ---- The instructions each supported path runs ----

// How many of the instructions a child ran inside the test executable's own
// code (not the C library's or a sanitizer's) had each encoding: VEX
// (AVX, AVX2, FMA) or EVEX (AVX-512).
struct Encodings {
  bool traced = false;  // the child ran to its end under single steps
  std::string why_not;  // otherwise, why not
  long instructions = 0;
  long vex = 0;
  long evex = 0;
};

// Bytes that may stand before an instruction's opcode or its VEX or EVEX
// prefix: lock, repeat, segment, operand and address size.
bool is_legacy_prefix(unsigned char byte) {
  switch (byte) {
    case 0xf0:
    case 0xf2:
    case 0xf3:
    case 0x2e:
    case 0x36:
    case 0x3e:
    case 0x26:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67: return true;
    default: return false;
  }
}

// In 64-bit mode 0xc4 and 0xc5 begin a VEX prefix and 0x62 an EVEX one (the
// old instructions with those opcodes do not exist there); after a REX
// byte (0x40 to 0x4f) neither can follow.
void classify(const unsigned char* code, Encodings& seen) {
  std::size_t i = 0;
  while (i < 14 && is_legacy_prefix(code[i])) ++i;
  if (code[i] == 0xc4 || code[i] == 0xc5) ++seen.vex;
  if (code[i] == 0x62) ++seen.evex;
}

struct Range {
  unsigned long begin, end;
};

// The executable mappings of `pid`'s own program file.
std::vector<Range> program_code(pid_t pid) {
  std::error_code error;
  const std::string program = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<Range> ranges;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string span, permissions, offset, device, inode, path;
    fields >> span >> permissions >> offset >> device >> inode >> path;
    if (path != program || permissions.find('x') == std::string::npos) continue;
    const std::size_t dash = span.find('-');
    ranges.push_back({std::stoul(span.substr(0, dash), nullptr, 16), std::stoul(span.substr(dash + 1), nullptr, 16)});
  }
  return ranges;
}

// Runs quick_sines(path, ...) on whole vectors in a child, one instruction
// at a time under ptrace, and counts the encodings of those in the test
// executable's code.
Encodings encodings_run_by(VectorPath path) {
  constexpr long MOST_STEPS = 10'000'000;
  Encodings seen;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(1);
    ::raise(SIGSTOP);
    constexpr int COUNT = 64;
    double x[COUNT];
    double out[COUNT];
    for (int i = 0; i < COUNT; ++i) x[i] = 0.1 * i;
    quick_sines(path, x, out, COUNT);
    ::_exit(0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    seen.why_not = "the child could not be traced";
    return seen;
  }
  const std::vector<Range> code = program_code(pid);
  for (long steps = 0; steps < MOST_STEPS; ++steps) {
    if (::ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) != 0 || ::waitpid(pid, &status, 0) != pid) {
      seen.why_not = std::string("single step failed: ") + std::strerror(errno);
      break;
    }
    if (WIFEXITED(status)) {
      seen.traced = WEXITSTATUS(status) == 0;
      if (!seen.traced) seen.why_not = "the child ended with status " + std::to_string(WEXITSTATUS(status));
      return seen;
    }
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTRAP) {
      seen.why_not = "the child stopped by signal " + std::to_string(WIFSTOPPED(status) ? WSTOPSIG(status) : -1);
      break;
    }
    user_regs_struct registers{};
    if (::ptrace(PTRACE_GETREGS, pid, nullptr, &registers) != 0) continue;
    const unsigned long at = registers.rip;
    bool own = false;
    for (const Range& r : code) own = own || (at >= r.begin && at < r.end);
    if (!own) continue;
    ++seen.instructions;
    // The longest instruction is 15 bytes.
    long words[2];
    for (int w = 0; w < 2; ++w) {
      errno = 0;
      words[w] = ::ptrace(PTRACE_PEEKTEXT, pid, reinterpret_cast<void*>(at + w * sizeof(long)), nullptr);
    }
    unsigned char bytes[sizeof words];
    std::memcpy(bytes, words, sizeof bytes);
    classify(bytes, seen);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  if (seen.why_not.empty()) seen.why_not = "too many steps";
  return seen;
}

// Each supported path runs the instructions of its own set: the baseline
// none of VEX or EVEX, the AVX2 path VEX ones and no EVEX, the AVX-512
// path EVEX ones. A case that ran a narrower path's code instead fails
// here, also where the machine has every set.
TEST(VectorPathDispatchTest, EachPathRunsItsOwnInstructionSet) {
  for (const VectorPath path : supported_vector_paths()) {
    SCOPED_TRACE(vector_path_name(path));
    const Encodings seen = encodings_run_by(path);
    if (!seen.traced) GTEST_SKIP() << "cannot trace a child here: " << seen.why_not;
    EXPECT_GT(seen.instructions, 0);
    switch (path) {
      case VectorPath::baseline:
        EXPECT_EQ(seen.vex, 0);
        EXPECT_EQ(seen.evex, 0);
        break;
      case VectorPath::avx2:
        EXPECT_GT(seen.vex, 0);
        EXPECT_EQ(seen.evex, 0);
        break;
      case VectorPath::avx512: EXPECT_GT(seen.evex, 0); break;
    }
  }
}
#endif

}  // namespace
