// What a command line asks for: the settings, the output type and the
// action, as parse_command_line takes them apart. Refused command lines and
// their messages are pinned end to end (tests/e2e/command_line_test.cc),
// where the status and the untouched directory are seen too.

#include "driver/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cstdlib>

#include "make_tone.h"
#include "test_platform.h"

namespace {

using Action = CommandLine::Action;

// Parses `arguments` as given after the program's name.
CommandLine parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "tonegen");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(arguments.size()), argv.data());
}

struct ParseCase {
  const char* name;
  std::vector<std::string> arguments;
  ToneParameters expected;
  OutputType type;
};

// The dialog's defaults: 11025 Hz, 1000 Hz, 10 s, 100 %, 0 degrees, 16 bits.
ToneParameters defaults(std::string file) { return make_tone(11025, 1000, 10, 100, 0, 16, std::move(file)); }

const ParseCase PARSE_CASES[] = {
    {"FileAloneTakesTheDialogsDefaults", {"x.raw"}, defaults("x.raw"), OutputType::raw},
    {"LowestValuesShortForms",
     {"-r", "4000", "-f", "4", "-d", "0", "-a", "0", "-p", "0", "-b", "8", "x.raw"},
     make_tone(4000, 4, 0, 0, 0, 8, "x.raw"),
     OutputType::raw},
    {"HighestValuesLongForms",
     {"--rate=44100", "--frequency", "19997", "--duration=30", "--amplitude", "100", "--phase=360", "--bits", "12",
      "x.raw"},
     make_tone(44100, 19997, 30, 100, 360, 12, "x.raw"),
     OutputType::raw},
    // 16 is a choice here, not a fallback: it must undo an earlier -b 8.
    {"LastRepeatedOptionCounts",
     {"-b", "8", "-r", "8000", "--bits=16", "--rate", "4000", "x.raw"},
     make_tone(4000, 1000, 10, 100, 0, 16, "x.raw"),
     OutputType::raw},
    // As the dialog reads numbers: a sign and leading zeros are allowed.
    {"SignsAndLeadingZeros",
     {"-f", "+440", "-p", "-0", "-r", "0008000", "x.raw"},
     make_tone(8000, 440, 10, 100, 0, 16, "x.raw"),
     OutputType::raw},
    {"ValueJoinedToShortForm",
     {"-r8000", "-f440", "x.raw"},
     make_tone(8000, 440, 10, 100, 0, 16, "x.raw"),
     OutputType::raw},
    {"LongFormAbbreviated",
     {"--freq=440", "--dur", "2", "x.raw"},
     make_tone(11025, 440, 2, 100, 0, 16, "x.raw"),
     OutputType::raw},
    {"OptionsAfterFile", {"x.raw", "-r", "8000"}, make_tone(8000, 1000, 10, 100, 0, 16, "x.raw"), OutputType::raw},
    {"DoubleDashEndsOptions", {"--", "-r"}, defaults("-r"), OutputType::raw},
    {"DashIsStandardOutput", {"-"}, defaults("-"), OutputType::raw},
    // The ending chooses only when --type is not given.
    {"WavEnding", {"a.wav"}, defaults("a.wav"), OutputType::wav},
    {"WavEndingInCapitals", {"dir/A.WaV"}, defaults("dir/A.WaV"), OutputType::wav},
    {"WavEndingAlone", {".wav"}, defaults(".wav"), OutputType::wav},
    {"WavInsideTheName", {"a.wav.raw"}, defaults("a.wav.raw"), OutputType::raw},
    {"WaveEnding", {"a.wave"}, defaults("a.wave"), OutputType::raw},
    {"TypeRawOverWavEnding", {"-t", "raw", "a.wav"}, defaults("a.wav"), OutputType::raw},
    {"TypeWavOnRawName", {"--type=wav", "a.raw"}, defaults("a.raw"), OutputType::wav},
    {"TypeWavToStandardOutput", {"-t", "wav", "-"}, defaults("-"), OutputType::wav},
    {"LastTypeCounts", {"-t", "wav", "-t", "raw", "a.raw"}, defaults("a.raw"), OutputType::raw},
    // No length limit: the dialog's 127 characters is a limit of its reading.
    {"LongName", {std::string(300, 'n')}, defaults(std::string(300, 'n')), OutputType::raw},
};

TEST(CommandLineTest, FillsTheSettingsAndTheType) {
  for (const ParseCase& c : PARSE_CASES) {
    SCOPED_TRACE(c.name);
    const CommandLine command = parse(c.arguments);
    ASSERT_EQ(command.action, Action::write_tone) << command.error;
    const ToneParameters& p = command.parameters;
    EXPECT_EQ(p.file_name, c.expected.file_name);
    EXPECT_EQ(p.sample_rate, c.expected.sample_rate);
    EXPECT_EQ(p.frequency, c.expected.frequency);
    EXPECT_EQ(p.duration, c.expected.duration);
    EXPECT_EQ(p.amplitude, c.expected.amplitude);
    EXPECT_EQ(p.phase, c.expected.phase);
    EXPECT_EQ(p.bit_width, c.expected.bit_width);
    EXPECT_EQ(command.type, c.type);
  }
}

struct ActionCase {
  const char* name;
  std::vector<std::string> arguments;
  Action expected;
};

// --help and --version act where they stand: what comes after is not read,
// what came before must already be right.
const ActionCase ACTION_CASES[] = {
    {"Help", {"--help"}, Action::show_help},
    {"Version", {"--version"}, Action::show_version},
    {"HelpBeforeAWrongOption", {"--help", "--bogus"}, Action::show_help},
    {"HelpAmongSettings", {"-r", "8000", "--help", "x.raw"}, Action::show_help},
    {"WrongOptionBeforeHelp", {"--bogus", "--help"}, Action::usage_error},
    {"VersionAfterFile", {"x.raw", "--version"}, Action::show_version},
    {"HelpAfterDoubleDashIsAFile", {"--", "--help"}, Action::write_tone},
};

TEST(CommandLineTest, HelpAndVersionActWhereTheyStand) {
  for (const ActionCase& c : ACTION_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.arguments).action, c.expected);
  }
}

// A second parse in the same process starts afresh: getopt_long keeps its
// place in globals.
TEST(CommandLineTest, EachParseStartsAfresh) {
  ASSERT_EQ(parse({"-r", "8000", "a.raw", "b.raw"}).action, Action::usage_error);
  const CommandLine second = parse({"-f", "440", "c.raw"});
  ASSERT_EQ(second.action, Action::write_tone) << second.error;
  EXPECT_EQ(second.parameters.file_name, "c.raw");
  EXPECT_EQ(second.parameters.sample_rate, 11025);
  EXPECT_EQ(second.parameters.frequency, 440);
}

// POSIXLY_CORRECT makes glibc's getopt stop at the first operand; options
// after FILE must still count, as the usage text promises, and an operand
// after "--" is still a second FILE.
TEST(CommandLineTest, OptionsAfterFileCountWithPosixlyCorrect) {
  ASSERT_EQ(set_environment("POSIXLY_CORRECT", "1"), 0);
  const CommandLine after_file = parse({"p.raw", "-d", "1"});
  const CommandLine two_files = parse({"p.raw", "--", "-"});
  unset_environment("POSIXLY_CORRECT");
  ASSERT_EQ(after_file.action, Action::write_tone) << after_file.error;
  EXPECT_EQ(after_file.parameters.file_name, "p.raw");
  EXPECT_EQ(after_file.parameters.duration, 1);
  EXPECT_EQ(two_files.action, Action::usage_error);
  EXPECT_EQ(two_files.error, "-: a second FILE; give one FILE only");
}

}  // namespace
