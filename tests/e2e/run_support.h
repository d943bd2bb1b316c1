// SPDX-License-Identifier: MIT
#pragma once

// Runs the built tonegen as a user would: a child process with real pipes on
// standard input, output and error, in a directory of its own, and gives the
// tests what came out. Also the texts and bytes a run is compared with.

#include <sys/resource.h>
#include <sys/types.h>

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

// An address-space limit (RunOptions::address_space_limit) far above what a
// run needs (it runs in 16 MiB), so that a program whose memory grows with
// its input fails within it instead of taking the machine's.
// AddressSanitizer reserves terabytes of address space up front, so its
// builds run without.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::optional<rlim_t> BOUNDED_MEMORY = std::nullopt;
#else
inline constexpr std::optional<rlim_t> BOUNDED_MEMORY = rlim_t{64} << 20;
#endif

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
  std::optional<rlim_t> file_size_limit = std::nullopt;
  // With file_size_limit: SIGXFSZ stays at its default action, as a shell
  // leaves it, so the program itself must keep a write at the limit from
  // ending it.
  bool default_file_size_signal = false;
  // When set, RLIMIT_AS (ulimit -v) in bytes: a program whose memory grows
  // with its input fails quickly instead of taking the machine's.
  std::optional<rlim_t> address_space_limit = std::nullopt;
  // When set, standard input comes from this file (/dev/zero, say) instead
  // of the test's pipe; nothing the test sends reaches the program.
  std::optional<std::filesystem::path> input_file = std::nullopt;
  // When set, standard output goes to this file, opened as the shell's `>`
  // (or `>>` with append_output) opens it, instead of to the test's pipe.
  std::optional<std::filesystem::path> output_file = std::nullopt;
  bool append_output = false;
  // When set, standard output is this descriptor of the test's own (a pty,
  // a pipe the test reads itself, /dev/full, a file opened for `>>`); the
  // test keeps it and closes it.
  std::optional<int> output_descriptor = std::nullopt;
  // SIGPIPE ignored, as some daemons leave it, rather than at its default
  // action as a shell leaves it.
  bool ignore_sigpipe = false;
  // Standard error goes where standard output goes, as with the shell's
  // `2>&1`: both arrive in RunResult::out, in the order they were written.
  bool error_joins_output = false;
  // When set, standard error goes to this file, opened as the shell's `2>`
  // (or `2>>` with append_error) opens it, instead of to the test's pipe.
  std::optional<std::filesystem::path> error_file = std::nullopt;
  bool append_error = false;
  // When set, the program runs with this umask instead of the test's.
  std::optional<mode_t> umask = std::nullopt;
  // All three standard streams on one terminal, a pty whose other side is
  // the test's, with the terminal's usual settings: what is sent is echoed,
  // and a line end comes out as "\r\n". Both outputs arrive in
  // RunResult::out; closing the input is no end of input on a terminal.
  bool terminal = false;
  // Standard output closed, as `>&-` in a shell leaves it: the next file the
  // program opens gets descriptor 1.
  bool close_output = false;
  // The command line after the program's name; none (the dialog) unless set.
  std::vector<std::string> arguments{};
  // "NAME=VALUE" for each variable the program gets in place of the test's
  // own (TONEGEN_VECTOR_PATH, say); every other one it inherits.
  std::vector<std::string> environment{};
};

struct RunResult {
  std::string out;           // standard output (after an interactive run: what was not read yet)
  std::string err;           // standard error
  int wait_status = 0;       // as waitpid reports it
  bool timed_out = false;    // killed after RUN_TIMEOUT; the test has already failed
  long peak_memory_kib = 0;  // the program's largest resident set, as wait4 reports it
};

// Passes when the program ended through exit() with `code`; otherwise says
// how it ended instead (a signal, a timeout, another status).
testing::AssertionResult exited_with(const RunResult& result, int code);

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
  // What has come on standard output so far, without waiting.
  std::string take_output();
  // Sends `signal_number` to the program.
  void send_signal(int signal_number);
  // The program's process id, for a test that looks at it from outside.
  pid_t pid() const;
  // Waits until the program has stopped (by SIGSTOP, say); false when it
  // ended instead or the time is up.
  bool wait_until_stopped();
  // Closes standard input, reads both outputs to their end and waits for the
  // program to end.
  RunResult finish();

 private:
  struct Child;
  std::unique_ptr<Child> child_;
};

// A FIFO made for the program to write its tone into, with the read end open
// before the program starts (so that its open does not wait) and read only
// when the test says so: until then the program's writes fill the FIFO and
// then wait, as for a reader that is slow or stopped. Every wait ends at
// RUN_TIMEOUT after the FIFO was made at the latest.
class FifoReader {
 public:
  explicit FifoReader(const std::filesystem::path& path);
  ~FifoReader();
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  // How many bytes the FIFO holds when it is full.
  std::size_t capacity() const;
  // Waits until the FIFO holds `count` unread bytes; false when the time is
  // up first.
  bool wait_until_holding(std::size_t count);
  // Reads `count` bytes, fewer when the writer closes first or the time is
  // up.
  std::string read(std::size_t count);
  // Reads until the writer has closed the FIFO (or the time is up).
  std::string read_to_end();

 private:
  int fd_ = -1;
  std::chrono::steady_clock::time_point deadline_;
};

// Runs a shell command, bounded in time (timeout(1)), and returns its
// standard output; nothing when it fails.
std::optional<std::string> command_output(const std::string& command);

// The file's whole content; nothing when it does not exist.
std::optional<std::string> read_file(const std::filesystem::path& path);

// The bytes a file for `parameters` must hold: the MPFR reference samples,
// each low byte first.
std::string reference_bytes(const ToneParameters& parameters);

// Passes when the two byte strings are equal; otherwise names both lengths
// and the first offset where they differ (printing two files would be
// useless).
testing::AssertionResult same_bytes(std::string_view actual, std::string_view expected);

}  // namespace e2e
