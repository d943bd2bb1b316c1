// SPDX-License-Identifier: MIT
// The whole program (run_program, all that main does) run inside a child of
// the test process, with faults the system rarely gives on request made by
// the seams of fault_seams.h: every allocation the run makes failing in
// turn, a write that fails or takes nothing, a close that reports lost data.
// Standard input is a pipe holding the input, standard output and standard
// error are files, and the tone's file is made in a scratch directory.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "driver/program.h"
#include "fault_seams.h"
#include "run_support.h"
#include "scratch_directory.h"

namespace {

using Arguments = std::vector<std::string>;

// The most allocations a run is expected to make; a run that makes more is
// no run of this program's size.
constexpr long MOST_ALLOCATIONS = 100000;
constexpr std::string_view NO_MEMORY_DIALOG = "insufficient memory.\n";
constexpr std::string_view NO_MEMORY_COMMAND_LINE = "tonegen: insufficient memory\n";
// 1 s at 8000 samples per second.
constexpr std::size_t TONE_BYTES = 16000;
constexpr std::size_t WAV_HEADER_BYTES = 44;

struct InProcessRun {
  int wait_status = 0;
  std::string out, err;
  std::optional<std::string> file;  // the tone's file, when the run left one
  seams::Record record;
};

testing::AssertionResult exited_with(const InProcessRun& run, int code) {
  if (WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == code) return testing::AssertionSuccess();
  testing::AssertionResult failure = testing::AssertionFailure();
  if (WIFSIGNALED(run.wait_status)) {
    failure << "ended by signal " << WTERMSIG(run.wait_status) << " (" << ::strsignal(WTERMSIG(run.wait_status)) << ")";
  } else {
    failure << "exited with status " << WEXITSTATUS(run.wait_status);
  }
  return failure << " instead of status " << code << "; standard error: \"" << run.err << "\"";
}

// Runs the program with `arguments` (none: the dialog) and `input` on
// standard input in a child process, `plan` armed just before it starts, in
// `directory`, where it may leave the file `file_name`. The file is removed
// afterwards, so that every run starts alike.
InProcessRun run_in_process(const ScratchDirectory& directory, const Arguments& arguments, const std::string& input,
                            const char* file_name, const seams::Plan& plan) {
  const ScratchDirectory streams;
  const std::filesystem::path out_path = streams.path() / "out";
  const std::filesystem::path err_path = streams.path() / "err";
  int input_pipe[2];
  if (::pipe2(input_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return {};
  }
  // The input is small: the pipe holds all of it.
  if (::write(input_pipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    ADD_FAILURE() << "cannot fill the input pipe";
  }
  ::close(input_pipe[1]);
  std::vector<std::string> words = {"tonegen"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  seams::reset_record();
  // Whatever the test framework has buffered must not come out twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(input_pipe[0], STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
        ::dup2(err, STDERR_FILENO) < 0 || ::chdir(directory.path().c_str()) != 0) {
      ::_exit(127);
    }
    ::close(out);
    ::close(err);
    seams::arm(plan);
    const int status = run_program(static_cast<int>(words.size()), argv.data());
    // As main's return would: what stdio holds goes out.
    std::fflush(nullptr);
    ::_exit(status);
  }
  ::close(input_pipe[0]);
  InProcessRun run;
  if (pid < 0 || ::waitpid(pid, &run.wait_status, 0) != pid) ADD_FAILURE() << "fork or wait failed";
  run.out = e2e::read_file(out_path).value_or("");
  run.err = e2e::read_file(err_path).value_or("");
  if (file_name != nullptr) {
    run.file = e2e::read_file(directory.path() / file_name);
    std::filesystem::remove(directory.path() / file_name);
  }
  run.record = seams::record();
  return run;
}

// ---- Every allocation failing in turn ----

struct AllocationCase {
  const char* name;
  Arguments arguments;  // none: the dialog
  std::string input;
  const char* file;  // the file the run writes, or nullptr
};

void PrintTo(const AllocationCase& c, std::ostream* os) { *os << c.name; }

class AllocationFailureTest : public testing::TestWithParam<AllocationCase> {};

// The run with allocation N failing, for N = 1, 2, ... until a run makes
// fewer than N allocations: each ends with the message for it and status 3
// through exit(), never by std::terminate, and loses nothing the system
// had accepted. What the run had printed and written before is what the
// complete run prints and writes first.
TEST_P(AllocationFailureTest, EveryFailedAllocationEndsWithItsMessage) {
  const AllocationCase& c = GetParam();
  const bool dialog = c.arguments.empty();
  const ScratchDirectory dir;
  const InProcessRun complete = run_in_process(dir, c.arguments, c.input, c.file, {});
  ASSERT_FALSE(WIFSIGNALED(complete.wait_status)) << "the run without a fault ended by a signal";
  long failing = 1;
  for (; failing <= MOST_ALLOCATIONS; ++failing) {
    SCOPED_TRACE(testing::Message() << "allocation " << failing << " fails");
    const InProcessRun r = run_in_process(dir, c.arguments, c.input, c.file, {.failing_allocation = failing});
    if (!r.record.allocation_failed) {
      // Past the last allocation: the complete run again.
      EXPECT_EQ(r.wait_status, complete.wait_status);
      EXPECT_EQ(r.out, complete.out);
      EXPECT_EQ(r.err, complete.err);
      EXPECT_EQ(r.file, complete.file);
      break;
    }
    ASSERT_TRUE(exited_with(r, e2e::EXIT_ABNORMAL));
    std::string_view printed = r.out;
    if (dialog) {
      EXPECT_EQ(r.err, e2e::ABNORMAL_END_NOTICE);
      ASSERT_TRUE(printed.ends_with(NO_MEMORY_DIALOG)) << "standard output: \"" << r.out << "\"";
      printed.remove_suffix(NO_MEMORY_DIALOG.size());
    } else {
      EXPECT_EQ(r.err, NO_MEMORY_COMMAND_LINE);
    }
    EXPECT_TRUE(std::string_view(complete.out).starts_with(printed)) << "standard output: \"" << r.out << "\"";
    if (r.file) {
      ASSERT_TRUE(complete.file.has_value());
      EXPECT_TRUE(std::string_view(*complete.file).starts_with(*r.file)) << "the file lost accepted bytes";
    }
  }
  EXPECT_LE(failing, MOST_ALLOCATIONS) << "the runs never ran out of allocations";
  // Every case allocates somewhere, so the loop tried at least one failure.
  EXPECT_GT(failing, 1);
}

// A name longer than a short string holds, so that keeping it allocates.
constexpr char LONG_NAME[] = "a-name-longer-than-a-short-string.raw";

const AllocationCase ALLOCATION_CASES[] = {
    {"DialogWritesTheTone", {}, std::string(LONG_NAME) + " 8000 440 1 100 0 16\n", LONG_NAME},
    {"DialogCannotOpen", {}, "missing/folder/with-a-long-name/x.raw 8000 440 1 100 0 16\n", nullptr},
    {"DialogWriteFails", {}, "/dev/full 8000 440 1 100 0 16\n", nullptr},
    {"CommandLineWav",
     {"-r", "8000", "-d", "1", "a-name-longer-than-a-short-string.wav"},
     "",
     "a-name-longer-than-a-short-string.wav"},
    {"CommandLineStandardOutput", {"-r", "8000", "-d", "1", "-"}, "", nullptr},
    {"CommandLineUsageError", {"--rate", "48000", "x.raw"}, "", nullptr},
    {"CommandLineHelp", {"--help"}, "", nullptr},
    {"CommandLineWriteFails", {"-r", "8000", "-d", "1", "/dev/full"}, "", nullptr},
    {"CommandLineMissingFolder", {"-r", "8000", "-d", "1", "missing/folder/with-a-long-name/x.raw"}, "", nullptr},
};

INSTANTIATE_TEST_SUITE_P(InProcess, AllocationFailureTest, testing::ValuesIn(ALLOCATION_CASES),
                         [](const testing::TestParamInfo<AllocationCase>& test_info) { return test_info.param.name; });

// ---- A write or a close of the file that fails ----

struct FileFaultCase {
  const char* name;
  Arguments arguments;  // none: the dialog
  std::string input;
  const char* file;
  seams::Plan plan;
  std::string out;        // all of standard output
  std::string err;        // all of standard error
  std::size_t file_size;  // what the file holds afterwards
};

void PrintTo(const FileFaultCase& c, std::ostream* os) { *os << c.name; }

class FileFaultTest : public testing::TestWithParam<FileFaultCase> {};

TEST_P(FileFaultTest, EndsWithStatus3AndTheReason) {
  const FileFaultCase& c = GetParam();
  const ScratchDirectory dir;
  const InProcessRun r = run_in_process(dir, c.arguments, c.input, c.file, c.plan);
  EXPECT_TRUE(exited_with(r, e2e::EXIT_ABNORMAL));
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  ASSERT_TRUE(r.file.has_value()) << "the file was removed";
  EXPECT_EQ(r.file->size(), c.file_size);
}

constexpr seams::Plan FAILED_CLOSE = {.close_error = EIO};
// The first request to the file: the WAV header's, or the first block's.
constexpr seams::Plan FIRST_WRITE_FAILS = {.failing_write = 1, .write_error = EIO};
constexpr seams::Plan FIRST_WRITE_TAKES_NOTHING = {.failing_write = 1, .write_error = 0};
constexpr seams::Plan SECOND_WRITE_TAKES_NOTHING = {.failing_write = 2, .write_error = 0};

const std::string DIALOG_WRITE_FAILED = e2e::output_before_writing() + std::string(e2e::WRITE_FAILED_NOTICE);
const std::string DIALOG_ANSWERS = "x.raw 8000 440 1 100 0 16\n";
const Arguments RAW_FILE = {"-r", "8000", "-d", "1", "x.raw"};
const Arguments WAV_FILE = {"-r", "8000", "-d", "1", "x.wav"};

const FileFaultCase FILE_FAULT_CASES[] = {
    // Closing reports that written data may be lost: every byte was taken,
    // and still the run failed.
    {"CommandLineFailedClose", RAW_FILE, "", "x.raw", FAILED_CLOSE, "", "tonegen: x.raw: Input/output error\n",
     TONE_BYTES},
    {"CommandLineWavFailedClose", WAV_FILE, "", "x.wav", FAILED_CLOSE, "", "tonegen: x.wav: Input/output error\n",
     WAV_HEADER_BYTES + TONE_BYTES},
    {"DialogFailedClose",
     {},
     DIALOG_ANSWERS,
     "x.raw",
     FAILED_CLOSE,
     DIALOG_WRITE_FAILED,
     std::string(e2e::ABNORMAL_END_NOTICE),
     TONE_BYTES},
    // The header refused: no sample follows it into the file.
    {"CommandLineWavHeaderFails", WAV_FILE, "", "x.wav", FIRST_WRITE_FAILS, "", "tonegen: x.wav: Input/output error\n",
     0},
    {"CommandLineFirstBlockFails", RAW_FILE, "", "x.raw", FIRST_WRITE_FAILS, "", "tonegen: x.raw: Input/output error\n",
     0},
    // A request that takes nothing names no reason: the program's is EIO's.
    {"CommandLineWriteTakesNothing", RAW_FILE, "", "x.raw", FIRST_WRITE_TAKES_NOTHING, "",
     "tonegen: x.raw: Input/output error\n", 0},
    {"CommandLineWavBlockTakesNothing", WAV_FILE, "", "x.wav", SECOND_WRITE_TAKES_NOTHING, "",
     "tonegen: x.wav: Input/output error\n", WAV_HEADER_BYTES},
    {"DialogWriteTakesNothing",
     {},
     DIALOG_ANSWERS,
     "x.raw",
     FIRST_WRITE_TAKES_NOTHING,
     DIALOG_WRITE_FAILED,
     std::string(e2e::ABNORMAL_END_NOTICE),
     0},
};

INSTANTIATE_TEST_SUITE_P(InProcess, FileFaultTest, testing::ValuesIn(FILE_FAULT_CASES),
                         [](const testing::TestParamInfo<FileFaultCase>& test_info) { return test_info.param.name; });

}  // namespace
