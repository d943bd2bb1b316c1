// SPDX-License-Identifier: MIT
// The built program driven by its command line: refused command lines,
// the file it writes against the dialog's, WAV read back by other readers,
// standard output into pipes, terminals and full devices.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "make_tone.h"
#include "run_support.h"
#include "scratch_directory.h"

namespace {

using e2e::RunResult;
using Arguments = std::vector<std::string>;

constexpr std::string_view TRY_HELP = "Try 'tonegen --help' for more information.\n";
constexpr int EXIT_USAGE = 2;
constexpr std::size_t SAMPLE_BYTES = sizeof(std::int16_t);
constexpr std::size_t WAV_HEADER_BYTES = 44;

// The largest tone: 2 x 30 x 44100 = 2646000 bytes, far more than a pipe
// holds (64 KiB), so that a reader that stops early is still met.
const Arguments LARGEST = {"-r", "44100", "-f", "19997", "-d", "30"};

std::string usage_error(std::string_view message) {
  return "tonegen: " + std::string(message) + "\n" + std::string(TRY_HELP);
}

Arguments with(Arguments arguments, std::initializer_list<std::string> more) {
  arguments.insert(arguments.end(), more);
  return arguments;
}

// Reads `fd` until its writer closes it or `deadline` passes.
std::string read_until_closed(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string data;
  char chunk[65536];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  return data;
}

class CommandLineRunTest : public testing::Test {
 protected:
  RunResult run(Arguments arguments, std::optional<rlim_t> file_size_limit = std::nullopt) {
    e2e::RunOptions options;
    options.file_size_limit = file_size_limit;
    options.arguments = std::move(arguments);
    return e2e::run_tonegen("", dir_.path(), options);
  }
  std::optional<std::string> file(const std::string& name) const { return e2e::read_file(dir_.path() / name); }

  ScratchDirectory dir_;
};

// ---- The table of command lines ----

struct CommandLineCase {
  const char* name;
  Arguments arguments;
  int status;
  std::string err;        // all of standard error
  const char* file;       // the one file the run leaves, or nullptr for none
  std::size_t file_size;  // its length in bytes
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTableTest : public CommandLineRunTest, public testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTableTest, StatusMessageAndFile) {
  const CommandLineCase& c = GetParam();
  const RunResult r = run(c.arguments);
  EXPECT_TRUE(e2e::exited_with(r, c.status));
  EXPECT_EQ(r.err, c.err);
  // Standard output carries samples only, and here none were asked for.
  EXPECT_EQ(r.out, "");
  if (c.file == nullptr) {
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{});
  } else {
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{c.file});
    const std::optional<std::string> bytes = file(c.file);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), c.file_size);
  }
}

// One second of 8000 samples per second unless a case says otherwise.
Arguments short_tone(std::initializer_list<std::string> arguments) {
  return with({"-r", "8000", "-d", "1"}, arguments);
}

// The same with --legacy, the dialog's computation and ranges.
Arguments legacy_tone(std::initializer_list<std::string> arguments) {
  return with({"--legacy", "-r", "8000", "-d", "1"}, arguments);
}

constexpr std::size_t SHORT_TONE_BYTES = 16000;
// WAV headers: the 44-byte PCM one (8 and 16 bits of one or two channels),
// the extensible one (68 bytes), float's with its fact chunk (80), and RF64
// with its ds64 chunk (36 more).
constexpr std::size_t EXTENSIBLE_HEADER_BYTES = 68;
constexpr std::size_t FLOAT_HEADER_BYTES = 80;
constexpr std::size_t DS64_BYTES = 36;

std::string refused_ending(std::string_view name, std::string_view format, std::string_view converter) {
  return usage_error(std::string(name) + ": cannot write " + std::string(format) +
                     "; write WAV and convert it, for example tonegen -t wav ... - | " + std::string(converter) + " " +
                     std::string(name));
}

const CommandLineCase COMMAND_LINE_CASES[] = {
    // --legacy: every option at both ends of its range, accepted. Sizes are
    // 2 x duration x rate.
    {"RateLowest", {"--legacy", "-d", "1", "-r", "4000", "x.raw"}, 0, "", "x.raw", 8000},
    {"RateHighest", {"--legacy", "-d", "1", "--rate", "44100", "x.raw"}, 0, "", "x.raw", 88200},
    {"FrequencyLowest", legacy_tone({"-f", "4", "x.raw"}), 0, "", "x.raw", SHORT_TONE_BYTES},
    {"FrequencyHighest", legacy_tone({"--frequency=19997", "x.raw"}), 0, "", "x.raw", SHORT_TONE_BYTES},
    {"DurationZero", {"--legacy", "-d", "0", "x.raw"}, 0, "", "x.raw", 0},
    {"DurationHighest", {"--legacy", "-r", "4000", "--duration", "30", "x.raw"}, 0, "", "x.raw", 240000},
    {"AmplitudeZero", legacy_tone({"-a", "0", "x.raw"}), 0, "", "x.raw", SHORT_TONE_BYTES},
    {"AmplitudeHighest", legacy_tone({"--amplitude", "100", "x.raw"}), 0, "", "x.raw", SHORT_TONE_BYTES},
    {"PhaseZero", legacy_tone({"-p", "0", "x.raw"}), 0, "", "x.raw", SHORT_TONE_BYTES},
    {"PhaseHighest", legacy_tone({"--phase=360", "x.raw"}), 0, "", "x.raw", SHORT_TONE_BYTES},
    {"Bits8", legacy_tone({"-b", "8", "x.raw"}), 0, "", "x.raw", SHORT_TONE_BYTES},
    {"Bits12", legacy_tone({"--bits", "12", "x.raw"}), 0, "", "x.raw", SHORT_TONE_BYTES},
    {"Bits16", legacy_tone({"-b16", "x.raw"}), 0, "", "x.raw", SHORT_TONE_BYTES},
    {"LegacyTypeWav", legacy_tone({"-t", "wav", "x.raw"}), 0, "", "x.raw", WAV_HEADER_BYTES + SHORT_TONE_BYTES},
    {"LegacyRf64", legacy_tone({"-t", "rf64", "x.raw"}), 0, "", "x.raw",
     WAV_HEADER_BYTES + DS64_BYTES + SHORT_TONE_BYTES},
    {"LegacyLast", {"-r", "8000", "-d", "1", "x.raw", "--legacy"}, 0, "", "x.raw", SHORT_TONE_BYTES},

    // The ideal tone: N x channels x the sample's bytes, after any header.
    {"IdealDefaults", {"x.raw"}, 0, "", "x.raw", 2 * 110250},
    {"TypeWav", short_tone({"-t", "wav", "x.raw"}), 0, "", "x.raw", WAV_HEADER_BYTES + SHORT_TONE_BYTES},
    {"TypeWavInCapitals", short_tone({"--type", "WAV", "x.raw"}), 0, "", "x.raw", WAV_HEADER_BYTES + SHORT_TONE_BYTES},
    {"TypeRaw", short_tone({"--type=raw", "x.wav"}), 0, "", "x.wav", SHORT_TONE_BYTES},
    {"TypeRawOnAFlacName", short_tone({"--type=raw", "x.flac"}), 0, "", "x.flac", SHORT_TONE_BYTES},
    {"WavByEnding", short_tone({"x.WAV"}), 0, "", "x.WAV", WAV_HEADER_BYTES + SHORT_TONE_BYTES},
    {"Rf64", short_tone({"-t", "RF64", "x.wav"}), 0, "", "x.wav", WAV_HEADER_BYTES + DS64_BYTES + SHORT_TONE_BYTES},
    {"EightBits", short_tone({"-b", "8", "x.raw"}), 0, "", "x.raw", 8000},
    {"TwentyFourBitsStereoWav", short_tone({"-b", "24", "-c", "2", "x.wav"}), 0, "", "x.wav",
     EXTENSIBLE_HEADER_BYTES + 48000},
    {"ThirtyTwoBits", short_tone({"-b", "32", "x.raw"}), 0, "", "x.raw", 32000},
    {"FloatWav", short_tone({"--float", "x.wav"}), 0, "", "x.wav", FLOAT_HEADER_BYTES + 32000},
    {"EightChannels", short_tone({"--channels", "8", "x.raw"}), 0, "", "x.raw", 8 * SHORT_TONE_BYTES},
    // An odd data length gets the pad byte RIFF asks for.
    {"OddEightBitWav", {"-r", "8000", "-n", "8001", "-b", "8", "x.wav"}, 0, "", "x.wav", WAV_HEADER_BYTES + 8001 + 1},
    {"DecimalDuration",
     {"-r", "48000", "-f", "997", "-b", "24", "-d", "1.5", "a.wav"},
     0,
     "",
     "a.wav",
     EXTENSIBLE_HEADER_BYTES + 3 * 72000},
    {"Samples", {"-n", "1000", "x.raw"}, 0, "", "x.raw", 2000},
    {"ZeroSamples", {"-n", "0", "x.raw"}, 0, "", "x.raw", 0},
    {"CyclesForAnFft",
     {"-r", "48000", "-n", "65536", "--cycles", "1001", "--float", "fft.raw"},
     0,
     "",
     "fft.raw",
     4 * 65536},
    {"LevelInDecibels", short_tone({"-a", "-6dB", "x.raw"}), 0, "", "x.raw", SHORT_TONE_BYTES},
    {"FractionalPhaseAndFrequency", short_tone({"-p", "90.5", "-f", "997.3", "x.raw"}), 0, "", "x.raw",
     SHORT_TONE_BYTES},
    {"RateAfterFrequency", {"-f", "20000", "-r", "48000", "-n", "100", "x.raw"}, 0, "", "x.raw", 200},
    // After --, a word that looks like an option is FILE.
    {"DoubleDashThenDashName", short_tone({"--", "-r"}), 0, "", "-r", SHORT_TONE_BYTES},

    // The ideal tone's refusals.
    {"FrequencyAboveHalfTheRate",
     {"--rate", "48000", "--frequency", "30000", "x.raw"},
     EXIT_USAGE,
     usage_error("--frequency 30000: above half the rate (24000 at --rate 48000)"),
     nullptr,
     0},
    {"FrequencyBeforeTheRateThatRefusesIt",
     {"-f", "30000", "-r", "48000", "x.raw"},
     EXIT_USAGE,
     usage_error("--frequency 30000: above half the rate (24000 at --rate 48000)"),
     nullptr,
     0},
    {"TooManyDigits",
     {"--frequency", "997.1234567", "x.raw"},
     EXIT_USAGE,
     usage_error("--frequency 997.1234567: at most 6 digits after the point"),
     nullptr,
     0},
    {"CyclesWithFrequency",
     {"--cycles", "10", "-f", "997", "x.raw"},
     EXIT_USAGE,
     usage_error("--frequency and --cycles: give one of them, not both"),
     nullptr,
     0},
    {"CyclesAboveHalfTheSamples",
     {"-n", "100", "--cycles", "51", "x.raw"},
     EXIT_USAGE,
     usage_error("--cycles 51: above half the samples (50 of 100)"),
     nullptr,
     0},
    {"DurationWithSamples",
     {"-n", "100", "-d", "1", "x.raw"},
     EXIT_USAGE,
     usage_error("--duration and --samples: give one of them, not both"),
     nullptr,
     0},
    {"SamplesAbove2To40",
     {"-n", "1099511627777", "x.raw"},
     EXIT_USAGE,
     usage_error("--samples 1099511627777: must be 0 to 1099511627776"),
     nullptr,
     0},
    {"DurationAbove2To40Samples",
     {"-r", "1000000", "-d", "1099512", "x.raw"},
     EXIT_USAGE,
     usage_error("--duration 1099512: more than 2^40 (1099511627776) samples at --rate 1000000"),
     nullptr,
     0},
    {"LevelAboveFullScale", short_tone({"-a", "1dB", "x.raw"}), EXIT_USAGE,
     usage_error("--amplitude 1dB: must be 0 to 100 percent, or -200dB to 0dB"), nullptr, 0},
    {"PercentAboveFullScale", short_tone({"-a", "101", "x.raw"}), EXIT_USAGE,
     usage_error("--amplitude 101: must be 0 to 100 percent, or -200dB to 0dB"), nullptr, 0},
    {"LevelTooQuiet", short_tone({"-a", "-201dB", "x.raw"}), EXIT_USAGE,
     usage_error("--amplitude -201dB: must be 0 to 100 percent, or -200dB to 0dB"), nullptr, 0},
    {"RateZero", short_tone({"-r", "0", "x.raw"}), EXIT_USAGE, usage_error("--rate 0: must be 1 to 1000000"), nullptr,
     0},
    {"RateAboveAMillion", short_tone({"-r", "1000001", "x.raw"}), EXIT_USAGE,
     usage_error("--rate 1000001: must be 1 to 1000000"), nullptr, 0},
    {"IdealBits12", short_tone({"--bits", "12", "x.raw"}), EXIT_USAGE, usage_error("--bits 12: only with --legacy"),
     nullptr, 0},
    {"Bits20", short_tone({"--bits", "20", "x.raw"}), EXIT_USAGE, usage_error("--bits 20: must be 8, 16, 24 or 32"),
     nullptr, 0},
    {"BitsWithFloat", short_tone({"-b", "16", "--float", "x.raw"}), EXIT_USAGE,
     usage_error("--bits and --float: give one of them, not both"), nullptr, 0},
    {"NineChannels", short_tone({"-c", "9", "x.raw"}), EXIT_USAGE, usage_error("--channels 9: must be 1 to 8"), nullptr,
     0},
    {"PhaseNegative", short_tone({"-p", "-1", "x.raw"}), EXIT_USAGE, usage_error("--phase -1: must be 0 to 360"),
     nullptr, 0},
    {"PhaseAbove", short_tone({"-p", "361", "x.raw"}), EXIT_USAGE, usage_error("--phase 361: must be 0 to 360"),
     nullptr, 0},
    {"DurationNotANumber",
     {"-d", "1e3", "x.raw"},
     EXIT_USAGE,
     usage_error("--duration 1e3: not a number; must be 0 or more"),
     nullptr,
     0},
    {"RateNotWhole", short_tone({"-r", "44.1k", "x.raw"}), EXIT_USAGE,
     usage_error("--rate 44.1k: not a whole number; must be 1 to 1000000"), nullptr, 0},
    {"TypeUnknown", short_tone({"-t", "mp3", "x.raw"}), EXIT_USAGE, usage_error("--type mp3: must be raw, wav or rf64"),
     nullptr, 0},
    // Formats this program does not write: refused by the ending alone.
    {"FlacEnding", short_tone({"j.flac"}), EXIT_USAGE, refused_ending("j.flac", "FLAC", "sox -t wav -"), nullptr, 0},
    {"Mp3Ending", short_tone({"j.MP3"}), EXIT_USAGE, refused_ending("j.MP3", "MP3", "ffmpeg -i -"), nullptr, 0},
    {"OggEnding", short_tone({"j.ogg"}), EXIT_USAGE, refused_ending("j.ogg", "Ogg", "sox -t wav -"), nullptr, 0},
    {"M4aEnding", short_tone({"j.m4a"}), EXIT_USAGE, refused_ending("j.m4a", "M4A", "ffmpeg -i -"), nullptr, 0},
    {"AiffEnding", legacy_tone({"j.Aiff"}), EXIT_USAGE, refused_ending("j.Aiff", "AIFF", "sox -t wav -"), nullptr, 0},

    // --legacy: the dialog's ranges, named so. Just outside every range,
    // named by the long form whichever was typed.
    {"LegacyRateBelow", legacy_tone({"-r", "3999", "x.raw"}), EXIT_USAGE,
     usage_error("--rate 3999: must be 4000 to 44100 with --legacy"), nullptr, 0},
    {"LegacyRateAbove", legacy_tone({"--rate=44101", "x.raw"}), EXIT_USAGE,
     usage_error("--rate 44101: must be 4000 to 44100 with --legacy"), nullptr, 0},
    {"LegacyRateIdealOnly",
     {"--rate", "48000", "x.raw", "--legacy"},
     EXIT_USAGE,
     usage_error("--rate 48000: must be 4000 to 44100 with --legacy"),
     nullptr,
     0},
    // 2^32 + 4000: a 32-bit reading would wrap it to 4000.
    {"RateWrapsIn32Bits", legacy_tone({"-r", "4294971296", "x.raw"}), EXIT_USAGE,
     usage_error("--rate 4294971296: must be 4000 to 44100 with --legacy"), nullptr, 0},
    {"IdealRateWrapsIn32Bits", short_tone({"-r", "4294967297", "x.raw"}), EXIT_USAGE,
     usage_error("--rate 4294967297: must be 1 to 1000000"), nullptr, 0},
    // 2^64 + 1: a 64-bit reading would wrap it to 1.
    {"DurationWrapsIn64Bits",
     {"--legacy", "--duration", "18446744073709551617", "x.raw"},
     EXIT_USAGE,
     usage_error("--duration 18446744073709551617: must be 0 to 30 with --legacy"),
     nullptr,
     0},
    {"FrequencyBelow", legacy_tone({"-f", "3", "x.raw"}), EXIT_USAGE,
     usage_error("--frequency 3: must be 4 to 19997 with --legacy"), nullptr, 0},
    {"FrequencyAbove", legacy_tone({"-f", "19998", "x.raw"}), EXIT_USAGE,
     usage_error("--frequency 19998: must be 4 to 19997 with --legacy"), nullptr, 0},
    {"DurationNegative",
     {"--legacy", "-d", "-1", "x.raw"},
     EXIT_USAGE,
     usage_error("--duration -1: must be 0 to 30 with --legacy"),
     nullptr,
     0},
    {"DurationAbove",
     {"--legacy", "--duration", "31", "x.raw"},
     EXIT_USAGE,
     usage_error("--duration 31: must be 0 to 30 with --legacy"),
     nullptr,
     0},
    {"AmplitudeAbove", legacy_tone({"-a", "101", "x.raw"}), EXIT_USAGE,
     usage_error("--amplitude 101: must be 0 to 100 with --legacy"), nullptr, 0},
    {"LegacyPhaseNegative", legacy_tone({"-p", "-1", "x.raw"}), EXIT_USAGE,
     usage_error("--phase -1: must be 0 to 360 with --legacy"), nullptr, 0},
    {"LegacyPhaseAbove", legacy_tone({"-p", "361", "x.raw"}), EXIT_USAGE,
     usage_error("--phase 361: must be 0 to 360 with --legacy"), nullptr, 0},
    {"BitsBelow", legacy_tone({"-b", "7", "x.raw"}), EXIT_USAGE,
     usage_error("--bits 7: must be 8, 12 or 16 with --legacy"), nullptr, 0},
    {"BitsBetweenChoices", legacy_tone({"-b", "10", "x.raw"}), EXIT_USAGE,
     usage_error("--bits 10: must be 8, 12 or 16 with --legacy"), nullptr, 0},
    {"BitsAbove", legacy_tone({"--bits=17", "x.raw"}), EXIT_USAGE,
     usage_error("--bits 17: must be 8, 12 or 16 with --legacy"), nullptr, 0},
    {"LegacyBits24", legacy_tone({"--bits=24", "x.raw"}), EXIT_USAGE,
     usage_error("--bits 24: must be 8, 12 or 16 with --legacy"), nullptr, 0},
    {"LegacyFloat", legacy_tone({"--float", "x.raw"}), EXIT_USAGE, usage_error("--float: not with --legacy"), nullptr,
     0},
    {"LegacyChannels", legacy_tone({"--channels", "2", "x.raw"}), EXIT_USAGE,
     usage_error("--channels 2: only 1 with --legacy"), nullptr, 0},
    {"LegacyCycles", legacy_tone({"--cycles", "2", "x.raw"}), EXIT_USAGE, usage_error("--cycles 2: not with --legacy"),
     nullptr, 0},
    {"LegacySamples",
     {"--legacy", "-n", "100", "x.raw"},
     EXIT_USAGE,
     usage_error("--samples 100: not with --legacy"),
     nullptr,
     0},
    {"LegacyDecibels", legacy_tone({"--amplitude", "-6dB", "x.raw"}), EXIT_USAGE,
     usage_error("--amplitude -6dB: not a whole number; must be 0 to 100 with --legacy"), nullptr, 0},
    {"TypeInCapitalsWithLegacy", legacy_tone({"--type", "WAV", "x.raw"}), 0, "", "x.raw",
     WAV_HEADER_BYTES + SHORT_TONE_BYTES},

    // Not whole decimal numbers, with --legacy.
    {"RateWithUnit", legacy_tone({"-r", "44.1k", "x.raw"}), EXIT_USAGE,
     usage_error("--rate 44.1k: not a whole number; must be 4000 to 44100 with --legacy"), nullptr, 0},
    {"FrequencyWithExponent", legacy_tone({"-f", "1e3", "x.raw"}), EXIT_USAGE,
     usage_error("--frequency 1e3: not a whole number; must be 4 to 19997 with --legacy"), nullptr, 0},
    {"FrequencyWithFraction", legacy_tone({"-f", "997.3", "x.raw"}), EXIT_USAGE,
     usage_error("--frequency 997.3: not a whole number; must be 4 to 19997 with --legacy"), nullptr, 0},
    {"AmplitudeWithTail", legacy_tone({"-a", "12abc", "x.raw"}), EXIT_USAGE,
     usage_error("--amplitude 12abc: not a whole number; must be 0 to 100 with --legacy"), nullptr, 0},
    {"PhaseEmpty", legacy_tone({"--phase=", "x.raw"}), EXIT_USAGE,
     usage_error("--phase '': not a whole number; must be 0 to 360 with --legacy"), nullptr, 0},
    {"BitsSignAlone", legacy_tone({"-b", "+", "x.raw"}), EXIT_USAGE,
     usage_error("--bits +: not a whole number; must be 8, 12 or 16 with --legacy"), nullptr, 0},
    {"DurationWithBlank",
     {"--legacy", "-d", " 1", "x.raw"},
     EXIT_USAGE,
     usage_error("--duration  1: not a whole number; must be 0 to 30 with --legacy"),
     nullptr,
     0},
    {"IdealDurationWithBlank",
     {"-d", " 1", "x.raw"},
     EXIT_USAGE,
     usage_error("--duration  1: not a number; must be 0 or more"),
     nullptr,
     0},

    // A value missing at the end of the line.
    {"RateMissing",
     {"--legacy", "x.raw", "-r"},
     EXIT_USAGE,
     usage_error("--rate: needs a value, 4000 to 44100 with --legacy"),
     nullptr,
     0},
    {"IdealRateMissing", {"x.raw", "-r"}, EXIT_USAGE, usage_error("--rate: needs a value, 1 to 1000000"), nullptr, 0},
    {"FrequencyMissing",
     {"--legacy", "x.raw", "--frequency"},
     EXIT_USAGE,
     usage_error("--frequency: needs a value, 4 to 19997 with --legacy"),
     nullptr,
     0},
    {"TypeMissing", {"x.raw", "-t"}, EXIT_USAGE, usage_error("--type: needs a value, raw, wav or rf64"), nullptr, 0},

    // FILE missing or given twice.
    {"FileMissing",
     {"-r", "8000"},
     EXIT_USAGE,
     usage_error("missing FILE: give a file name, or - for standard output"),
     nullptr,
     0},
    {"SecondFile", short_tone({"a.raw", "b.raw"}), EXIT_USAGE, usage_error("b.raw: a second FILE; give one FILE only"),
     nullptr, 0},
    {"SecondFileAfterDoubleDash", short_tone({"a.raw", "--", "-b"}), EXIT_USAGE,
     usage_error("-b: a second FILE; give one FILE only"), nullptr, 0},

    // Options the program does not have.
    {"UnknownShortOption", short_tone({"-x", "x.raw"}), EXIT_USAGE, usage_error("-x: unknown option"), nullptr, 0},
    {"UnknownLongOption", short_tone({"--volume=3", "x.raw"}), EXIT_USAGE, usage_error("--volume: unknown option"),
     nullptr, 0},
    {"AmbiguousAbbreviation", short_tone({"--c", "2", "x.raw"}), EXIT_USAGE,
     usage_error("--c: ambiguous; --cycles or --channels"), nullptr, 0},
    {"ValueForHelp", {"--help=all"}, EXIT_USAGE, usage_error("--help: takes no value"), nullptr, 0},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, CommandLineTableTest, testing::ValuesIn(COMMAND_LINE_CASES),
                         [](const testing::TestParamInfo<CommandLineCase>& test_info) { return test_info.param.name; });

// A refused command line leaves an existing FILE as it was, not truncated:
// a value judged only once every option is read, a refused ending, a vector
// path the machine does not have.
TEST_F(CommandLineRunTest, RefusedCommandLineLeavesAnExistingFile) {
  const std::string kept(1000, '\x55');
  struct Refused {
    Arguments arguments;
    std::vector<std::string> environment;
  };
  const Refused refused[] = {
      {{"-r", "48000", "x.raw", "--legacy"}, {}},
      {{"-f", "30000", "x.raw", "-r", "48000"}, {}},
      {{"x.flac"}, {}},
      {{"x.raw"}, {"TONEGEN_VECTOR_PATH=no-such-path"}},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.arguments.back());
    const std::string name = c.arguments.back() == "x.flac" ? "x.flac" : "x.raw";
    std::ofstream(dir_.path() / name, std::ios::binary) << kept;
    e2e::RunOptions options;
    options.arguments = c.arguments;
    options.environment = c.environment;
    const RunResult r = e2e::run_tonegen("", dir_.path(), options);
    EXPECT_TRUE(e2e::exited_with(r, EXIT_USAGE));
    EXPECT_EQ(file(name), kept);
    std::filesystem::remove(dir_.path() / name);
  }
}

// ---- The same tone as the dialog's ----

struct SameToneCase {
  const char* name;
  ToneParameters tone;
  Arguments arguments;  // the command line for `tone`
};

// The dialog's answers for `tone`, all on one line.
std::string dialog_answers(const ToneParameters& tone) {
  return tone.file_name + " " + std::to_string(tone.sample_rate) + " " + std::to_string(tone.frequency) + " " +
         std::to_string(tone.duration) + " " + std::to_string(tone.amplitude) + " " + std::to_string(tone.phase) + " " +
         std::to_string(tone.bit_width) + "\n";
}

const SameToneCase SAME_TONE_CASES[] = {
    // No option at all: the defaults on both sides.
    // No option but --legacy: the defaults on both sides.
    {"Defaults", make_tone(11025, 1000, 10, 100, 0, 16, "dialog.raw"), {"--legacy", "cli.raw"}},
    {"Largest", make_tone(44100, 19997, 30, 100, 0, 16, "dialog.raw"), with(LARGEST, {"--legacy", "cli.raw"})},
    {"EightBits",
     make_tone(8000, 440, 2, 100, 0, 8, "dialog.raw"),
     {"--bits=8", "--rate=8000", "--frequency=440", "--duration=2", "--legacy", "cli.raw"}},
    {"TwelveBits",
     make_tone(22050, 3000, 3, 75, 0, 12, "dialog.raw"),
     {"--legacy", "-b", "12", "-r", "22050", "-f", "3000", "-d", "3", "-a", "75", "cli.raw"}},
    {"OddPhase",
     make_tone(16000, 997, 2, 33, 293, 16, "dialog.raw"),
     {"-p", "293", "-a", "33", "-f", "997", "-r", "16000", "-d", "2", "cli.raw", "--legacy"}},
    // The dialog always writes raw samples: so does --legacy with --type raw.
    {"RawUnderAWavName",
     make_tone(8000, 1000, 1, 100, 90, 16, "dialog.wav"),
     {"--legacy", "-t", "raw", "-r", "8000", "-d", "1", "-p", "90", "cli.raw"}},
};

TEST_F(CommandLineRunTest, SameSettingsGiveTheDialogsFile) {
  for (const SameToneCase& c : SAME_TONE_CASES) {
    SCOPED_TRACE(c.name);
    const RunResult dialog = e2e::run_tonegen(dialog_answers(c.tone), dir_.path());
    ASSERT_TRUE(e2e::exited_with(dialog, 0));
    const RunResult command_line = run(c.arguments);
    ASSERT_TRUE(e2e::exited_with(command_line, 0));
    EXPECT_EQ(command_line.out, "");
    EXPECT_EQ(command_line.err, "");
    const std::optional<std::string> from_dialog = file(c.tone.file_name);
    const std::optional<std::string> from_command_line = file("cli.raw");
    ASSERT_TRUE(from_dialog && from_command_line);
    EXPECT_EQ(from_dialog->size(), SAMPLE_BYTES * c.tone.duration * c.tone.sample_rate);
    EXPECT_TRUE(e2e::same_bytes(*from_command_line, *from_dialog));
  }
}

// ---- WAV read back by other programs ----

// Python's own WAV reader: its view of the format, and the frames it reads
// written to a second file.
constexpr char PYTHON_WAVE_READER[] =
    "import sys, wave\n"
    "w = wave.open(sys.argv[1], \"rb\")\n"
    "print(w.getframerate(), w.getsampwidth(), w.getnchannels(), w.getnframes(), w.getcomptype())\n"
    "open(sys.argv[2], \"wb\").write(w.readframes(w.getnframes()))\n";

struct WavCase {
  const char* name;
  Arguments settings;  // without FILE
  std::uint32_t rate;
  std::uint32_t frames;
};

const WavCase WAV_CASES[] = {
    {"OneSecondAt8000", {"-r", "8000", "-f", "440", "-d", "1", "-a", "50"}, 8000, 8000},
    {"Largest", LARGEST, 44100, 1323000},
    {"TwelveBitsOddPhase", {"--legacy", "-r", "11025", "-d", "2", "-b", "12", "-p", "77"}, 11025, 22050},
    {"LegacyLargest", with(LARGEST, {"--legacy"}), 44100, 1323000},
};

TEST_F(CommandLineRunTest, WavIsReadBackByPythonAndSoxAsTheRawSamples) {
  for (const WavCase& c : WAV_CASES) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(e2e::exited_with(run(with(c.settings, {"tone.wav"})), 0));
    ASSERT_TRUE(e2e::exited_with(run(with(c.settings, {"tone.raw"})), 0));
    const std::optional<std::string> wav = file("tone.wav");
    const std::optional<std::string> raw = file("tone.raw");
    ASSERT_TRUE(wav && raw);
    EXPECT_EQ(raw->size(), SAMPLE_BYTES * c.frames);
    // The header, then exactly the raw file.
    ASSERT_EQ(wav->size(), WAV_HEADER_BYTES + raw->size());
    EXPECT_TRUE(e2e::same_bytes(std::string_view(*wav).substr(WAV_HEADER_BYTES), *raw));

    const std::string wav_path = (dir_.path() / "tone.wav").string();
    const std::string frames_path = (dir_.path() / "frames").string();
    EXPECT_EQ(
        e2e::command_output("python3 -c '" + std::string(PYTHON_WAVE_READER) + "' " + wav_path + " " + frames_path),
        std::to_string(c.rate) + " 2 1 " + std::to_string(c.frames) + " NONE\n");
    const std::optional<std::string> frames = e2e::read_file(frames_path);
    ASSERT_TRUE(frames.has_value());
    EXPECT_TRUE(e2e::same_bytes(*frames, *raw));

    // sox's reader: rate, channels, sample count, bits and encoding.
    EXPECT_EQ(e2e::command_output("sox --i -r " + wav_path), std::to_string(c.rate) + "\n");
    EXPECT_EQ(e2e::command_output("sox --i -c " + wav_path), "1\n");
    EXPECT_EQ(e2e::command_output("sox --i -s " + wav_path), std::to_string(c.frames) + "\n");
    EXPECT_EQ(e2e::command_output("sox --i -b " + wav_path), "16\n");
    EXPECT_EQ(e2e::command_output("sox --i -e " + wav_path), "Signed Integer PCM\n");
    std::filesystem::remove(frames_path);
  }
}

// ---- Standard output ----

// FILE - into a pipe: the same bytes as a file, raw or WAV, and nothing
// else on either stream.
TEST_F(CommandLineRunTest, DashIntoAPipeGivesTheFilesBytes) {
  for (const char* type : {"raw", "wav"}) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(e2e::exited_with(run(with(LARGEST, {"-t", type, "tone"})), 0));
    const RunResult piped = run(with(LARGEST, {"-t", type, "-"}));
    EXPECT_TRUE(e2e::exited_with(piped, 0));
    EXPECT_EQ(piped.err, "");
    const std::optional<std::string> written = file("tone");
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(e2e::same_bytes(piped.out, *written));
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"tone"});
    std::filesystem::remove(dir_.path() / "tone");
  }
}

// A run whose standard output the test sets up itself: a pty, a pipe it
// closes early, a full device, a file. Standard input is /dev/null.
class StandardOutputTest : public CommandLineRunTest {
 protected:
  static e2e::RunOptions on_output(Arguments arguments, int out_fd, bool ignore_sigpipe = false) {
    return {.address_space_limit = e2e::BOUNDED_MEMORY,
            .input_file = "/dev/null",
            .output_descriptor = out_fd,
            .ignore_sigpipe = ignore_sigpipe,
            .arguments = std::move(arguments)};
  }

  RunResult run_on(Arguments arguments, int out_fd) {
    return e2e::run_tonegen("", dir_.path(), on_output(std::move(arguments), out_fd));
  }

  // A reader that takes 100 bytes of the largest tone and closes the pipe.
  RunResult run_into_closed_pipe(bool ignore_sigpipe) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2: " << std::strerror(errno);
      return {};
    }
    e2e::InteractiveRun program(dir_.path(), on_output(with(LARGEST, {"-"}), pipe_fds[1], ignore_sigpipe));
    ::close(pipe_fds[1]);
    char head[100];
    std::size_t taken = 0;
    const auto deadline = std::chrono::steady_clock::now() + e2e::RUN_TIMEOUT;
    while (taken < sizeof head) {
      // Bounded like every wait of a run: a program that writes nothing
      // fails the test rather than stalling it.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ready{pipe_fds[0], POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::read(pipe_fds[0], head + taken, sizeof head - taken);
      if (n <= 0) break;
      taken += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(taken, sizeof head);
    ::close(pipe_fds[0]);
    return program.finish();
  }
};

// As `yes | head` ends: by the signal, never with status 0.
TEST_F(StandardOutputTest, ReaderThatLeavesEndsTheRunBySigpipe) {
  const RunResult ended = run_into_closed_pipe(false);
  ASSERT_FALSE(ended.timed_out);
  ASSERT_TRUE(WIFSIGNALED(ended.wait_status)) << "wait status " << ended.wait_status << ", stderr: " << ended.err;
  EXPECT_EQ(WTERMSIG(ended.wait_status), SIGPIPE);
  EXPECT_EQ(ended.err, "");
}

TEST_F(StandardOutputTest, ReaderThatLeavesWithSigpipeIgnoredGivesStatus3) {
  const RunResult ended = run_into_closed_pipe(true);
  EXPECT_TRUE(e2e::exited_with(ended, e2e::EXIT_ABNORMAL));
  EXPECT_EQ(ended.err, "tonegen: standard output: Broken pipe\n");
}

TEST_F(StandardOutputTest, TerminalIsRefusedForSamplesOnly) {
  int master = -1, terminal = -1;
  ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
  const RunResult refused = run_on(short_tone({"-"}), terminal);
  EXPECT_TRUE(e2e::exited_with(refused, EXIT_USAGE));
  EXPECT_EQ(refused.err, usage_error("refusing to write samples to a terminal; name a FILE or pipe them to a program"));
  // With a FILE, a terminal on standard output is no matter: nothing goes
  // there.
  const RunResult to_file = run_on(short_tone({"x.raw"}), terminal);
  EXPECT_TRUE(e2e::exited_with(to_file, 0));
  EXPECT_EQ(to_file.err, "");
  ::close(terminal);
  ::close(master);
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"x.raw"});
  EXPECT_EQ(file("x.raw").value_or("").size(), SHORT_TONE_BYTES);
}

// Standard output a pipe whose O_NONBLOCK flag the caller set: the flag
// belongs to the open file description, which the program shares, so a
// write that finds the pipe full fails with EAGAIN instead of waiting. The
// program waits for its reader itself, and the whole tone arrives.
TEST_F(StandardOutputTest, NonBlockingPipeGetsTheWholeTone) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0) << std::strerror(errno);
  ASSERT_EQ(::fcntl(pipe_fds[1], F_SETFL, ::fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK), 0) << std::strerror(errno);
  e2e::InteractiveRun program(dir_.path(), on_output(with(LARGEST, {"-t", "wav", "-"}), pipe_fds[1]));
  // Nothing is read until the pipe is full (its write end, still open here,
  // no longer writable), so that the program's next write surely finds it
  // full.
  const auto deadline = std::chrono::steady_clock::now() + e2e::RUN_TIMEOUT;
  for (pollfd writable{pipe_fds[1], POLLOUT, 0}; ::poll(&writable, 1, 0) == 1;) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(pipe_fds[1]);
  const std::string received = read_until_closed(pipe_fds[0], deadline);
  ::close(pipe_fds[0]);
  const RunResult r = program.finish();
  EXPECT_TRUE(e2e::exited_with(r, 0));
  EXPECT_EQ(r.err, "");
  // 2 x 30 x 44100 bytes of samples after the header.
  EXPECT_EQ(received.size(), WAV_HEADER_BYTES + 2646000);
}

// The descriptor on which the program `pid` has `path` open; -1 when it
// has none.
int descriptor_of(pid_t pid, const std::filesystem::path& path) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    if (std::filesystem::read_symlink(entry.path(), error) == path) return std::stoi(entry.path().filename());
  }
  return -1;
}

// A FIFO as FILE whose open file description becomes non-blocking while
// the program writes, set by a process that shares it (here the test,
// which takes a copy of the program's descriptor with pidfd_getfd): the
// program waits whenever the FIFO is full, as it does on its own, and the
// whole tone arrives.
TEST_F(CommandLineRunTest, FifoMadeNonBlockingGetsTheWholeTone) {
  const std::filesystem::path path = dir_.path() / "fifo";
  e2e::FifoReader fifo(path);
  e2e::InteractiveRun program(
      dir_.path(), {.address_space_limit = e2e::BOUNDED_MEMORY, .arguments = with(LARGEST, {path.string()})});
  // Two blocks fill the FIFO; the write of the third waits.
  ASSERT_TRUE(fifo.wait_until_holding(fifo.capacity())) << "the program did not fill the FIFO";
  const int target = descriptor_of(program.pid(), path);
  ASSERT_GE(target, 0) << "the program has no descriptor on the FIFO";
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, program.pid(), 0));
  const int shared = process < 0 ? -1 : static_cast<int>(::syscall(SYS_pidfd_getfd, process, target, 0));
  if (shared < 0) {
    const int error = errno;
    if (process >= 0) ::close(process);
    fifo.read_to_end();
    program.finish();
    GTEST_SKIP() << "cannot share the program's descriptor: " << std::strerror(error);
  }
  ASSERT_EQ(::fcntl(shared, F_SETFL, ::fcntl(shared, F_GETFL) | O_NONBLOCK), 0) << std::strerror(errno);
  ::close(shared);
  ::close(process);
  // One page read lets the waiting write take one page and return short,
  // since the description is now non-blocking; the request for the rest
  // finds the FIFO full again.
  constexpr std::size_t PAGE_BYTES = 4096;
  std::string samples = fifo.read(PAGE_BYTES);
  ASSERT_TRUE(fifo.wait_until_holding(fifo.capacity())) << "the waiting write took nothing more";
  samples += fifo.read_to_end();
  const RunResult r = program.finish();
  EXPECT_TRUE(e2e::exited_with(r, 0));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(samples.size(), 2646000u);
}

// A terminal reached by a name rather than as `-` (its own name, or
// /dev/stdout on one): refused just as `-` on one is, before a sample is
// written.
TEST_F(StandardOutputTest, TerminalNamedAsFileIsRefused) {
  int master = -1, terminal = -1;
  ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
  char name[PATH_MAX];
  ASSERT_EQ(::ttyname_r(terminal, name, sizeof name), 0);
  {
    SCOPED_TRACE(name);
    const RunResult r = run(short_tone({name}));
    EXPECT_TRUE(e2e::exited_with(r, EXIT_USAGE));
    EXPECT_EQ(r.err, usage_error("refusing to write samples to a terminal; name a FILE or pipe them to a program"));
  }
  {
    SCOPED_TRACE("/dev/stdout on the terminal");
    const RunResult r = run_on(short_tone({"/dev/stdout"}), terminal);
    EXPECT_TRUE(e2e::exited_with(r, EXIT_USAGE));
    EXPECT_EQ(r.err, usage_error("refusing to write samples to a terminal; name a FILE or pipe them to a program"));
  }
  ::close(terminal);
  // Nothing reached the terminal: its other side has nothing to read (EIO
  // once no side is open, EAGAIN before).
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  char byte;
  EXPECT_LT(::read(master, &byte, 1), 1) << "samples were written to the terminal";
  ::close(master);
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{});
}

// /dev/tty, the controlling terminal, with every standard stream on it.
TEST_F(CommandLineRunTest, ControllingTerminalByNameIsRefused) {
  const RunResult r = e2e::run_tonegen(
      "", dir_.path(),
      {.address_space_limit = e2e::BOUNDED_MEMORY, .terminal = true, .arguments = short_tone({"/dev/tty"})});
  EXPECT_TRUE(e2e::exited_with(r, EXIT_USAGE));
  // The terminal turns each line end into "\r\n".
  EXPECT_EQ(r.out,
            "tonegen: refusing to write samples to a terminal; name a FILE or pipe them to a "
            "program\r\nTry 'tonegen --help' for more information.\r\n");
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{});
}

// Samples, and the help text too: a write that fails is never status 0.
TEST_F(StandardOutputTest, FullDeviceAsStandardOutputGivesStatus3) {
  for (const Arguments& arguments : {short_tone({"-"}), Arguments{"--help"}}) {
    SCOPED_TRACE(arguments.back());
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0) << std::strerror(errno);
    const RunResult ended = run_on(arguments, full);
    ::close(full);
    EXPECT_TRUE(e2e::exited_with(ended, e2e::EXIT_ABNORMAL));
    EXPECT_EQ(ended.err, "tonegen: standard output: No space left on device\n");
  }
}

// `tonegen x.raw >> x.raw`: opening FILE would truncate what standard
// output holds, so the run is refused and the file kept.
TEST_F(StandardOutputTest, FileThatIsStandardOutputIsKept) {
  const std::string kept(1000, '\x55');
  std::ofstream(dir_.path() / "x.raw", std::ios::binary) << kept;
  const int out = ::open((dir_.path() / "x.raw").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(out, 0) << std::strerror(errno);
  const RunResult ended = run_on(short_tone({"x.raw"}), out);
  ::close(out);
  EXPECT_TRUE(e2e::exited_with(ended, e2e::EXIT_ABNORMAL));
  EXPECT_EQ(ended.err, "tonegen: x.raw: is also standard output; refusing to overwrite it\n");
  EXPECT_EQ(file("x.raw"), kept);
}

// `tonegen x.raw 2> x.raw`: the program's message would land among the
// samples (after `2>`, at offset 0 over the first ones), so standard
// error's own file is refused as standard output's is, whichever name
// reaches it. It keeps its content; the refusal's message, written to
// standard error, is all that is added.
struct ErrorFileCase {
  const char* name;
  std::string file;  // FILE as given
  bool append;       // `2>>` rather than `2>`
  Arguments settings;
  std::optional<rlim_t> file_size_limit;
};

void PrintTo(const ErrorFileCase& c, std::ostream* os) { *os << c.name; }

class StandardErrorFileTest : public CommandLineRunTest, public testing::WithParamInterface<ErrorFileCase> {};

TEST_P(StandardErrorFileTest, IsRefusedAndKeepsItsContent) {
  const ErrorFileCase& c = GetParam();
  const std::filesystem::path log = dir_.path() / "x.raw";
  const std::string earlier(1000, '\x55');
  std::ofstream(log, std::ios::binary) << earlier;
  std::filesystem::create_hard_link(log, dir_.path() / "link.raw");
  e2e::RunOptions options;
  options.file_size_limit = c.file_size_limit;
  options.error_file = log;
  options.append_error = c.append;
  options.arguments = with(c.settings, {c.file});
  const RunResult r = e2e::run_tonegen("", dir_.path(), options);
  EXPECT_TRUE(e2e::exited_with(r, e2e::EXIT_ABNORMAL));
  EXPECT_EQ(r.out, "");
  const std::string message = "tonegen: " + c.file + ": is also standard error; refusing to overwrite it\n";
  EXPECT_TRUE(e2e::same_bytes(file("x.raw").value_or(""), (c.append ? earlier : std::string()) + message));
}

// `ulimit -f 64` in a shell: 64 blocks of 512 bytes.
constexpr rlim_t SHELL_LIMIT_64 = 64 * 512;

const ErrorFileCase ERROR_FILE_CASES[] = {
    {"TruncatedByTheShell", "x.raw", false, short_tone({}), std::nullopt},
    {"AppendedTo", "x.raw", true, short_tone({}), std::nullopt},
    {"ThroughDevStderr", "/dev/stderr", true, short_tone({}), std::nullopt},
    {"ThroughAHardLink", "link.raw", true, short_tone({}), std::nullopt},
    {"WavThroughAHardLink", "link.raw", true, short_tone({"-t", "wav"}), std::nullopt},
    // A write past the limit fails, and its message would land at offset 0.
    {"UnderAFileSizeLimit", "x.raw", false, {"-r", "44100", "-d", "30"}, SHELL_LIMIT_64},
};

INSTANTIATE_TEST_SUITE_P(StandardError, StandardErrorFileTest, testing::ValuesIn(ERROR_FILE_CASES),
                         [](const testing::TestParamInfo<ErrorFileCase>& test_info) { return test_info.param.name; });

// ---- Files that cannot be made or filled ----

TEST_F(CommandLineRunTest, FullDeviceGivesStatus3WithTheReason) {
  for (const char* type : {"raw", "wav"}) {
    SCOPED_TRACE(type);
    const RunResult r = run(short_tone({"-t", type, "/dev/full"}));
    EXPECT_TRUE(e2e::exited_with(r, e2e::EXIT_ABNORMAL));
    EXPECT_EQ(r.err, "tonegen: /dev/full: No space left on device\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CommandLineRunTest, MissingFolderGivesStatus3AndCreatesNothing) {
  const RunResult r = run(short_tone({"missing/x.wav"}));
  EXPECT_TRUE(e2e::exited_with(r, e2e::EXIT_ABNORMAL));
  EXPECT_EQ(r.err, "tonegen: missing/x.wav: No such file or directory\n");
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{});
}

// A write cut short by the file-size limit keeps every byte the system
// took and names the system's reason, whether the shell left SIGXFSZ at its
// default (which would end the process if the program did not ignore it) or
// ignored it already.
TEST_F(CommandLineRunTest, FileSizeLimitKeepsEveryAcceptedByte) {
  // 2 s at 11025 samples per second: 44100 bytes, past the limits; 32768 is
  // a block edge, where the next write starts at the limit.
  const ToneParameters tone = make_tone(11025, 440, 2, 100, 0, 16);
  for (const rlim_t limit : {rlim_t{40000}, rlim_t{32768}}) {
    for (const bool default_signal : {false, true}) {
      SCOPED_TRACE(testing::Message() << "limit " << limit
                                      << (default_signal ? ", SIGXFSZ default" : ", SIGXFSZ ignored"));
      e2e::RunOptions options;
      options.file_size_limit = limit;
      options.default_file_size_signal = default_signal;
      options.arguments = {"--legacy", "-r", "11025", "-f", "440", "-d", "2", "x.raw"};
      const RunResult r = e2e::run_tonegen("", dir_.path(), options);
      EXPECT_TRUE(e2e::exited_with(r, e2e::EXIT_ABNORMAL));
      EXPECT_EQ(r.err, "tonegen: x.raw: File too large\n");
      const std::optional<std::string> kept = file("x.raw");
      ASSERT_TRUE(kept.has_value());
      EXPECT_TRUE(e2e::same_bytes(*kept, std::string_view(e2e::reference_bytes(tone)).substr(0, limit)));
    }
  }
}

// With standard output closed (`>&-`), the file the program opens would get
// descriptor 1 and look like standard output's own file; it must still be
// written, in both forms of the program.
TEST_F(CommandLineRunTest, ClosedStandardOutputIsNotTheFile) {
  const ToneParameters tone = make_tone(8000, 1000, 1, 100, 0, 16);
  for (const bool dialog : {false, true}) {
    SCOPED_TRACE(dialog ? "dialog" : "command line");
    e2e::RunOptions options;
    options.close_output = true;
    if (!dialog) options.arguments = {"--legacy", "-r", "8000", "-d", "1", "c.raw"};
    const RunResult r = e2e::run_tonegen(dialog ? "c.raw 8000 1000 1 100 0 16\n" : "", dir_.path(), options);
    EXPECT_TRUE(e2e::exited_with(r, 0)) << r.err;
    const std::optional<std::string> written = file("c.raw");
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(e2e::same_bytes(*written, e2e::reference_bytes(tone)));
  }
}

// A file the program creates gets mode 0666 less the umask, as files that
// other tools create do, in both forms of the program.
TEST_F(CommandLineRunTest, NewFileHasMode0666LessTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{027}, mode_t{077}}) {
    for (const bool dialog : {false, true}) {
      SCOPED_TRACE(testing::Message() << (dialog ? "dialog" : "command line") << ", umask 0" << std::oct << mask);
      e2e::RunOptions options;
      options.umask = mask;
      if (!dialog) options.arguments = short_tone({"new.raw"});
      const RunResult r = e2e::run_tonegen(dialog ? "new.raw 8000 440 1 100 0 16\n" : "", dir_.path(), options);
      EXPECT_TRUE(e2e::exited_with(r, 0));
      struct stat status {};
      ASSERT_EQ(::stat((dir_.path() / "new.raw").c_str(), &status), 0) << std::strerror(errno);
      EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask) << std::oct << (status.st_mode & 07777);
      std::filesystem::remove(dir_.path() / "new.raw");
    }
  }
}

// The same-file refusal compares the device as well as the inode: every
// new tmpfs numbers its first file 2, so `tonegen b/x > a/x` with a and b
// two such file systems names two files with one inode number, and is no
// conflict, in both forms. The file systems are mounted in a mount
// namespace of the test's own (which needs root); elsewhere the test is
// skipped.
TEST_F(CommandLineRunTest, SameInodeOnAnotherFileSystemIsNoConflict) {
  if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no mount namespace of the test's own: " << std::strerror(errno);
  // Private, so that nothing mounted here is seen outside.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "cannot make the mounts private: " << std::strerror(errno);
  }
  const std::filesystem::path a = dir_.path() / "a";
  const std::filesystem::path b = dir_.path() / "b";
  struct Mounts {
    std::vector<std::filesystem::path> points;
    ~Mounts() {
      for (const std::filesystem::path& point : points) ::umount2(point.c_str(), MNT_DETACH);
    }
  } mounts;
  for (const std::filesystem::path& point : {a, b}) {
    std::filesystem::create_directory(point);
    if (::mount("tonegen-test", point.c_str(), "tmpfs", 0, nullptr) != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    mounts.points.push_back(point);
    std::ofstream(point / "x") << "";
  }
  struct stat in_a {
  }, in_b{};
  ASSERT_EQ(::stat((a / "x").c_str(), &in_a), 0);
  ASSERT_EQ(::stat((b / "x").c_str(), &in_b), 0);
  ASSERT_NE(in_a.st_dev, in_b.st_dev);
  if (in_a.st_ino != in_b.st_ino) GTEST_SKIP() << "the two files have different inode numbers here";

  const std::string named = (b / "x").string();
  for (const bool dialog : {false, true}) {
    SCOPED_TRACE(dialog ? "dialog" : "command line");
    e2e::RunOptions options;
    options.output_file = a / "x";
    if (!dialog) options.arguments = short_tone({named});
    const RunResult r = e2e::run_tonegen(dialog ? named + " 8000 440 1 100 0 16\n" : "", dir_.path(), options);
    EXPECT_TRUE(e2e::exited_with(r, 0));
    EXPECT_EQ(std::filesystem::file_size(b / "x"), SHORT_TONE_BYTES);
  }
}

// A FIFO without a reader: opening it waits for one, in both forms, as it
// does for any program that writes to a FIFO; an interrupt (Ctrl-C) ends
// the wait by its default action, and nothing else happens.
TEST_F(CommandLineRunTest, FifoWithoutReaderWaitsUntilInterrupted) {
  ASSERT_EQ(::mkfifo((dir_.path() / "fifo").c_str(), 0600), 0) << std::strerror(errno);
  for (const bool dialog : {false, true}) {
    SCOPED_TRACE(dialog ? "dialog" : "command line");
    e2e::RunOptions options;
    if (!dialog) options.arguments = short_tone({"fifo"});
    e2e::InteractiveRun program(dir_.path(), options);
    if (dialog) program.send("fifo 8000 440 1 100 0 16\n");
    EXPECT_EQ(program.output_within(std::chrono::milliseconds(200)), dialog ? " File name : " : "");
    program.send_signal(SIGINT);
    const RunResult r = program.finish();
    EXPECT_TRUE(WIFSIGNALED(r.wait_status) && WTERMSIG(r.wait_status) == SIGINT) << "wait status " << r.wait_status;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

// ---- --help and --version ----

// The help's text with every run of blanks and line breaks read as one
// blank, so that a phrase is found wherever the lines break and the columns
// fall.
std::string as_one_line(const std::string& text) {
  std::string flat;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank) {
      flat += c;
    } else if (!flat.empty() && flat.back() != ' ') {
      flat += ' ';
    }
  }
  return flat;
}

TEST_F(CommandLineRunTest, HelpListsEveryOptionWithRangeAndDefault) {
  const RunResult r = run({"--help"});
  EXPECT_TRUE(e2e::exited_with(r, 0));
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("Usage: tonegen [OPTION]... FILE\n  or:  tonegen\n")) << r.out;
  const char* const LINES[] = {
      "  -r, --rate=HZ             samples per second R, 1 to 1000000 (default 11025)\n",
      "  -c, --channels=N          channels, 1 to 8, each the same samples (default 1)\n",
      "      --float               32-bit float samples, full scale 1\n",
      "      --legacy              the dialog's computation and ranges (see below)\n",
      "  -h, --help                display this help and exit\n",
      "      --version             output version information and exit\n",
      "  tonegen -r 48000 -f 997 -b 24 -d 1.5 a.wav\n",
      "  tonegen -r 96000 -b 24 -c 2 -f 1000 -a -6dB stereo.wav\n",
      "  tonegen -r 48000 -n 65536 --cycles 1001 --float fft.raw\n",
      "  tonegen -t wav -r 44100 -f 440 -d 2 - | sox -t wav - a440.flac\n",
      "  tonegen -r 8000 -f 440 -d 2 - | aplay -f S16_LE -r 8000 -c 1\n",
  };
  for (const char* line : LINES) EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line;
  // Phrases, wherever the lines break: every option with its values and
  // default, both computations, and what the dialog writes.
  const char* const PHRASES[] = {
      "-f, --frequency=HZ frequency f of the tone, above 0 and at most half the rate, up to 6 digits after the "
      "point (default 1000)",
      "--cycles=M instead of --frequency: f = M R / N exactly",
      "-d, --duration=SECONDS length, 0 or more, up to 9 digits after the point; N = SECONDS x R, rounded to a "
      "whole number, halves up (default 10)",
      "-n, --samples=N instead of --duration: the length in samples, 0 to 1099511627776",
      "-a, --amplitude=LEVEL peak a: a percent of full scale or a level in dBFS with its unit, 0 to 100 percent, "
      "or -200dB to 0dB, up to 6 digits after the point (default 100)",
      "-p, --phase=DEGREES phase phi of the first sample, 0 to 360, up to 6 digits after the point (default 0)",
      "-b, --bits=BITS integer samples of 8, 16, 24 or 32 bits (default 16)",
      "-t, --type=TYPE raw, wav or rf64, in any case (default: by FILE's ending)",
      "y(k) = A sin(2 pi f k / R + pi phi / 180), k = 0 .. N-1, A = F a",
      "each y(k) rounded once to the nearest integer (to the nearest 32-bit float with --float), ties to even",
      "pi as the float 3.14159250..., each sample truncated toward zero, 16-bit samples only, the dialog's ranges",
      "--rate 4000 to 44100, --frequency 4 to 19997, --duration 0 to 30, --amplitude 0 to 100, --phase 0 to 360, "
      "--bits 8, 12 or 16",
      "--cycles, --samples and --float are not taken",
      "which always writes raw 16-bit samples of one channel, whatever the name",
      "Long options may be abbreviated",
      "When an option is repeated, the last one counts",
      "a FILE ending in .flac, .mp3, .ogg, .opus, .aif, .aiff, .m4a, .aac, .caf, .w64, .au or .snd is refused",
      "TONEGEN_VECTOR_PATH=sse2, avx2 or avx512",
  };
  const std::string flat = as_one_line(r.out);
  for (const char* phrase : PHRASES) EXPECT_NE(flat.find(phrase), std::string::npos) << "missing: " << phrase;
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{});
  // -h is --help.
  const RunResult short_form = run({"-h"});
  EXPECT_TRUE(e2e::exited_with(short_form, 0));
  EXPECT_EQ(short_form.out, r.out);
}

TEST_F(CommandLineRunTest, VersionNamesTheProjectVersion) {
  const RunResult r = run({"--version"});
  EXPECT_TRUE(e2e::exited_with(r, 0));
  EXPECT_EQ(r.out, "tonegen " TONEGEN_VERSION "\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
