// SPDX-License-Identifier: MIT
#pragma once

// A run of the dialog: the seven questions, then the tone file.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "driver/block_buffer.h"
#include "driver/exit_status.h"
#include "driver/output_file.h"
#include "tone/tone_parameters.h"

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
// Reserves the block buffer; nothing when memory is short.
using BufferReserver = std::function<BlockBuffer()>;

// The dialog's own file (see open_output_file): created or emptied, or
// nothing, whatever the reason, since the dialog's one message for it is
// "Can not open".
std::unique_ptr<OutputSink> open_dialog_file(const std::string& name);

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
