#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "driver/output_file.h"
#include "tone/tone_parameters.h"

inline constexpr int EXIT_COMPLETE = 0;
inline constexpr int EXIT_ABNORMAL = 3;

// How a run of the dialog ended.
struct SessionResult {
  int exit_status = EXIT_COMPLETE;
  // The answers as far as the dialog got, each within its range; the name
  // as kept (at most MAX_FILE_NAME + 1 bytes of it).
  ToneParameters parameters;
};

// Opens the output file for a name the user gave; nothing when it cannot be
// opened.
using OutputOpener = std::function<std::unique_ptr<OutputSink>(const std::string& name)>;
// Reserves the block buffer of BLOCK_SAMPLES samples; nothing when memory is
// short.
using BufferReserver = std::function<std::unique_ptr<std::int16_t[]>()>;

// The dialog's own file: created or emptied, unless it is the regular file
// that standard output writes to (see is_standard_output), which is refused
// and left as it was, since the dialog's messages would land among its
// samples.
std::unique_ptr<OutputSink> open_dialog_file(const std::string& name);

std::unique_ptr<std::int16_t[]> reserve_block_buffer();

// What the dialog takes from the system. A test or a fuzzer puts its own
// here to keep the file where it wants, or to make a write, the close or the
// buffer fail.
struct SessionSystem {
  OutputOpener open_output = open_dialog_file;
  BufferReserver reserve_buffer = reserve_block_buffer;
};

// The whole dialog and the tone file, reading answers from `in` and writing
// prompts, notices and the failure's message to `out`, each flushed before
// the dialog waits, writes a sample or returns. Returns instead of ending the
// process, so that a test or a fuzzer can drive it.
SessionResult run_session(std::istream& in, std::ostream& out, const SessionSystem& system = {});

// The program: the dialog on the console. Returns the exit status of a
// complete run; after a failure it does not return (see fatal_stop).
int run_program();

// The program as started: the dialog above when there are no arguments,
// the command line (run_command_line) otherwise. Returns the exit status.
// First of all it opens any closed standard stream on /dev/null (so that the
// output file never takes descriptor 1) and ignores SIGXFSZ, so that a write
// at a file-size limit fails (EFBIG) and is reported instead of ending the
// process.
int run_program(int argc, char** argv);

// Ends the process after a failure whose message is already on standard
// output: writes the abnormal-end notice to standard error and exits with
// status EXIT_ABNORMAL. The one place that ends the process early.
[[noreturn]] void fatal_stop();
