#pragma once

// Runs the built tonegen as a user would: a child process with real pipes on
// standard input, output and error, in a directory of its own, and gives the
// tests what came out. Also the texts and bytes a run is compared with.

#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tone/tone_parameters.h"

namespace e2e {

// The longest a run may take before it is killed and the test fails. Far
// beyond a real run (the longest tone takes well under a second) so that only
// a program that waits for input nobody sends, or hangs, is ever cut off.
inline constexpr std::chrono::seconds RUN_TIMEOUT{20};

// What the program prints, in the order it prints it. None of them ends in a
// line break: the answer is meant to be typed on the same line.
inline constexpr std::string_view FILE_NAME_PROMPT = " File name : ";
inline constexpr std::string_view NUMBER_PROMPT_TEXTS[] = {
    " Sample rate (4000 - 44100) : ", " Frequency (4 - 19997 Hz) : ", " Duration (0 - 30 sec.) : ",
    " Amplitude (0 - 100 %) : ",      " Phase (0 - 360 Degree) : ",   " Bit wide (8, 12 or 16) : ",
};
inline constexpr std::string_view WORKING_NOTICE = " One moment ...";
inline constexpr std::string_view DONE_NOTICE = "\n Done !\n";
inline constexpr std::string_view WRITE_FAILED_NOTICE = " Error : write file failed.\n";
// What standard error gets, and only that, when the program ends abnormally.
inline constexpr std::string_view ABNORMAL_END_NOTICE = "\nabnormal program termination\n";
inline constexpr int EXIT_ABNORMAL = 3;

// Everything standard output shows up to the start of writing: the seven
// prompts and the working notice. Answers are not echoed since standard
// input is a pipe.
std::string output_before_writing();
// Standard output of a run that wrote the whole file.
std::string complete_run_output();
// Standard output of a run whose name the system refused (`name` as typed).
std::string cannot_open_output(std::string_view name);

struct RunOptions {
  // When set, the program runs with RLIMIT_FSIZE at this many bytes and with
  // SIGXFSZ ignored, so that a write past the limit comes back short (as on
  // a full disk) instead of killing the process.
  std::optional<rlim_t> file_size_limit;
  // The command line after the program's name; none (the dialog) unless set.
  std::vector<std::string> arguments{};
};

struct RunResult {
  std::string out;         // standard output (after an interactive run: what was not read yet)
  std::string err;         // standard error
  int wait_status = 0;     // as waitpid reports it
  bool timed_out = false;  // killed after RUN_TIMEOUT; the test has already failed
};

// Passes when the program ended through exit() with `code`; otherwise says
// how it ended instead (a signal, a timeout, another status).
testing::AssertionResult exited_with(const RunResult& result, int code);

// A fresh, empty directory under the system's temporary directory, removed
// with all it holds when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The names of what the directory holds now, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

// Runs the program in `working_directory` with `input` as all of its standard
// input (the pipe is closed after it) and returns when the program has ended
// and both output pipes are drained. A run that outlasts RUN_TIMEOUT is
// killed and fails the current test.
RunResult run_tonegen(std::string_view input, const std::filesystem::path& working_directory,
                      const RunOptions& options = {});

// A run driven step by step: the test can read what the program has written
// so far before it sends the next answer. Standard error is collected all the
// while, so neither pipe can fill up and stall the program. Every wait ends
// at RUN_TIMEOUT after the start at the latest.
class InteractiveRun {
 public:
  explicit InteractiveRun(const std::filesystem::path& working_directory, const RunOptions& options = {});
  // Kills the program if it is still running.
  ~InteractiveRun();
  InteractiveRun(const InteractiveRun&) = delete;
  InteractiveRun& operator=(const InteractiveRun&) = delete;

  // Waits until `count` bytes have come on standard output and returns them;
  // returns fewer when the output ends or the time is up first.
  std::string read_output(std::size_t count);
  // Returns what comes on standard output within `window`: empty when the
  // program sits waiting for input.
  std::string output_within(std::chrono::milliseconds window);
  // Writes `text` to the program's standard input.
  void send(std::string_view text);
  // Closes standard input, reads both outputs to their end and waits for the
  // program to end.
  RunResult finish();

 private:
  struct Child;
  std::unique_ptr<Child> child_;
};

// The file's whole content; nothing when it does not exist.
std::optional<std::string> read_file(const std::filesystem::path& path);

// The bytes a file for `parameters` must hold: the MPFR reference samples,
// each low byte first.
std::string reference_bytes(const ToneParameters& parameters);

// Passes when the two byte strings are equal; otherwise names both lengths
// and the first offset where they differ (printing two files would be
// useless).
testing::AssertionResult same_bytes(std::string_view actual, std::string_view expected);

// ---- Command-line runs ----

// The argument vector execve gets: `program`, then `arguments`, then the
// terminating null pointer. The pointers point into `arguments`.
std::vector<char*> argument_vector(const char* program, std::vector<std::string>& arguments);

}  // namespace e2e
