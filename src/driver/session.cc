// SPDX-License-Identifier: MIT
#include "driver/session.h"

#include <istream>
#include <new>
#include <optional>
#include <ostream>
#include <utility>

#include "driver/dialog.h"
#include "tone/block_writer.h"

namespace {

const char* const WRITE_FAILED = " Error : write file failed.\n";
const char* const NO_MEMORY = "insufficient memory.\n";

// A name that no file can have here is refused before the system is asked:
// an empty word, one longer than the program keeps, or one ended by a NUL
// byte, which the system would silently cut short and so open another file.
bool acceptable_name(const std::string& name) {
  return !name.empty() && name.size() <= MAX_FILE_NAME && name.find('\0') == std::string::npos;
}

// "Can not open %s.\n" with the name as typed: what was kept of it, then
// the rest of a cut word as it comes from the input.
void print_cannot_open(const FileNameAnswer& name, std::istream& in, std::ostream& out) {
  out << "Can not open " << name.kept;
  if (name.cut) copy_rest_of_word(in, out);
  out << ".\n" << std::flush;
}

int failure(std::ostream& out, const char* message) {
  out << message << std::flush;
  return EXIT_ABNORMAL;
}

}  // namespace

std::unique_ptr<OutputSink> open_dialog_file(const std::string& name) {
  OpenedOutput opened = open_output_file(name);
  if (!opened.file) return nullptr;
  return std::make_unique<OutputFile>(std::move(*opened.file));
}

namespace {

// The dialog itself, returning its exit status; run_session below adds the
// end for a failure to allocate. `parameters` keeps the answers as far as
// the dialog got.
int run_dialog(std::istream& in, std::ostream& out, const SessionSystem& system, ToneParameters& parameters) {
  const FileNameAnswer name = ask_file_name(in, out);
  parameters.file_name = name.kept;
  std::unique_ptr<OutputSink> file = acceptable_name(name.kept) ? system.open_output(name.kept) : nullptr;
  if (!file) {
    print_cannot_open(name, in, out);
    return EXIT_ABNORMAL;
  }

  // The file already exists from here on and stays, empty, if this fails.
  BlockBuffer buffer = system.reserve_buffer();
  if (!buffer) return failure(out, NO_MEMORY);

  for (const NumberPrompt* row : NUMBER_PROMPTS) row->store(parameters, ask_number(in, out, *row));

  // On its way before the first sample, which may wait long on a pipe.
  out << " One moment ..." << std::flush;
  const WriteResult written = write_tone(parameters, *file, buffer.get());
  // Closing can still lose data the system had accepted, so a failed close
  // is a failed write too, never a success.
  const bool closed = file->close();
  buffer.reset();
  if (written != WriteResult::complete || !closed) return failure(out, WRITE_FAILED);

  out << "\n Done !\n" << std::flush;
  return EXIT_COMPLETE;
}

}  // namespace

SessionResult run_session(std::istream& in, std::ostream& out, const SessionSystem& system) {
  ToneParameters parameters;
  // Memory is asked for while the name is read and the file is opened;
  // running out of it there, or anywhere, ends the dialog as a short
  // buffer does, and whatever was written stays: the file is unbuffered,
  // and closed on the way out. Neither the message nor the result needs
  // memory: the answers are moved into it.
  int status;
  try {
    status = run_dialog(in, out, system, parameters);
  } catch (const std::bad_alloc&) {
    status = failure(out, NO_MEMORY);
  }
  return SessionResult{status, std::move(parameters)};
}
