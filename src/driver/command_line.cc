#include "driver/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "driver/exit_status.h"
#include "driver/number_rules.h"

#ifndef TONEGEN_VERSION
#error "TONEGEN_VERSION must come from the build (CMake's project version)"
#endif

namespace {

// The ending that chooses WAV when --type is not given, in any case.
constexpr std::string_view WAV_ENDING = ".wav";

// What getopt_long returns for an operand when the short options begin with
// '-': the operand itself is in optarg.
constexpr int OPERAND = 1;

// getopt_long's values for options without a short form: past every
// character, so that they can never clash with one.
constexpr int HELP_OPTION = 0x100;
constexpr int VERSION_OPTION = 0x101;
// What --type takes, as messages and the help name it.
constexpr std::string_view TYPE_VALUES = "raw or wav";

// What an option's value is, which decides how it is read and how its
// messages and its line of the help name what it takes.
enum class Value {
  none,    // takes no value
  number,  // a whole number, judged by the option's question
  type,    // --type's words
};

// Every option, in the order --help lists them: the one table that gives
// getopt_long its rows, the help its lines and each value its range.
struct OptionRow {
  const char* name;        // the long form, also the name every message uses
  int letter;              // the short form, or a value past any character
  const char* value_name;  // what the help calls the value; nullptr for Value::none
  const char* meaning;
  Value value;
  // For Value::number, the question whose range and default the value has;
  // nullptr otherwise.
  const NumberPrompt* question;
};

constexpr OptionRow OPTION_ROWS[] = {
    {"rate", 'r', "HZ", "samples per second", Value::number, &SAMPLE_RATE_QUESTION},
    {"frequency", 'f', "HZ", "frequency of the tone", Value::number, &FREQUENCY_QUESTION},
    {"duration", 'd', "SECONDS", "length in whole seconds", Value::number, &DURATION_QUESTION},
    {"amplitude", 'a', "PERCENT", "peak in percent of full scale", Value::number, &AMPLITUDE_QUESTION},
    {"phase", 'p', "DEGREES", "phase of the first sample", Value::number, &PHASE_QUESTION},
    {"bits", 'b', "BITS", "bit width of the full scale", Value::number, &BIT_WIDTH_QUESTION},
    {"type", 't', "TYPE", "raw or wav (default: by FILE's ending)", Value::type, nullptr},
    {"help", HELP_OPTION, nullptr, "display this help and exit", Value::none, nullptr},
    {"version", VERSION_OPTION, nullptr, "output version information and exit", Value::none, nullptr},
};

// Every question of the dialog has exactly one option, so that the command
// line can set everything the dialog asks. The questions are told apart by
// their prompts: GCC takes no comparison of an object's address as
// constant under the sanitizers, not even with nullptr.
constexpr bool each_question_has_one_option() {
  for (const NumberPrompt* question : NUMBER_PROMPTS) {
    int options = 0;
    for (const OptionRow& row : OPTION_ROWS)
      options += row.value == Value::number && row.question->text == question->text;
    if (options != 1) return false;
  }
  return true;
}
static_assert(each_question_has_one_option());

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

// A value as a message shows it: as typed, or '' when empty.
std::string shown(std::string_view value) { return value.empty() ? std::string("''") : std::string(value); }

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
    value = append_digit(value, c - '0');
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

// What an option's value may be, as its messages and the help say it.
std::string accepted_values(const OptionRow& row) {
  switch (row.value) {
    case Value::number: return accepted_values(*row.question);
    case Value::type: return std::string(TYPE_VALUES);
    case Value::none: break;
  }
  return {};
}

std::string refused_value(const OptionRow& row, std::string_view value, std::string_view why) {
  return long_name(row) + " " + shown(value) + ": " + std::string(why) + accepted_values(row);
}

// Stores one option's value; an error message when the value is refused.
std::optional<std::string> take_value(const OptionRow& row, std::string_view value, CommandLine& command,
                                      std::optional<OutputType>& chosen_type) {
  switch (row.value) {
    case Value::number: {
      const std::optional<std::int64_t> number = whole_number(value);
      if (!number) return refused_value(row, value, "not a whole number; must be ");
      if (!command_line_accepts(*row.question, *number)) return refused_value(row, value, "must be ");
      row.question->store(command.parameters, static_cast<std::int32_t>(*number));
      return std::nullopt;
    }
    case Value::type:
      if (value == "raw") {
        chosen_type = OutputType::raw;
      } else if (value == "wav") {
        chosen_type = OutputType::wav;
      } else {
        return refused_value(row, value, "must be ");
      }
      return std::nullopt;
    case Value::none: break;
  }
  return long_name(row) + ": takes no value";
}

// The message for what getopt_long refused: a value missing, an option it
// does not know, or a value given to an option that takes none.
std::string refused_option(int result, int unknown, const char* typed) {
  const OptionRow* row = row_of(unknown);
  if (result == ':' && row != nullptr) return long_name(*row) + ": needs a value, " + accepted_values(*row);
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
    const int has_value = row.value != Value::none ? required_argument : no_argument;
    long_options.push_back({row.name, has_value, nullptr, row.letter});
    if (row.letter < HELP_OPTION) {
      short_options += static_cast<char>(row.letter);
      if (has_value == required_argument) short_options += ':';
    }
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  CommandLine command;
  for (const NumberPrompt* question : NUMBER_PROMPTS) question->store(command.parameters, question->fallback);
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
    // Every other code getopt_long returns is a letter of OPTION_ROWS.
    const OptionRow* row = row_of(result);
    if (row == nullptr) return usage_error(refused_option('?', result, argv[optind - 1]));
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
    if (row.value == Value::number) {
      line += ", " + accepted_values(*row.question) + " (default " + std::to_string(row.question->fallback) + ")";
    }
    text += line + '\n';
  }
  text +=
      "\n"
      "Every number is a whole decimal number; when an option is repeated, the\n"
      "last one counts. Without --type, a FILE ending in .wav (any case) gets a\n"
      "WAV header and any other FILE the raw samples.\n"
      "\n";
  text += EXIT_STATUS_HELP;
  text +=
      "\n"
      "Examples:\n"
      "  tonegen -r 44100 -f 440 -d 2 a440.wav\n"
      "  tonegen -r 8000 -f 440 -d 2 - | aplay -f S16_LE -r 8000 -c 1\n";
  return text;
}

std::string version_text() { return std::string(PROGRAM_NAME) + " " + TONEGEN_VERSION + "\n"; }
