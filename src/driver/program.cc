#include "driver/program.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>

#include "driver/command_line.h"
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

// Left at its default, SIGXFSZ ends the process when a write starts at the
// file-size limit (the limit is a multiple of the block size, or 0), with no
// message and the shell's status 128 + 25. Ignored, that write fails with
// EFBIG and takes the write-failure path like any other.
void ignore_file_size_signal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
}

// A standard stream the caller left closed (`>&-`) is opened on /dev/null,
// as careful Unix tools do: otherwise the output file would take descriptor
// 1 and be taken for standard output's own file, and the prompts and
// messages would have nowhere to go.
void open_closed_standard_streams() {
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: this one, since the ones below are open.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != descriptor && opened >= 0) ::close(opened);
  }
}

}  // namespace

std::unique_ptr<OutputSink> open_dialog_file(const std::string& name) {
  // Opened before it is emptied, so that a refused file keeps its content.
  std::optional<OutputFile> file = OutputFile::open(name);
  if (!file || is_standard_output(file->descriptor()) || !file->truncate()) return nullptr;
  return std::make_unique<OutputFile>(std::move(*file));
}

std::unique_ptr<std::int16_t[]> reserve_block_buffer() {
  return std::unique_ptr<std::int16_t[]>(new (std::nothrow) std::int16_t[BLOCK_SAMPLES]);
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
  std::unique_ptr<std::int16_t[]> buffer = system.reserve_buffer();
  if (!buffer) return failure(out, NO_MEMORY, parameters);

  for (const NumberPrompt& row : NUMBER_PROMPTS) row.store(parameters, ask_number(in, out, row));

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

int run_program() {
  const SessionResult result = run_session(std::cin, std::cout);
  if (result.exit_status != EXIT_COMPLETE) fatal_stop();
  return result.exit_status;
}

int run_program(int argc, char** argv) {
  // Before anything is opened or written, in either form.
  open_closed_standard_streams();
  ignore_file_size_signal();
  // argc is 0 when the program was started with no name at all.
  if (argc <= 1) return run_program();
  return run_command_line(argc, argv);
}

void fatal_stop() {
  // The message is on standard output already and flushed, so on a terminal
  // or a pipe both streams share, the notice follows it.
  std::cerr << "\nabnormal program termination\n" << std::flush;
  // A normal exit with a status, not a signal: no core dump, and the shell
  // sees 3.
  std::exit(EXIT_ABNORMAL);
}
