#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "driver/output_file.h"
#include "tone/tone_parameters.h"

inline constexpr int EXIT_COMPLETE = 0;
inline constexpr int EXIT_ABNORMAL = 3;

// How a run of the dialog ended.
struct SessionResult {
  int exit_status = EXIT_COMPLETE;
  // The failure's message, still to be printed by fatal_stop; empty after a
  // complete run.
  std::string failure_message;
  // The answers as far as the dialog got, each within its range.
  ToneParameters parameters;
};

// Opens the output file for a name the user gave.
using OutputOpener = std::function<std::optional<OutputFile>(const std::string& name)>;

// The whole dialog and the tone file, reading answers from `in` and writing
// prompts and notices to `out`. Returns instead of ending the process, so
// that a test or a fuzzer can drive it; only the failure message is left to
// the caller. `open_output` lets such a caller keep the file where it wants.
SessionResult run_session(std::istream& in, std::ostream& out, const OutputOpener& open_output = &OutputFile::create);

// The program: the dialog on the console. Returns the exit status of a
// complete run; after a failure it does not return (see fatal_stop).
int run_program();

// The program as started: the dialog above when there are no arguments,
// the command line (run_command_line) otherwise. Returns the exit status.
int run_program(int argc, char** argv);

// Writes `message` to standard output, then the abnormal-end notice to
// standard error, and ends the process with status EXIT_ABNORMAL. The one
// place that ends the process early.
[[noreturn]] void fatal_stop(const std::string& message);
