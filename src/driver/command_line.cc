#include "driver/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "driver/dialog.h"
#include "driver/output_file.h"
#include "driver/program.h"
#include "tone/block_writer.h"
#include "tone/wav_header.h"

#ifndef TONEGEN_VERSION
#error "TONEGEN_VERSION must come from the build (CMake's project version)"
#endif

namespace {

constexpr std::string_view PROGRAM_NAME = "tonegen";
constexpr std::string_view TRY_HELP = "Try 'tonegen --help' for more information.\n";
// The FILE that means standard output, as for cat and sox.
constexpr std::string_view STANDARD_OUTPUT_NAME = "-";
// How FILE is named in a message when it is standard output.
constexpr std::string_view STANDARD_OUTPUT_SHOWN = "standard output";
// The ending that chooses WAV when --type is not given, in any case.
constexpr std::string_view WAV_ENDING = ".wav";

// What getopt_long returns for an operand when the short options begin with
// '-': the operand itself is in optarg.
constexpr int OPERAND = 1;

// getopt_long's values for options without a short form: past every
// character, so that they can never clash with one.
constexpr int HELP_OPTION = 0x100;
constexpr int VERSION_OPTION = 0x101;
// A row that is not one of the dialog's number questions.
constexpr int NO_QUESTION = -1;
// What --type takes, as messages and the help name it.
constexpr std::string_view TYPE_VALUES = "raw or wav";

// Every option, in the order --help lists them: the one table that gives
// getopt_long its rows, the help its lines and each value its range.
struct OptionRow {
  const char* name;        // the long form, also the name every message uses
  int letter;              // the short form, or a value past any character
  const char* value_name;  // nullptr when the option takes no value
  const char* meaning;
  int question;  // index in NUMBER_PROMPTS whose range and default apply
};

// The question indices follow the order of NUMBER_PROMPTS in dialog.cc:
// rate, frequency, duration, amplitude, phase, bit width.

constexpr OptionRow OPTION_ROWS[] = {
    {"rate", 'r', "HZ", "samples per second", 0},
    {"frequency", 'f', "HZ", "frequency of the tone", 1},
    {"duration", 'd', "SECONDS", "length in whole seconds", 2},
    {"amplitude", 'a', "PERCENT", "peak in percent of full scale", 3},
    {"phase", 'p', "DEGREES", "phase of the first sample", 4},
    {"bits", 'b', "BITS", "bit width of the full scale", 5},
    {"type", 't', "TYPE", "raw or wav (default: by FILE's ending)", NO_QUESTION},
    {"help", HELP_OPTION, nullptr, "display this help and exit", NO_QUESTION},
    {"version", VERSION_OPTION, nullptr, "output version information and exit", NO_QUESTION},
};

// Every question of the dialog has exactly one option.
constexpr std::size_t rows_with_questions() {
  std::size_t count = 0;
  for (const OptionRow& row : OPTION_ROWS) count += row.question != NO_QUESTION ? 1 : 0;
  return count;
}
static_assert(rows_with_questions() == std::tuple_size_v<std::remove_cvref_t<decltype(NUMBER_PROMPTS)>>);

// Where --help starts each option's meaning: two columns past the longest
// names, "  -a, --amplitude=PERCENT".
constexpr std::size_t HELP_MEANING_COLUMN = 28;

const OptionRow* row_of(int letter) {
  for (const OptionRow& row : OPTION_ROWS) {
    if (row.letter == letter) return &row;
  }
  return nullptr;
}

std::string long_name(const OptionRow& row) { return "--" + std::string(row.name); }

// Whether a number question's row takes `value` on the command line: its
// range, or, for the bit width, its two choices and its default, since
// here 16 is asked for by name rather than reached by falling back.
bool accepts(const NumberPrompt& question, std::int64_t value) {
  if (question.choices_only) {
    return value == question.lowest || value == question.highest || value == question.fallback;
  }
  return value >= question.lowest && value <= question.highest;
}

std::string accepted_values(const NumberPrompt& question) {
  if (question.choices_only) {
    return std::to_string(question.lowest) + ", " + std::to_string(question.highest) + " or " +
           std::to_string(question.fallback);
  }
  return std::to_string(question.lowest) + " to " + std::to_string(question.highest);
}

// A value as a message shows it: as typed, or '' when empty.
std::string shown(std::string_view value) { return value.empty() ? std::string("''") : std::string(value); }

// Larger than every accepted value; longer numbers are held at this size,
// so that no count of digits can overflow and wrap back into a range.
constexpr std::int64_t NUMBER_CEILING = std::int64_t{1} << 40;
constexpr int DECIMAL_BASE = 10;

// A whole decimal number as the dialog reads one, an optional sign and
// digits, but here the digits must be the whole value: "44.1k", "1e3",
// "12abc" and "" are no number at all rather than a number and a rest.
std::optional<std::int64_t> whole_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min(value * DECIMAL_BASE + (c - '0'), NUMBER_CEILING);
  }
  return negative ? -value : value;
}

bool ends_in_wav(std::string_view name) {
  if (name.size() < WAV_ENDING.size()) return false;
  const std::string_view ending = name.substr(name.size() - WAV_ENDING.size());
  return std::equal(ending.begin(), ending.end(), WAV_ENDING.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

CommandLine usage_error(std::string message) {
  CommandLine result;
  result.action = CommandLine::Action::usage_error;
  result.error = std::move(message);
  return result;
}

// Stores one option's value; an error message when the value is refused.
std::optional<std::string> take_value(const OptionRow& row, std::string_view value, CommandLine& command,
                                      std::optional<OutputType>& chosen_type) {
  if (row.question == NO_QUESTION) {  // --type, the one option with words for values
    if (value == "raw") {
      chosen_type = OutputType::raw;
    } else if (value == "wav") {
      chosen_type = OutputType::wav;
    } else {
      return long_name(row) + " " + shown(value) + ": must be " + std::string(TYPE_VALUES);
    }
    return std::nullopt;
  }
  const NumberPrompt& question = NUMBER_PROMPTS[static_cast<std::size_t>(row.question)];
  const std::optional<std::int64_t> number = whole_number(value);
  if (!number)
    return long_name(row) + " " + shown(value) + ": not a whole number; must be " + accepted_values(question);
  if (!accepts(question, *number))
    return long_name(row) + " " + shown(value) + ": must be " + accepted_values(question);
  question.store(command.parameters, static_cast<std::int32_t>(*number));
  return std::nullopt;
}

// The message for what getopt_long refused: a value missing, an option it
// does not know, or a value given to an option that takes none.
std::string refused_option(int result, int unknown, const char* typed) {
  const OptionRow* row = row_of(unknown);
  if (result == ':' && row != nullptr) {
    const std::string accepted = row->question == NO_QUESTION
                                     ? std::string(TYPE_VALUES)
                                     : accepted_values(NUMBER_PROMPTS[static_cast<std::size_t>(row->question)]);
    return long_name(*row) + ": needs a value, " + accepted;
  }
  if (row != nullptr) return long_name(*row) + ": takes no value";
  if (unknown != 0) return std::string("-") + static_cast<char>(unknown) + ": unknown option";
  // An unknown long option: getopt_long leaves no code, only the word.
  const std::string_view word(typed);
  return std::string(word.substr(0, word.find('='))) + ": unknown option";
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
  std::vector<option> long_options;
  // The leading '-' hands every operand back in its place (as code 1), so
  // that options may follow FILE even when POSIXLY_CORRECT would otherwise
  // stop the scan at the first operand. The ':' makes a missing value come
  // back as ':' rather than '?', and opterr = 0 keeps getopt_long's own
  // messages off standard error: every message here names the option by its
  // long name.
  std::string short_options = "-:";
  for (const OptionRow& row : OPTION_ROWS) {
    const int has_value = row.value_name != nullptr ? required_argument : no_argument;
    long_options.push_back({row.name, has_value, nullptr, row.letter});
    if (row.letter < HELP_OPTION) {
      short_options += static_cast<char>(row.letter);
      if (has_value == required_argument) short_options += ':';
    }
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  CommandLine command;
  for (const NumberPrompt& question : NUMBER_PROMPTS) question.store(command.parameters, question.fallback);
  std::optional<OutputType> chosen_type;

  opterr = 0;
  // 0 rather than 1 makes glibc start afresh, so that a second parse in one
  // process (the tests) sees no state of the first.
  optind = 0;
  std::vector<const char*> operands;
  for (;;) {
    const int result = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr);
    if (result == -1) break;
    if (result == OPERAND) {
      operands.push_back(optarg);
      continue;
    }
    if (result == '?' || result == ':') return usage_error(refused_option(result, optopt, argv[optind - 1]));
    if (result == HELP_OPTION) {
      command.action = CommandLine::Action::show_help;
      return command;
    }
    if (result == VERSION_OPTION) {
      command.action = CommandLine::Action::show_version;
      return command;
    }
    const OptionRow* row = row_of(result);
    if (std::optional<std::string> refused = take_value(*row, optarg, command, chosen_type)) {
      return usage_error(std::move(*refused));
    }
  }

  // What follows "--" is left for the caller.
  for (int i = optind; i < argc; ++i) operands.push_back(argv[i]);
  if (operands.empty()) return usage_error("missing FILE: give a file name, or - for standard output");
  if (operands.size() > 1) return usage_error(shown(operands[1]) + ": a second FILE; give one FILE only");
  command.parameters.file_name = operands[0];
  command.type = chosen_type.value_or(ends_in_wav(command.parameters.file_name) ? OutputType::wav : OutputType::raw);
  return command;
}

std::string help_text() {
  std::string text =
      "Usage: tonegen [OPTION]... FILE\n"
      "  or:  tonegen\n"
      "Write a pure sine tone to FILE as raw signed 16-bit little-endian samples\n"
      "of one channel, or as a WAV file. With FILE -, write to standard output.\n"
      "With no arguments, ask for the settings in a dialog instead.\n"
      "\n";
  for (const OptionRow& row : OPTION_ROWS) {
    std::string line = row.letter < HELP_OPTION ? std::string("  -") + static_cast<char>(row.letter) + ", " : "      ";
    line += long_name(row);
    if (row.value_name != nullptr) (line += '=') += row.value_name;
    line.resize(std::max(line.size() + 1, HELP_MEANING_COLUMN), ' ');
    line += row.meaning;
    if (row.question != NO_QUESTION) {
      const NumberPrompt& question = NUMBER_PROMPTS[static_cast<std::size_t>(row.question)];
      line += ", " + accepted_values(question) + " (default " + std::to_string(question.fallback) + ")";
    }
    text += line + '\n';
  }
  text +=
      "\n"
      "Every number is a whole decimal number; when an option is repeated, the\n"
      "last one counts. Without --type, a FILE ending in .wav (any case) gets a\n"
      "WAV header and any other FILE the raw samples.\n"
      "\n"
      "Exit status: 0 when the tone was written, 2 when the command line is wrong\n"
      "or FILE is - on a terminal (no file is touched), 3 when FILE cannot be\n"
      "created or written.\n"
      "\n"
      "Examples:\n"
      "  tonegen -r 44100 -f 440 -d 2 a440.wav\n"
      "  tonegen -r 8000 -f 440 -d 2 - | aplay -f S16_LE -r 8000 -c 1\n";
  return text;
}

std::string version_text() { return std::string(PROGRAM_NAME) + " " + TONEGEN_VERSION + "\n"; }

namespace {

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

// The header (WAV only), then the samples, through the one sink. False at
// the first write that comes up short; what was accepted stays.
bool write_stream(const CommandLine& command, ByteSink& sink, std::int16_t* buffer) {
  if (command.type == OutputType::wav) {
    const WavHeader header = wav_header(command.parameters);
    if (sink.write(header.data(), header.size()) != header.size()) return false;
  }
  return write_tone(command.parameters, sink, buffer) == WriteResult::complete;
}

Outcome write_output(const CommandLine& command) {
  const std::string& name = command.parameters.file_name;
  const bool to_standard_output = name == STANDARD_OUTPUT_NAME;
  if (to_standard_output && ::isatty(STDOUT_FILENO)) {
    return Outcome{EXIT_USAGE, "refusing to write samples to a terminal", true};
  }
  // Reserved before the file is created, so that a run without memory
  // leaves no empty file behind.
  std::unique_ptr<std::int16_t[]> buffer(new (std::nothrow) std::int16_t[BLOCK_SAMPLES]);
  if (!buffer) return Outcome{EXIT_ABNORMAL, "memory exhausted"};

  if (to_standard_output) {
    StandardOutput out;
    if (!write_stream(command, out, buffer.get())) return run_failure(STANDARD_OUTPUT_SHOWN, out.error());
    return {};
  }
  // Opened before it is emptied, so that a file that is standard output
  // already keeps what the caller's redirection holds.
  std::optional<OutputFile> file = OutputFile::open(name);
  if (!file) return run_failure(name, errno);
  if (is_standard_output(file->descriptor())) {
    return Outcome{EXIT_ABNORMAL, name + ": is also standard output; refusing to overwrite it"};
  }
  if (!file->truncate()) return run_failure(name, errno);
  const bool written = write_stream(command, *file, buffer.get());
  // A failed close may have lost accepted data: a failure too.
  const bool closed = file->close();
  if (!written || !closed) return run_failure(name, file->error());
  return {};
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
