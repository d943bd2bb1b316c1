// SPDX-License-Identifier: MIT
// How the built program ends when it cannot make or fill its file: the
// message on standard output, the notice on standard error, status 3 through
// a normal exit, and what is left on disk.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "make_tone.h"
#include "run_support.h"
#include "scratch_directory.h"

namespace {

using e2e::RunResult;

// The number answers of every run here, one per line, and the tone they give:
// 1 s at 8000 samples per second, 16000 bytes.
constexpr std::string_view ANSWERS = "8000\n440\n1\n100\n0\n16\n";

ToneParameters answered_tone() { return make_tone(8000, 440, 1, 100, 0, 16); }

// The longest name the program takes, and one more character.
constexpr std::size_t LONGEST_NAME = 127;
constexpr std::string_view NAME_ENDING = ".raw";

// A plain file name of exactly `length` characters.
std::string name_of_length(std::size_t length) {
  return std::string(length - NAME_ENDING.size(), 'n') + std::string(NAME_ENDING);
}

class FailedRunTest : public testing::Test {
 protected:
  RunResult run(std::string_view input, const e2e::RunOptions& options = {}) {
    return e2e::run_tonegen(input, dir_.path(), options);
  }

  // Every failure ends the same way: the notice on standard error and
  // nothing else there, and exit() with status 3 rather than a signal.
  static void expect_abnormal_end(const RunResult& r) {
    EXPECT_TRUE(e2e::exited_with(r, e2e::EXIT_ABNORMAL));
    EXPECT_EQ(r.err, e2e::ABNORMAL_END_NOTICE);
  }

  ScratchDirectory dir_;
};

// A name the program cannot open, and the name as its message shows it.
struct RefusedNameCase {
  std::string name;
  std::string input;
  std::string shown_name;
};

void PrintTo(const RefusedNameCase& c, std::ostream* os) { *os << c.name; }

class RefusedNameTest : public FailedRunTest, public testing::WithParamInterface<RefusedNameCase> {};

TEST_P(RefusedNameTest, EndsBeforeAnyNumberIsAskedAndCreatesNothing) {
  const RunResult r = run(GetParam().input);
  // The whole output: no number prompt follows the message.
  EXPECT_EQ(r.out, e2e::cannot_open_output(GetParam().shown_name));
  expect_abnormal_end(r);
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{});
}

const RefusedNameCase REFUSED_NAME_CASES[] = {
    // The directory is not created on the way either.
    {"MissingDirectory", "missing/dir/x.raw\n" + std::string(ANSWERS), "missing/dir/x.raw"},
    // Refused whole rather than cut to a name nobody typed.
    {"NameTooLong", name_of_length(LONGEST_NAME + 1) + "\n" + std::string(ANSWERS), name_of_length(LONGEST_NAME + 1)},
    // The input ends before a name: the name is empty.
    {"EmptyInput", "", ""},
    {"OnlyWhiteSpace", " \n\t\n", ""},
    // No file name holds a NUL byte: it ends the name, which is refused with
    // the NUL shown as typed; what follows is never read as the name.
    {"NulEndsTheName", std::string("ab\0cd.raw\n", 11) + std::string(ANSWERS), std::string("ab\0", 3)},
    // Only the first bytes are held, the rest is shown as it is read.
    {"NameFarTooLong", name_of_length(3 * LONGEST_NAME) + "\n" + std::string(ANSWERS),
     name_of_length(3 * LONGEST_NAME)},
};

// Endless input without a blank: the first NUL byte ends the name at once.
TEST_F(FailedRunTest, EndlessNulInputEndsAtOnce) {
  const RunResult r = run("", {.address_space_limit = e2e::BOUNDED_MEMORY, .input_file = "/dev/zero"});
  EXPECT_EQ(r.out, e2e::cannot_open_output(std::string(1, '\0')));
  expect_abnormal_end(r);
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{});
}

// A name of 10^8 bytes is refused in the memory a short one takes: only its
// first bytes are held, and the rest goes from input to output as it comes.
TEST_F(FailedRunTest, HugeNameIsShownAsItComesInConstantMemory) {
  const e2e::RunOptions options{.address_space_limit = e2e::BOUNDED_MEMORY};
  const RunResult short_run = run(name_of_length(2 * LONGEST_NAME) + "\n", options);
  ASSERT_TRUE(e2e::exited_with(short_run, e2e::EXIT_ABNORMAL));

  constexpr std::size_t HUGE_NAME = 100'000'000;
  constexpr std::size_t CHUNK = 1 << 20;
  const std::string head = std::string(e2e::FILE_NAME_PROMPT) + "Can not open ";
  const std::string chunk(CHUNK, 'n');
  // The output is checked as it comes, never held whole.
  std::size_t seen = 0;
  std::size_t first_difference = std::string::npos;
  const auto check = [&](std::string_view part) {
    for (const char c : part) {
      const char expected = seen < head.size() ? head[seen] : 'n';
      if (c != expected && first_difference == std::string::npos) first_difference = seen;
      ++seen;
    }
  };
  e2e::InteractiveRun program(dir_.path(), options);
  for (std::size_t sent = 0; sent < HUGE_NAME; sent += CHUNK) {
    program.send(std::string_view(chunk).substr(0, HUGE_NAME - sent));
    check(program.take_output());
  }
  // Before the name has ended, nearly all of it has come back: only what
  // the pipes and the program's buffers hold (well under a chunk) is missing.
  const std::size_t shown_before_end = head.size() + HUGE_NAME - CHUNK;
  if (seen < shown_before_end) check(program.read_output(shown_before_end - seen));
  EXPECT_GE(seen, shown_before_end) << "the name is not shown as it is read";
  program.send("\n" + std::string(ANSWERS));
  RunResult r = program.finish();
  ASSERT_TRUE(r.out.ends_with(".\n")) << "the message does not end the output";
  check(std::string_view(r.out).substr(0, r.out.size() - 2));
  EXPECT_EQ(seen, head.size() + HUGE_NAME);
  EXPECT_EQ(first_difference, std::string::npos) << "output differs from the name at byte " << first_difference;
  expect_abnormal_end(r);
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{});
  // The same, up to noise in what the C library, the loader and the
  // sanitizers' bookkeeping map (measured up to about 1 MiB under
  // AddressSanitizer); a name held whole would add some 10^5 KiB.
  constexpr long NOISE_KIB = 4096;
  EXPECT_LE(r.peak_memory_kib, short_run.peak_memory_kib + NOISE_KIB)
      << "a name of " << HUGE_NAME << " bytes took " << r.peak_memory_kib << " KiB, one of " << 2 * LONGEST_NAME
      << " bytes " << short_run.peak_memory_kib << " KiB";
}

// The program has no handling of its own for an interrupt: the default
// action ends it (the shell reports 128 + 2), and the file, created as soon
// as the name was read, stays as far as it was written.
TEST_F(FailedRunTest, InterruptEndsTheRunAndLeavesTheFile) {
  e2e::InteractiveRun program(dir_.path());
  program.send("tone.raw\n");
  const std::string first_number_prompt = std::string(e2e::FILE_NAME_PROMPT) + std::string(e2e::NUMBER_PROMPT_TEXTS[0]);
  ASSERT_EQ(program.read_output(first_number_prompt.size()), first_number_prompt);
  program.send_signal(SIGINT);
  const RunResult r = program.finish();
  EXPECT_TRUE(WIFSIGNALED(r.wait_status) && WTERMSIG(r.wait_status) == SIGINT) << "wait status " << r.wait_status;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e2e::read_file(dir_.path() / "tone.raw"), std::string());
}

// Standard error joined to standard output, as `2>&1` or a terminal join
// them: the message comes first, then the notice on a line of its own.
TEST_F(FailedRunTest, NoticeFollowsTheMessageOnASharedStream) {
  struct SharedCase {
    const char* name;
    std::string input;
    std::string message;
  };
  const SharedCase cases[] = {
      {"CannotOpen", "missing/x.raw\n", e2e::cannot_open_output("missing/x.raw")},
      {"WriteFailed", "/dev/full\n" + std::string(ANSWERS),
       e2e::output_before_writing() + std::string(e2e::WRITE_FAILED_NOTICE)},
  };
  for (const SharedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.input, {.error_joins_output = true});
    EXPECT_TRUE(e2e::exited_with(r, e2e::EXIT_ABNORMAL));
    EXPECT_EQ(r.out, c.message + std::string(e2e::ABNORMAL_END_NOTICE));
    EXPECT_EQ(r.err, "");
  }
}

// On a terminal the user's typing is echoed and line ends come out as
// "\r\n"; the notice still follows the message.
TEST_F(FailedRunTest, NoticeFollowsTheMessageOnATerminal) {
  e2e::InteractiveRun program(dir_.path(), {.terminal = true});
  ASSERT_EQ(program.read_output(e2e::FILE_NAME_PROMPT.size()), e2e::FILE_NAME_PROMPT);
  program.send("missing/x.raw\n");
  const RunResult r = program.finish();
  EXPECT_TRUE(e2e::exited_with(r, e2e::EXIT_ABNORMAL));
  EXPECT_EQ(r.out, "missing/x.raw\r\nCan not open missing/x.raw.\r\n\r\nabnormal program termination\r\n");
}

// Standard output redirected into the very file that is named: the
// program's messages would land among the samples, so the file is refused
// and left as it was, whichever name reaches it.
struct SameFileCase {
  std::string name;
  std::string typed_name;
  bool append;  // `>>` rather than `>`
};

void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.name; }

class SameFileAsOutputTest : public FailedRunTest, public testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileAsOutputTest, IsRefusedAndKeepsItsContent) {
  const std::filesystem::path log = dir_.path() / "log.raw";
  const std::string earlier = "earlier output\n";
  std::ofstream(log, std::ios::binary) << earlier;
  std::filesystem::create_hard_link(log, dir_.path() / "link.raw");
  const RunResult r = run(GetParam().typed_name + "\n" + std::string(ANSWERS),
                          {.output_file = log, .append_output = GetParam().append});
  EXPECT_TRUE(e2e::exited_with(r, e2e::EXIT_ABNORMAL));
  EXPECT_EQ(r.err, e2e::ABNORMAL_END_NOTICE);
  const std::string kept = GetParam().append ? earlier : std::string();
  // Compared as bytes: after a fault the file holds a whole tone.
  EXPECT_TRUE(e2e::same_bytes(e2e::read_file(log).value_or(""), kept + e2e::cannot_open_output(GetParam().typed_name)));
}

const SameFileCase SAME_FILE_CASES[] = {
    {"AppendedTo", "log.raw", true},
    {"TruncatedByTheShell", "log.raw", false},
    {"ThroughDevStdout", "/dev/stdout", true},
    {"ThroughAHardLink", "link.raw", true},
};

INSTANTIATE_TEST_SUITE_P(StandardOutput, SameFileAsOutputTest, testing::ValuesIn(SAME_FILE_CASES),
                         [](const testing::TestParamInfo<SameFileCase>& test_info) { return test_info.param.name; });

// The same for standard error's own file (`tonegen > /dev/null 2> y.raw`):
// the abnormal-end notice would land among the samples. It is refused with
// the dialog's message for a name it cannot open, and keeps its content;
// the notice, written to standard error, is all that is added.
class SameFileAsErrorTest : public FailedRunTest, public testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileAsErrorTest, IsRefusedAndKeepsItsContent) {
  const std::filesystem::path log = dir_.path() / "log.raw";
  const std::string earlier = "earlier messages\n";
  std::ofstream(log, std::ios::binary) << earlier;
  std::filesystem::create_hard_link(log, dir_.path() / "link.raw");
  const RunResult r =
      run(GetParam().typed_name + "\n" + std::string(ANSWERS), {.error_file = log, .append_error = GetParam().append});
  EXPECT_TRUE(e2e::exited_with(r, e2e::EXIT_ABNORMAL));
  EXPECT_EQ(r.out, e2e::cannot_open_output(GetParam().typed_name));
  const std::string kept = GetParam().append ? earlier : std::string();
  EXPECT_TRUE(e2e::same_bytes(e2e::read_file(log).value_or(""), kept + std::string(e2e::ABNORMAL_END_NOTICE)));
}

const SameFileCase SAME_AS_ERROR_CASES[] = {
    {"AppendedTo", "log.raw", true},
    {"TruncatedByTheShell", "log.raw", false},
    {"ThroughDevStderr", "/dev/stderr", true},
    {"ThroughAHardLink", "link.raw", true},
};

INSTANTIATE_TEST_SUITE_P(StandardError, SameFileAsErrorTest, testing::ValuesIn(SAME_AS_ERROR_CASES),
                         [](const testing::TestParamInfo<SameFileCase>& test_info) { return test_info.param.name; });

// With standard output on /dev/null too, as `tonegen > /dev/null 2> y.raw`
// leaves them: the notice is all that y.raw receives.
TEST_F(FailedRunTest, StandardErrorsFileWithOutputOnNullDevice) {
  const std::filesystem::path file = dir_.path() / "y.raw";
  const RunResult r = run("y.raw\n" + std::string(ANSWERS), {.output_file = "/dev/null", .error_file = file});
  EXPECT_TRUE(e2e::exited_with(r, e2e::EXIT_ABNORMAL));
  EXPECT_TRUE(e2e::same_bytes(e2e::read_file(file).value_or(""), e2e::ABNORMAL_END_NOTICE));
}

INSTANTIATE_TEST_SUITE_P(CannotOpen, RefusedNameTest, testing::ValuesIn(REFUSED_NAME_CASES),
                         [](const testing::TestParamInfo<RefusedNameCase>& test_info) { return test_info.param.name; });

TEST_F(FailedRunTest, LongestNameIsAccepted) {
  const std::string name = name_of_length(LONGEST_NAME);
  const RunResult r = run(name + "\n" + std::string(ANSWERS));
  EXPECT_TRUE(e2e::exited_with(r, 0));
  EXPECT_EQ(r.out, e2e::complete_run_output());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{name});
  const std::optional<std::string> file = e2e::read_file(dir_.path() / name);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(e2e::same_bytes(*file, e2e::reference_bytes(answered_tone())));
}

// /dev/full opens like any file and refuses every byte written to it.
TEST_F(FailedRunTest, FullDeviceReportsTheFailedWrite) {
  const RunResult r = run("/dev/full\n" + std::string(ANSWERS));
  EXPECT_EQ(r.out, e2e::output_before_writing() + std::string(e2e::WRITE_FAILED_NOTICE));
  expect_abnormal_end(r);
}

// The file-size limit cuts a write short at a chosen byte, as a disk that
// fills up would. The tone is written in blocks of 16384 samples.
constexpr rlim_t BLOCK_BYTES = 16384 * sizeof(std::int16_t);

struct SizeLimitCase {
  std::string name;
  rlim_t limit;  // bytes
  // SIGXFSZ at its default, as a shell leaves it: it would end the program
  // when a write starts at the limit (any multiple of the block size, and
  // 0), so the program must keep it from doing so. Otherwise ignored
  // already, so that the write comes back short or fails with EFBIG.
  bool default_signal;
  std::uint16_t duration;  // seconds at 11025 samples per second
};

void PrintTo(const SizeLimitCase& c, std::ostream* os) { *os << c.name << " (" << c.limit << " bytes)"; }

class FileSizeLimitTest : public FailedRunTest, public testing::WithParamInterface<SizeLimitCase> {};

// Within the limit the run is complete, past it the write failure ends it
// with its message. Either way the file keeps every byte the system
// accepted and nothing past the limit, nothing is retried past the refusal,
// and the file is not removed.
TEST_P(FileSizeLimitTest, FileKeepsEveryAcceptedByte) {
  const SizeLimitCase& c = GetParam();
  ToneParameters tone = answered_tone();
  tone.sample_rate = 11025;
  tone.duration = c.duration;
  const std::string expected = e2e::reference_bytes(tone);
  const RunResult r = run("tone.raw\n11025\n440\n" + std::to_string(c.duration) + "\n100\n0\n16\n",
                          {.file_size_limit = c.limit, .default_file_size_signal = c.default_signal});
  if (c.limit >= expected.size()) {
    EXPECT_TRUE(e2e::exited_with(r, 0));
    EXPECT_EQ(r.out, e2e::complete_run_output());
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.out, e2e::output_before_writing() + std::string(e2e::WRITE_FAILED_NOTICE));
    expect_abnormal_end(r);
  }
  const std::optional<std::string> file = e2e::read_file(dir_.path() / "tone.raw");
  ASSERT_TRUE(file.has_value()) << "the file was removed";
  EXPECT_TRUE(e2e::same_bytes(*file, std::string_view(expected).substr(0, c.limit)));
}

// 2 s: 44100 bytes, one full block and part of a second one. 3 s: 66150
// bytes, two full blocks and 614 bytes of a third.
const SizeLimitCase SIZE_LIMIT_CASES[] = {
    // SIGXFSZ ignored.
    // The first block whole, then 7232 bytes of the second.
    {"InsideSecondBlock", 40000, false, 2},
    // The second write is refused entirely (EFBIG) rather than cut.
    {"AtBlockEnd", BLOCK_BYTES, false, 2},
    // Half of the first sample stays.
    {"InsideFirstSample", 1, false, 2},
    // A limit the tone just reaches is no failure.
    {"ExactlyTheToneSize", 44100, false, 2},
    // SIGXFSZ at its default, the limit at block edges.
    {"DefaultSignalZero", 0, true, 3},
    {"DefaultSignalOneBlock", BLOCK_BYTES, true, 3},
    {"DefaultSignalTwoBlocks", 2 * BLOCK_BYTES, true, 3},
    // The second write takes 7232 bytes; the request for the rest starts at
    // the limit.
    {"DefaultSignalInsideSecondBlock", 40000, true, 3},
    {"DefaultSignalExactlyTheToneSize", 66150, true, 3},
};

INSTANTIATE_TEST_SUITE_P(ShortWrite, FileSizeLimitTest, testing::ValuesIn(SIZE_LIMIT_CASES),
                         [](const testing::TestParamInfo<SizeLimitCase>& test_info) { return test_info.param.name; });

}  // namespace
