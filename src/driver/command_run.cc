// SPDX-License-Identifier: MIT
#include "driver/command_run.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "driver/block_buffer.h"
#include "driver/command_line.h"
#include "driver/exit_status.h"
#include "driver/output_file.h"
#include "driver/environment.h"
#include "driver/platform.h"
#include "tone/tone_writer.h"
#include "tone/wav_header.h"

namespace {

constexpr std::string_view TRY_HELP = "Try 'tonegen --help' for more information.\n";
// How FILE is named in a message when it is standard output.
constexpr std::string_view STANDARD_OUTPUT_SHOWN = "standard output";
constexpr std::string_view NO_MEMORY = "insufficient memory";
// For `-` on a terminal and for a FILE that is one alike.
constexpr std::string_view TERMINAL_REFUSED =
    "refusing to write samples to a terminal; name a FILE or pipe them to a program";
constexpr std::string_view IS_STANDARD_OUTPUT = ": is also standard output; refusing to overwrite it";
constexpr std::string_view IS_STANDARD_ERROR = ": is also standard error; refusing to overwrite it";
constexpr std::string_view REASON_SEPARATOR = ": ";
constexpr std::string_view NO_WAV_HEADER = "no WAV header can describe this tone";

// Standard output as a sink, borrowed from the shell: never closed here.
// It writes as OutputFile does.
class StandardOutput final : public ByteSink {
 public:
  std::size_t write(const void* data, std::size_t size) override {
    return write_fully(STDOUT_FILENO, data, size, error_);
  }
  // The errno of the first failed write; 0 if none failed.
  int error() const { return error_; }

 private:
  int error_ = 0;
};

// The most pieces a message has: a subject, a separator and a reason.
constexpr std::size_t MESSAGE_PARTS = 3;

// How the run ended, still to be printed.
struct Outcome {
  int exit_status = EXIT_COMPLETE;
  // The message for standard error, without the program's name, in pieces
  // that point into argv, the parsed command line or constant text; empty
  // on success. Printing it needs no memory, so that even a run that ran out
  // of memory can say so.
  std::array<std::string_view, MESSAGE_PARTS> message{};
  bool try_help = false;  // a wrong command line: point to --help
};

Outcome run_failure(std::string_view subject, int error) {
  // Every failed write and close leaves its errno; "short write" only
  // guards against a path that would leave none. strerror's text is the C
  // library's own, valid until the next call.
  const std::string_view reason = error != 0 ? std::strerror(error) : "short write";
  return Outcome{EXIT_ABNORMAL, {subject, REASON_SEPARATOR, reason}};
}

// What goes around the samples: a WAV header before them and its pad byte
// after an odd data length, or nothing for raw samples.
using Container = std::optional<WavFileHeader>;

// The header (WAV only), the samples, and the pad byte of an odd WAV data
// length, through the one sink. False at the first write that comes up
// short; what was accepted stays.
bool write_stream(const CommandLine& command, const Container& container, ByteSink& sink, ToneBuffer& buffer) {
  if (container && sink.write(container->bytes.data(), container->size) != container->size) return false;
  if (write_samples(command.settings, sink, buffer) != WriteResult::complete) return false;
  if (container && container->pad_after_data != 0) {
    constexpr unsigned char PAD[1] = {0};
    if (sink.write(PAD, sizeof PAD) != sizeof PAD) return false;
  }
  return true;
}

// FILE "-": standard output as the caller left it, never closed here.
Outcome write_to_standard_output(const CommandLine& command, const Container& container, ToneBuffer& buffer) {
  StandardOutput out;
  if (!write_stream(command, container, out, buffer)) return run_failure(STANDARD_OUTPUT_SHOWN, out.error());
  return {};
}

// Any other FILE: created or emptied, written, then closed.
Outcome write_to_file(const CommandLine& command, const Container& container, ToneBuffer& buffer) {
  const std::string& name = command.file_name;
  OpenedOutput opened = open_output_file(name);
  switch (opened.failure) {
    case OpenFailure::none: break;
    case OpenFailure::system_refused: return run_failure(name, opened.error);
    case OpenFailure::is_standard_output: return Outcome{EXIT_ABNORMAL, {name, IS_STANDARD_OUTPUT}};
    case OpenFailure::is_standard_error: return Outcome{EXIT_ABNORMAL, {name, IS_STANDARD_ERROR}};
  }
  OutputFile& file = *opened.file;
  // A terminal reached by its name (/dev/tty, /dev/pts/N, /dev/stdout on
  // one; CON or CONOUT$ on Windows) is refused as `-` on one is, before a
  // sample is written; the file is closed on the way out, and a terminal has
  // no content to lose.
  if (platform::is_terminal(file.descriptor())) return Outcome{EXIT_USAGE, {TERMINAL_REFUSED}, true};
  const bool written = write_stream(command, container, file, buffer);
  // A failed close may have lost accepted data: a failure too.
  const bool closed = file.close();
  if (!written || !closed) return run_failure(name, file.error());
  return {};
}

// A refused TONEGEN_VECTOR_PATH's message is made into `refusal`, which the
// caller keeps until it is printed.
Outcome write_output(const CommandLine& command, std::string& refusal) {
  if (std::optional<std::string> refused = choose_vector_path(std::getenv(VECTOR_PATH_VARIABLE))) {
    refusal = std::move(*refused);
    return Outcome{EXIT_USAGE, {refusal}};
  }
  const bool to_standard_output = command.file_name == STANDARD_OUTPUT_NAME;
  if (to_standard_output && platform::is_terminal(STDOUT_FILENO)) return Outcome{EXIT_USAGE, {TERMINAL_REFUSED}, true};
  Container container;
  if (command.type != OutputType::raw) {
    container = wav_file_header(
        command.settings, command.type == OutputType::rf64 ? WavContainer::rf64 : WavContainer::riff_while_it_fits);
    // Every tone the command line takes has a header: at most 2^40 frames of
    // 8 channels of 4 bytes (2^45 bytes) at 10^6 frames a second.
    if (!container) return Outcome{EXIT_ABNORMAL, {NO_WAV_HEADER}};
  }
  // Reserved before the file is created, so that a run without memory
  // leaves no empty file behind.
  const ToneBufferHandle buffer = reserve_tone_buffer();
  if (!buffer) return Outcome{EXIT_ABNORMAL, {NO_MEMORY}};
  return to_standard_output ? write_to_standard_output(command, container, *buffer)
                            : write_to_file(command, container, *buffer);
}

// Prints `text` on standard output in one request (--help, --version).
Outcome print(const std::string& text) {
  StandardOutput out;
  if (out.write(text.data(), text.size()) != text.size()) return run_failure(STANDARD_OUTPUT_SHOWN, out.error());
  return {};
}

// Runs the parsed command line; every message it leaves points into
// `command`, `refusal` or constant text, which outlive its printing.
Outcome run(const CommandLine& command, std::string& refusal) {
  switch (command.action) {
    case CommandLine::Action::usage_error: return Outcome{EXIT_USAGE, {command.error}, true};
    case CommandLine::Action::show_help: return print(help_text());
    case CommandLine::Action::show_version: return print(version_text());
    case CommandLine::Action::write_tone: return write_output(command, refusal);
  }
  return {};
}

// Writes the pieces to standard error as one request when the system takes
// them whole (so that the message cannot be interleaved with another
// process's: platform::write_some_pieces), the rest in further requests when
// it takes them in part. A failure to print is not reported: there is
// nowhere left to report it.
void print_to_standard_error(std::string_view* pieces, std::size_t count) {
  while (count > 0) {
    const long long written = platform::write_some_pieces(STDERR_FILENO, pieces, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    auto left = static_cast<std::size_t>(written);
    while (count > 0 && left >= pieces->size()) {
      left -= pieces->size();
      ++pieces;
      --count;
    }
    if (count > 0) pieces->remove_prefix(left);
  }
}

// Prints the outcome's message, if any, and returns its exit status.
int finish(const Outcome& outcome) {
  if (outcome.message[0].empty()) return outcome.exit_status;
  // "tonegen: ", the message's pieces, the line end, and the pointer to
  // --help after a wrong command line.
  std::array<std::string_view, MESSAGE_PARTS + 4> pieces{};
  std::size_t count = 0;
  pieces[count++] = PROGRAM_NAME;
  pieces[count++] = REASON_SEPARATOR;
  for (const std::string_view part : outcome.message) {
    if (!part.empty()) pieces[count++] = part;
  }
  pieces[count++] = "\n";
  if (outcome.try_help) pieces[count++] = TRY_HELP;
  print_to_standard_error(pieces.data(), count);
  return outcome.exit_status;
}

}  // namespace

int run_command_line(int argc, char** argv) {
  // Memory is asked for while the command line is read and a text is made
  // (the help, a usage error's message); the messages themselves need none.
  // Running out of it anywhere ends the run with its own message, and
  // whatever was written stays: the file is unbuffered, and closed on the
  // way out.
  try {
    const CommandLine command = parse_command_line(argc, argv);
    std::string refusal;
    return finish(run(command, refusal));
  } catch (const std::bad_alloc&) {
    return finish(Outcome{EXIT_ABNORMAL, {NO_MEMORY}});
  }
}
