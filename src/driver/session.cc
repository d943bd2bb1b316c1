#include "driver/session.h"

#include <istream>
#include <optional>
#include <ostream>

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

SessionResult failure(std::ostream& out, const char* message, const ToneParameters& parameters) {
  out << message << std::flush;
  return SessionResult{EXIT_ABNORMAL, parameters};
}

}  // namespace

std::unique_ptr<OutputSink> open_dialog_file(const std::string& name) {
  OpenedOutput opened = open_output_file(name);
  if (!opened.file) return nullptr;
  return std::make_unique<OutputFile>(std::move(*opened.file));
}

SessionResult run_session(std::istream& in, std::ostream& out, const SessionSystem& system) {
  ToneParameters parameters;
  const FileNameAnswer name = ask_file_name(in, out);
  parameters.file_name = name.kept;
  std::unique_ptr<OutputSink> file = acceptable_name(name.kept) ? system.open_output(name.kept) : nullptr;
  if (!file) {
    print_cannot_open(name, in, out);
    return SessionResult{EXIT_ABNORMAL, parameters};
  }

  // The file already exists from here on and stays, empty, if this fails.
  BlockBuffer buffer = system.reserve_buffer();
  if (!buffer) return failure(out, NO_MEMORY, parameters);

  for (const NumberPrompt* row : NUMBER_PROMPTS) row->store(parameters, ask_number(in, out, *row));

  // On its way before the first sample, which may wait long on a pipe.
  out << " One moment ..." << std::flush;
  const WriteResult written = write_tone(parameters, *file, buffer.get());
  // Closing can still lose data the system had accepted, so a failed close
  // is a failed write too, never a success.
  const bool closed = file->close();
  buffer.reset();
  if (written != WriteResult::complete || !closed) return failure(out, WRITE_FAILED, parameters);

  out << "\n Done !\n" << std::flush;
  return SessionResult{EXIT_COMPLETE, parameters};
}
