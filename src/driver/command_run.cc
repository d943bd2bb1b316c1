#include "driver/command_run.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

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

// How the run ended, still to be printed.
struct Outcome {
  int exit_status = EXIT_COMPLETE;
  std::string message;    // for standard error, without the program's name
  bool try_help = false;  // a wrong command line: point to --help
};

Outcome run_failure(std::string_view subject, int error) {
  // Every failed write and close leaves its errno; "short write" only
  // guards against a path that would leave none.
  const std::string reason = error != 0 ? std::strerror(error) : "short write";
  return Outcome{EXIT_ABNORMAL, std::string(subject) + ": " + reason};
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
    case OpenFailure::is_standard_output:
      return Outcome{EXIT_ABNORMAL, name + ": is also standard output; refusing to overwrite it"};
  }
  OutputFile& file = *opened.file;
  const bool written = write_stream(command, container, file, buffer);
  // A failed close may have lost accepted data: a failure too.
  const bool closed = file.close();
  if (!written || !closed) return run_failure(name, file.error());
  return {};
}

Outcome write_output(const CommandLine& command) {
  if (std::optional<std::string> refused = choose_vector_path(std::getenv(VECTOR_PATH_VARIABLE))) {
    return Outcome{EXIT_USAGE, *refused};
  }
  const bool to_standard_output = command.file_name == STANDARD_OUTPUT_NAME;
  if (to_standard_output && platform::is_terminal(STDOUT_FILENO)) {
    return Outcome{EXIT_USAGE, "refusing to write samples to a terminal; name a FILE or pipe them to a program", true};
  }
  Container container;
  if (command.type != OutputType::raw) {
    container = wav_file_header(
        command.settings, command.type == OutputType::rf64 ? WavContainer::rf64 : WavContainer::riff_while_it_fits);
    // Every tone the command line takes has a header: at most 2^40 frames of
    // 8 channels of 4 bytes (2^45 bytes) at 10^6 frames a second.
    if (!container) return Outcome{EXIT_ABNORMAL, "no WAV header can describe this tone"};
  }
  // Reserved before the file is created, so that a run without memory
  // leaves no empty file behind.
  const ToneBufferHandle buffer = reserve_tone_buffer();
  if (!buffer) return Outcome{EXIT_ABNORMAL, "memory exhausted"};
  return to_standard_output ? write_to_standard_output(command, container, *buffer)
                            : write_to_file(command, container, *buffer);
}

// Prints `text` on standard output in one request (--help, --version).
Outcome print(const std::string& text) {
  StandardOutput out;
  if (out.write(text.data(), text.size()) != text.size()) return run_failure(STANDARD_OUTPUT_SHOWN, out.error());
  return {};
}

}  // namespace

int run_command_line(int argc, char** argv) {
  const CommandLine command = parse_command_line(argc, argv);
  Outcome outcome;
  switch (command.action) {
    case CommandLine::Action::usage_error: outcome = Outcome{EXIT_USAGE, command.error, true}; break;
    case CommandLine::Action::show_help: outcome = print(help_text()); break;
    case CommandLine::Action::show_version: outcome = print(version_text()); break;
    case CommandLine::Action::write_tone: outcome = write_output(command); break;
  }
  if (!outcome.message.empty()) {
    // One write of the whole text, so that it cannot be interleaved.
    std::string text = std::string(PROGRAM_NAME) + ": " + outcome.message + "\n";
    if (outcome.try_help) text += TRY_HELP;
    std::cerr << text << std::flush;
  }
  return outcome.exit_status;
}
