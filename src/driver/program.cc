#include "driver/program.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>

#include "driver/command_line.h"
#include "driver/dialog.h"
#include "tone/block_writer.h"

namespace {

const char* const WRITE_FAILED = " Error : write file failed.\n";
const char* const NO_MEMORY = "insufficient memory.\n";

std::string cannot_open(const std::string& name) { return "Can not open " + name + ".\n"; }

// A name that no file can have here is refused before the system is asked:
// an empty word, one longer than the program keeps, or one with a NUL byte,
// which the system would silently cut short and so open another file.
bool acceptable_name(const std::string& name) {
  return !name.empty() && name.size() <= MAX_FILE_NAME && name.find('\0') == std::string::npos;
}

SessionResult failure(std::string message, const ToneParameters& parameters) {
  return SessionResult{EXIT_ABNORMAL, std::move(message), parameters};
}

}  // namespace

SessionResult run_session(std::istream& in, std::ostream& out, const OutputOpener& open_output) {
  ToneParameters parameters;
  parameters.file_name = ask_file_name(in, out);
  std::optional<OutputFile> file =
      acceptable_name(parameters.file_name) ? open_output(parameters.file_name) : std::nullopt;
  if (!file) return failure(cannot_open(parameters.file_name), parameters);

  // The file already exists from here on and stays, empty, if this fails.
  std::unique_ptr<std::int16_t[]> buffer(new (std::nothrow) std::int16_t[BLOCK_SAMPLES]);
  if (!buffer) return failure(NO_MEMORY, parameters);

  for (const NumberPrompt& row : NUMBER_PROMPTS) row.store(parameters, ask_number(in, out, row));

  out << " One moment ..." << std::flush;
  const WriteResult written = write_tone(parameters, *file, buffer.get());
  // Closing can still lose data the system had accepted, so a failed close
  // is a failed write too, never a success.
  const bool closed = file->close();
  buffer.reset();
  if (written != WriteResult::complete || !closed) return failure(WRITE_FAILED, parameters);

  out << "\n Done !\n" << std::flush;
  return SessionResult{EXIT_COMPLETE, {}, parameters};
}

int run_program() {
  const SessionResult result = run_session(std::cin, std::cout);
  if (result.exit_status != EXIT_COMPLETE) fatal_stop(result.failure_message);
  return result.exit_status;
}

int run_program(int argc, char** argv) {
  // argc is 0 when the program was started with no name at all.
  if (argc <= 1) return run_program();
  return run_command_line(argc, argv);
}

void fatal_stop(const std::string& message) {
  std::cout << message << std::flush;
  std::cerr << "\nabnormal program termination\n" << std::flush;
  // A normal exit with a status, not a signal: no core dump, and the shell
  // sees 3.
  std::exit(EXIT_ABNORMAL);
}
