// SPDX-License-Identifier: MIT
// What a command line asks for: the settings of either computation, the
// output type and the action, as parse_command_line takes them apart, and
// the exact message of every kind of refusal. The end-to-end tests
// (tests/e2e/command_line_test.cc) see the status and the untouched
// directory too.

#include "driver/command_line.h"

#include <string>
#include <variant>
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

// ---- The ideal tone ----

// The defaults: 11025 Hz, 1000 Hz, 10 s (110250 samples), 100 %, 0 degrees,
// 16 bits, one channel.
constexpr IdealTone DEFAULTS = {.sample_rate = 11025, .frequency_micro_hz = 1'000'000'000, .samples = 110250};

IdealTone with(IdealTone tone, void (*change)(IdealTone&)) {
  change(tone);
  return tone;
}

struct IdealCase {
  const char* name;
  std::vector<std::string> arguments;
  IdealTone expected;
  OutputType type = OutputType::raw;
  const char* file = "x.raw";
};

const IdealCase IDEAL_CASES[] = {
    {"FileAloneTakesTheDefaults", {"x.raw"}, DEFAULTS},
    {"RateFrequencyBitsDurationToWav",
     {"-r", "48000", "-f", "997", "-b", "24", "-d", "1.5", "a.wav"},
     {.sample_rate = 48000, .frequency_micro_hz = 997'000'000, .format = SampleFormat::s24, .samples = 72000},
     OutputType::wav,
     "a.wav"},
    {"StereoTwentyFourBits96k",
     {"--rate=96000", "--bits=24", "--channels=2", "x.raw"},
     {.sample_rate = 96000,
      .frequency_micro_hz = 1'000'000'000,
      .format = SampleFormat::s24,
      .samples = 960000,
      .channels = 2}},
    // The lowest and highest of every range.
    {"LowestValues",
     {"-r", "1", "-f", "0.000001", "-n", "0", "-a", "0", "-p", "0", "-b", "8", "-c", "1", "x.raw"},
     {.sample_rate = 1, .frequency_micro_hz = 1, .level_micro = 0, .format = SampleFormat::u8, .samples = 0}},
    {"HighestValues",
     {"-r", "1000000", "-f", "500000", "-n", "1099511627776", "-a", "100", "-p", "360", "-b", "32", "-c", "8", "x.raw"},
     {.sample_rate = 1000000,
      .frequency_micro_hz = 500'000'000'000,
      .phase_micro_degrees = 360'000'000,
      .format = SampleFormat::s32,
      .samples = std::uint64_t{1} << 40,
      .channels = 8}},
    // Half an odd rate is a frequency too.
    {"HalfAnOddRate",
     {"-r", "11025", "-f", "5512.5", "x.raw"},
     with(DEFAULTS, [](IdealTone& t) { t.frequency_micro_hz = 5'512'500'000; })},
    {"SixDigitsAfterThePoint",
     {"-f", "997.123456", "-p", "90.000001", "x.raw"},
     with(DEFAULTS,
          [](IdealTone& t) {
            t.frequency_micro_hz = 997'123'456;
            t.phase_micro_degrees = 90'000'001;
          })},
    // N = duration x R to the nearest, halves up.
    {"DurationHalfRoundsUp",
     {"-r", "3", "-d", "0.5", "-f", "1", "x.raw"},
     {.sample_rate = 3, .frequency_micro_hz = 1'000'000, .samples = 2}},
    {"DurationBelowHalfRoundsDown",
     {"-r", "3", "-d", "0.1", "-f", "1", "x.raw"},
     {.sample_rate = 3, .frequency_micro_hz = 1'000'000, .samples = 0}},
    {"DurationNinthDigitCounts",
     {"-r", "1000000", "-d", "0.0000015", "x.raw"},
     {.sample_rate = 1000000, .frequency_micro_hz = 1'000'000'000, .samples = 2}},
    {"DurationJustBelowAHalf",
     {"-r", "1000000", "-d", "0.000001499", "x.raw"},
     {.sample_rate = 1000000, .frequency_micro_hz = 1'000'000'000, .samples = 1}},
    {"DurationOfExactly2To40Samples",
     {"-r", "1000000", "-d", "1099511.627776", "x.raw"},
     {.sample_rate = 1000000, .frequency_micro_hz = 1'000'000'000, .samples = std::uint64_t{1} << 40}},
    // More whole seconds than a 64-bit count of nanoseconds holds.
    {"LongDurationAtOneHertz",
     {"-r", "1", "-f", "0.5", "-d", "100000000000", "x.raw"},
     {.sample_rate = 1, .frequency_micro_hz = 500'000, .samples = 100'000'000'000}},
    {"CyclesForAnFft",
     {"-r", "48000", "-n", "65536", "--cycles", "1001", "--float", "fft.raw"},
     {.sample_rate = 48000, .cycles = 1001, .format = SampleFormat::f32, .samples = 65536},
     OutputType::raw,
     "fft.raw"},
    {"CyclesUpToHalfTheSamples", {"-n", "7", "--cycles=3", "x.raw"}, {.sample_rate = 11025, .cycles = 3, .samples = 7}},
    {"CyclesWithADuration",
     {"-r", "8000", "-d", "1", "--cycles", "4000", "x.raw"},
     {.sample_rate = 8000, .cycles = 4000, .samples = 8000}},
    {"LevelInDecibels",
     {"-a", "-20.5dB", "x.raw"},
     with(DEFAULTS,
          [](IdealTone& t) {
            t.level_unit = LevelUnit::decibel;
            t.level_micro = 20'500'000;
          })},
    {"LevelOfZeroDecibels",
     {"--amplitude=0dB", "x.raw"},
     with(DEFAULTS,
          [](IdealTone& t) {
            t.level_unit = LevelUnit::decibel;
            t.level_micro = 0;
          })},
    {"QuietestLevel",
     {"-a", "-200DB", "x.raw"},
     with(DEFAULTS,
          [](IdealTone& t) {
            t.level_unit = LevelUnit::decibel;
            t.level_micro = 200'000'000;
          })},
    {"PercentWithFraction", {"-a", "12.5", "x.raw"}, with(DEFAULTS, [](IdealTone& t) { t.level_micro = 12'500'000; })},
    // As the dialog and --legacy read numbers: a sign and leading zeros.
    {"SignsAndLeadingZeros",
     {"-r", "+0008000", "-f", "+440.5", "-p", "-0", "-a", "+50", "-c", "+2", "x.raw"},
     {.sample_rate = 8000,
      .frequency_micro_hz = 440'500'000,
      .level_micro = 50'000'000,
      .samples = 80000,
      .channels = 2}},
    // Judged once all are read: --rate after a --frequency it allows.
    {"RateAfterFrequency",
     {"-f", "20000", "-r", "48000", "x.raw"},
     {.sample_rate = 48000, .frequency_micro_hz = 20'000'000'000, .samples = 480000}},
    {"LastRepeatedOptionCounts",
     {"-b", "8", "-r", "8000", "--bits=16", "--rate", "4000", "x.raw"},
     {.sample_rate = 4000, .frequency_micro_hz = 1'000'000'000, .samples = 40000}},
    // Only the last value is judged.
    {"EarlierWrongValueIsReplaced",
     {"-r", "0", "-r", "8000", "x.raw"},
     {.sample_rate = 8000, .frequency_micro_hz = 1'000'000'000, .samples = 80000}},
    {"FloatSamples", {"--float", "x.raw"}, with(DEFAULTS, [](IdealTone& t) { t.format = SampleFormat::f32; })},
    {"LongFormsAbbreviated",
     {"--freq=440", "--dur", "2", "--chan", "2", "--fl", "x.raw"},
     {.sample_rate = 11025,
      .frequency_micro_hz = 440'000'000,
      .format = SampleFormat::f32,
      .samples = 22050,
      .channels = 2}},
    {"MoreLongFormsAbbreviated",
     {"--cyc", "8", "--samp", "16", "--am=-6dB", "x.raw"},
     {.sample_rate = 11025, .cycles = 8, .level_unit = LevelUnit::decibel, .level_micro = 6'000'000, .samples = 16}},
};

void expect_same_tone(const IdealTone& actual, const IdealTone& expected) {
  EXPECT_EQ(actual.sample_rate, expected.sample_rate);
  EXPECT_EQ(actual.frequency_micro_hz, expected.frequency_micro_hz);
  EXPECT_EQ(actual.cycles, expected.cycles);
  EXPECT_EQ(actual.phase_micro_degrees, expected.phase_micro_degrees);
  EXPECT_EQ(actual.level_unit, expected.level_unit);
  EXPECT_EQ(actual.level_micro, expected.level_micro);
  EXPECT_EQ(actual.format, expected.format);
  EXPECT_EQ(actual.samples, expected.samples);
  EXPECT_EQ(actual.channels, expected.channels);
}

TEST(CommandLineTest, FillsTheIdealTone) {
  for (const IdealCase& c : IDEAL_CASES) {
    SCOPED_TRACE(c.name);
    const CommandLine command = parse(c.arguments);
    ASSERT_EQ(command.action, Action::write_tone) << command.error;
    ASSERT_TRUE(std::holds_alternative<IdealTone>(command.settings));
    expect_same_tone(std::get<IdealTone>(command.settings), c.expected);
    EXPECT_EQ(command.type, c.type);
    EXPECT_EQ(command.file_name, c.file);
  }
}

// ---- --legacy ----

struct LegacyCase {
  const char* name;
  std::vector<std::string> arguments;
  ToneParameters expected;
  OutputType type = OutputType::raw;
};

// The dialog's defaults: 11025 Hz, 1000 Hz, 10 s, 100 %, 0 degrees, 16 bits.
const ToneParameters LEGACY_DEFAULTS = make_tone(11025, 1000, 10, 100, 0, 16, "");

const LegacyCase LEGACY_CASES[] = {
    {"LegacyAloneTakesTheDialogsDefaults", {"--legacy", "x.raw"}, LEGACY_DEFAULTS},
    {"LowestValuesShortForms",
     {"--legacy", "-r", "4000", "-f", "4", "-d", "0", "-a", "0", "-p", "0", "-b", "8", "x.raw"},
     make_tone(4000, 4, 0, 0, 0, 8, "")},
    {"HighestValuesLongForms",
     {"--legacy", "--rate=44100", "--frequency", "19997", "--duration=30", "--amplitude", "100", "--phase=360",
      "--bits", "12", "x.raw"},
     make_tone(44100, 19997, 30, 100, 360, 12, "")},
    // 16 is a choice here, not a fallback: it must undo an earlier -b 8.
    {"LastRepeatedOptionCounts",
     {"--legacy", "-b", "8", "-r", "8000", "--bits=16", "--rate", "4000", "x.raw"},
     make_tone(4000, 1000, 10, 100, 0, 16, "")},
    // As the dialog reads numbers: a sign and leading zeros are allowed.
    {"SignsAndLeadingZeros",
     {"--legacy", "-f", "+440", "-p", "-0", "-r", "0008000", "x.raw"},
     make_tone(8000, 440, 10, 100, 0, 16, "")},
    {"ValueJoinedToShortForm", {"--legacy", "-r8000", "-f440", "x.raw"}, make_tone(8000, 440, 10, 100, 0, 16, "")},
    {"LongFormAbbreviated", {"--leg", "--freq=440", "--dur", "2", "x.raw"}, make_tone(11025, 440, 2, 100, 0, 16, "")},
    // Judged once all are read: --legacy may come last, even after FILE.
    {"LegacyAfterEverything", {"-r", "8000", "x.raw", "--legacy"}, make_tone(8000, 1000, 10, 100, 0, 16, "")},
    {"OneChannelIsTaken", {"--legacy", "-c", "1", "x.raw"}, LEGACY_DEFAULTS},
    {"Rf64", {"--legacy", "-t", "RF64", "x.raw"}, LEGACY_DEFAULTS, OutputType::rf64},
    {"WavByEnding", {"--legacy", "x.WAV"}, LEGACY_DEFAULTS, OutputType::wav},
};

TEST(CommandLineTest, LegacyFillsTheDialogsSettings) {
  for (const LegacyCase& c : LEGACY_CASES) {
    SCOPED_TRACE(c.name);
    const CommandLine command = parse(c.arguments);
    ASSERT_EQ(command.action, Action::write_tone) << command.error;
    ASSERT_TRUE(std::holds_alternative<ToneParameters>(command.settings));
    const ToneParameters& p = std::get<ToneParameters>(command.settings);
    EXPECT_EQ(p.file_name, "");
    EXPECT_EQ(p.sample_rate, c.expected.sample_rate);
    EXPECT_EQ(p.frequency, c.expected.frequency);
    EXPECT_EQ(p.duration, c.expected.duration);
    EXPECT_EQ(p.amplitude, c.expected.amplitude);
    EXPECT_EQ(p.phase, c.expected.phase);
    EXPECT_EQ(p.bit_width, c.expected.bit_width);
    EXPECT_EQ(command.type, c.type);
  }
}

// ---- FILE and the output type ----

struct FileCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string file;
  OutputType type;
};

const FileCase FILE_CASES[] = {
    {"OptionsAfterFile", {"x.raw", "-r", "8000"}, "x.raw", OutputType::raw},
    {"DoubleDashEndsOptions", {"--", "-r"}, "-r", OutputType::raw},
    {"DashIsStandardOutput", {"-"}, "-", OutputType::raw},
    // The ending chooses only when --type is not given.
    {"WavEnding", {"a.wav"}, "a.wav", OutputType::wav},
    {"WavEndingInCapitals", {"dir/A.WaV"}, "dir/A.WaV", OutputType::wav},
    {"WavEndingAlone", {".wav"}, ".wav", OutputType::wav},
    {"WavInsideTheName", {"a.wav.raw"}, "a.wav.raw", OutputType::raw},
    {"WaveEnding", {"a.wave"}, "a.wave", OutputType::raw},
    {"Rf64EndingIsRaw", {"a.rf64"}, "a.rf64", OutputType::raw},
    {"TypeRawOverWavEnding", {"-t", "raw", "a.wav"}, "a.wav", OutputType::raw},
    {"TypeWavOnRawName", {"--type=wav", "a.raw"}, "a.raw", OutputType::wav},
    {"TypeInAnyCase", {"--type", "WAV", "a.raw"}, "a.raw", OutputType::wav},
    {"TypeRf64", {"-t", "Rf64", "a.wav"}, "a.wav", OutputType::rf64},
    {"TypeWavToStandardOutput", {"-t", "wav", "-"}, "-", OutputType::wav},
    {"LastTypeCounts", {"-t", "wav", "-t", "raw", "a.raw"}, "a.raw", OutputType::raw},
    // --type writes what it names whatever the ending: no refusal then.
    {"TypeRawOnAFlacName", {"--type", "raw", "j.flac"}, "j.flac", OutputType::raw},
    {"TypeWavOnAnMp3Name", {"-t", "wav", "j.MP3"}, "j.MP3", OutputType::wav},
    // Endings are whole: these are no format's.
    {"FlacInsideTheName", {"a.flac.raw"}, "a.flac.raw", OutputType::raw},
    {"EndingWithoutPoint", {"flac"}, "flac", OutputType::raw},
    // No length limit: the dialog's 127 characters is a limit of its reading.
    {"LongName", {std::string(300, 'n')}, std::string(300, 'n'), OutputType::raw},
};

TEST(CommandLineTest, TakesFileAndType) {
  for (const FileCase& c : FILE_CASES) {
    SCOPED_TRACE(c.name);
    const CommandLine command = parse(c.arguments);
    ASSERT_EQ(command.action, Action::write_tone) << command.error;
    EXPECT_EQ(command.file_name, c.file);
    EXPECT_EQ(command.type, c.type);
  }
}

// ---- Refusals ----

struct RefusalCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string message;
};

const RefusalCase REFUSAL_CASES[] = {
    // Ranges of the ideal tone.
    {"RateZero", {"-r", "0", "x.raw"}, "--rate 0: must be 1 to 1000000"},
    {"RateAbove", {"-r", "1000001", "x.raw"}, "--rate 1000001: must be 1 to 1000000"},
    {"RateNotWhole", {"-r", "44.1", "x.raw"}, "--rate 44.1: not a whole number; must be 1 to 1000000"},
    {"RateWrapsIn32Bits", {"-r", "4294971296", "x.raw"}, "--rate 4294971296: must be 1 to 1000000"},
    {"FrequencyAboveHalfTheRate",
     {"-r", "48000", "--frequency", "30000", "x.raw"},
     "--frequency 30000: above half the rate (24000 at --rate 48000)"},
    {"FrequencyJustAboveHalfAnOddRate",
     {"-f", "5512.500001", "x.raw"},
     "--frequency 5512.500001: above half the rate (5512.5 at --rate 11025)"},
    // Judged against the rate that counts, wherever --rate stands.
    {"FrequencyBeforeALowRate",
     {"-f", "1000", "-r", "1999", "x.raw"},
     "--frequency 1000: above half the rate (999.5 at --rate 1999)"},
    {"DefaultFrequencyAboveHalfTheRate",
     {"-r", "1000", "x.raw"},
     "--frequency 1000 (the default): above half the rate (500 at --rate 1000)"},
    {"FrequencyZero",
     {"-f", "0", "x.raw"},
     "--frequency 0: must be above 0 and at most half the rate (5512.5 at --rate 11025)"},
    {"FrequencyNegative",
     {"-f", "-440", "x.raw"},
     "--frequency -440: must be above 0 and at most half the rate (5512.5 at --rate 11025)"},
    {"FrequencyWithExponent",
     {"-f", "1e3", "x.raw"},
     "--frequency 1e3: not a number; must be above 0 and at most half the rate (5512.5 at --rate 11025)"},
    {"FrequencyTooManyDigits",
     {"--frequency", "997.1234567", "x.raw"},
     "--frequency 997.1234567: at most 6 digits after the point"},
    {"FrequencyFarTooLarge",
     {"-f", "99999999999999999999999", "x.raw"},
     "--frequency 99999999999999999999999: above half the rate (5512.5 at --rate 11025)"},
    {"CyclesWithFrequency",
     {"-f", "997", "--cycles", "3", "x.raw"},
     "--frequency and --cycles: give one of them, not both"},
    {"FrequencyAfterCycles",
     {"--cycles", "3", "-f", "997", "x.raw"},
     "--frequency and --cycles: give one of them, not both"},
    {"CyclesAboveHalfTheSamples", {"-n", "7", "--cycles", "4", "x.raw"}, "--cycles 4: above half the samples (3 of 7)"},
    {"CyclesZero", {"-n", "8", "--cycles", "0", "x.raw"}, "--cycles 0: must be 1 to half the samples (4 of 8)"},
    {"CyclesFarTooMany",
     {"--cycles", "99999999999999999999", "x.raw"},
     "--cycles 99999999999999999999: above half the samples (55125 of 110250)"},
    {"CyclesNotWhole",
     {"--cycles", "1.5", "x.raw"},
     "--cycles 1.5: not a whole number; must be 1 to half the samples (55125 of 110250)"},
    {"DurationWithSamples", {"-d", "1", "-n", "100", "x.raw"}, "--duration and --samples: give one of them, not both"},
    {"DurationNegative", {"-d", "-1", "x.raw"}, "--duration -1: must be 0 or more"},
    {"DurationNotANumber", {"-d", "1s", "x.raw"}, "--duration 1s: not a number; must be 0 or more"},
    {"DurationTooManyDigits",
     {"-d", "0.0000000001", "x.raw"},
     "--duration 0.0000000001: at most 9 digits after the point"},
    {"DurationPast2To40Samples",
     {"-r", "1000000", "-d", "1099511.6277765", "x.raw"},
     "--duration 1099511.6277765: more than 2^40 (1099511627776) samples at --rate 1000000"},
    {"DurationFarTooLong",
     {"-r", "1", "-f", "0.5", "-d", "99999999999999999999", "x.raw"},
     "--duration 99999999999999999999: more than 2^40 (1099511627776) samples at --rate 1"},
    {"SamplesPast2To40", {"-n", "1099511627777", "x.raw"}, "--samples 1099511627777: must be 0 to 1099511627776"},
    {"SamplesFarTooMany",
     {"-n", "99999999999999999999", "x.raw"},
     "--samples 99999999999999999999: must be 0 to 1099511627776"},
    {"PercentAboveFullScale",
     {"-a", "100.000001", "x.raw"},
     "--amplitude 100.000001: must be 0 to 100 percent, or -200dB to 0dB"},
    {"LevelAboveFullScale", {"-a", "3dB", "x.raw"}, "--amplitude 3dB: must be 0 to 100 percent, or -200dB to 0dB"},
    {"LevelTooQuiet", {"-a", "-200.5dB", "x.raw"}, "--amplitude -200.5dB: must be 0 to 100 percent, or -200dB to 0dB"},
    {"PercentNegative", {"-a", "-50", "x.raw"}, "--amplitude -50: must be 0 to 100 percent, or -200dB to 0dB"},
    {"LevelNotANumber",
     {"-a", "50%", "x.raw"},
     "--amplitude 50%: not a number; must be 0 to 100 percent, or -200dB to 0dB"},
    {"LevelTooManyDigits",
     {"-a", "-6.1234567dB", "x.raw"},
     "--amplitude -6.1234567dB: at most 6 digits after the point"},
    {"PhaseNegative", {"-p", "-1", "x.raw"}, "--phase -1: must be 0 to 360"},
    {"PhaseAbove", {"-p", "360.000001", "x.raw"}, "--phase 360.000001: must be 0 to 360"},
    {"PhaseEmpty", {"--phase=", "x.raw"}, "--phase '': not a number; must be 0 to 360"},
    {"BitsTwelve", {"--bits", "12", "x.raw"}, "--bits 12: only with --legacy"},
    {"BitsBetween", {"-b", "20", "x.raw"}, "--bits 20: must be 8, 16, 24 or 32"},
    {"BitsNotWhole", {"-b", "+", "x.raw"}, "--bits +: not a whole number; must be 8, 16, 24 or 32"},
    {"BitsWithFloat", {"--float", "-b", "24", "x.raw"}, "--bits and --float: give one of them, not both"},
    {"ChannelsZero", {"-c", "0", "x.raw"}, "--channels 0: must be 1 to 8"},
    {"ChannelsAbove", {"--channels", "9", "x.raw"}, "--channels 9: must be 1 to 8"},
    {"TypeUnknown", {"-t", "mp3", "x.raw"}, "--type mp3: must be raw, wav or rf64"},
    // --legacy: the dialog's ranges, named so.
    {"LegacyRate", {"--legacy", "--rate", "48000", "x.raw"}, "--rate 48000: must be 4000 to 44100 with --legacy"},
    {"LegacyRateGivenLast",
     {"--rate", "48000", "x.raw", "--legacy"},
     "--rate 48000: must be 4000 to 44100 with --legacy"},
    {"LegacyFrequencyNotWhole",
     {"--legacy", "-f", "997.3", "x.raw"},
     "--frequency 997.3: not a whole number; must be 4 to 19997 with --legacy"},
    {"LegacyDuration", {"--legacy", "-d", "31", "x.raw"}, "--duration 31: must be 0 to 30 with --legacy"},
    {"LegacyLevel",
     {"--legacy", "-a", "-6dB", "x.raw"},
     "--amplitude -6dB: not a whole number; must be 0 to 100 with --legacy"},
    {"LegacyBits", {"--legacy", "-b", "24", "x.raw"}, "--bits 24: must be 8, 12 or 16 with --legacy"},
    {"LegacyFloat", {"--legacy", "--float", "x.raw"}, "--float: not with --legacy"},
    {"LegacyChannels", {"--legacy", "--channels", "2", "x.raw"}, "--channels 2: only 1 with --legacy"},
    {"LegacyChannelsNotWhole",
     {"--legacy", "-c", "two", "x.raw"},
     "--channels two: not a whole number; only 1 with --legacy"},
    {"LegacyCycles", {"--legacy", "--cycles", "3", "x.raw"}, "--cycles 3: not with --legacy"},
    {"LegacySamples", {"-n", "100", "--legacy", "x.raw"}, "--samples 100: not with --legacy"},
    {"LegacyMissingValue", {"--legacy", "x.raw", "-r"}, "--rate: needs a value, 4000 to 44100 with --legacy"},
    // Values missing at the end of the line.
    {"RateMissing", {"x.raw", "-r"}, "--rate: needs a value, 1 to 1000000"},
    {"FrequencyMissing", {"x.raw", "--frequency"}, "--frequency: needs a value, above 0 and at most half the rate"},
    {"TypeMissing", {"x.raw", "-t"}, "--type: needs a value, raw, wav or rf64"},
    // Options the program does not have, or cannot tell apart.
    {"UnknownShortOption", {"-x", "x.raw"}, "-x: unknown option"},
    {"UnknownLongOption", {"--volume=3", "x.raw"}, "--volume: unknown option"},
    {"AmbiguousAbbreviation", {"--f=3", "x.raw"}, "--f: ambiguous; --frequency or --float"},
    {"ValueForAFlag", {"--float=yes", "x.raw"}, "--float: takes no value"},
    {"ValueForHelp", {"--help=all"}, "--help: takes no value"},
    // FILE.
    {"FileMissing", {"-r", "8000"}, "missing FILE: give a file name, or - for standard output"},
    {"SecondFile", {"a.raw", "b.raw"}, "b.raw: a second FILE; give one FILE only"},
    {"FlacEnding",
     {"j.flac"},
     "j.flac: cannot write FLAC; write WAV and convert it, for example tonegen -t wav ... - | sox -t wav - j.flac"},
    {"M4aEnding",
     {"dir/j.m4a"},
     "dir/j.m4a: cannot write M4A; write WAV and convert it, for example tonegen -t wav ... - | ffmpeg -i - dir/j.m4a"},
    {"EndingInCapitals",
     {"J.AIFF"},
     "J.AIFF: cannot write AIFF; write WAV and convert it, for example tonegen -t wav ... - | sox -t wav - J.AIFF"},
    // The suggested pipe quotes a name the shell would split.
    {"NameLikeAnOption",
     {"--", "-j.ogg"},
     "-j.ogg: cannot write Ogg; write WAV and convert it, for example tonegen -t wav ... - | sox -t wav - ./-j.ogg"},
    {"NameWithABlank",
     {"my tone.mp3"},
     "my tone.mp3: cannot write MP3; write WAV and convert it, for example tonegen -t wav ... - | ffmpeg -i - "
     "'my tone.mp3'"},
};

TEST(CommandLineTest, RefusesWithTheExactMessage) {
  for (const RefusalCase& c : REFUSAL_CASES) {
    SCOPED_TRACE(c.name);
    const CommandLine command = parse(c.arguments);
    EXPECT_EQ(command.action, Action::usage_error);
    EXPECT_EQ(command.error, c.message);
  }
}

// Every ending this program does not write, in any case, with the format
// its message names and the converter it suggests.
TEST(CommandLineTest, RefusesEveryUnwrittenEnding) {
  struct Ending {
    const char* ending;
    const char* format;
    const char* converter;
  };
  const Ending endings[] = {
      {".flac", "FLAC", "sox -t wav -"}, {".mp3", "MP3", "ffmpeg -i -"},   {".ogg", "Ogg", "sox -t wav -"},
      {".opus", "Opus", "ffmpeg -i -"},  {".aif", "AIFF", "sox -t wav -"}, {".aiff", "AIFF", "sox -t wav -"},
      {".m4a", "M4A", "ffmpeg -i -"},    {".aac", "AAC", "ffmpeg -i -"},   {".caf", "CAF", "ffmpeg -i -"},
      {".w64", "W64", "sox -t wav -"},   {".au", "AU", "sox -t wav -"},    {".snd", "AU", "sox -t wav -"},
  };
  for (const Ending& e : endings) {
    for (const std::string& name : {std::string("t") + e.ending, std::string("T") + e.ending}) {
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      for (const std::string& file : {name, upper}) {
        SCOPED_TRACE(file);
        const CommandLine command = parse({"--legacy", file});
        EXPECT_EQ(command.action, Action::usage_error);
        EXPECT_EQ(command.error, file + ": cannot write " + e.format +
                                     "; write WAV and convert it, for example tonegen -t wav ... - | " + e.converter +
                                     " " + file);
      }
    }
  }
}

// ---- Help, version, and parsing twice ----

struct ActionCase {
  const char* name;
  std::vector<std::string> arguments;
  Action expected;
};

// --help and --version act where they stand: what comes after is not read,
// the options before must exist (their values are not judged).
const ActionCase ACTION_CASES[] = {
    {"Help", {"--help"}, Action::show_help},
    {"ShortHelp", {"-h"}, Action::show_help},
    {"Version", {"--version"}, Action::show_version},
    {"HelpBeforeAWrongOption", {"--help", "--bogus"}, Action::show_help},
    {"HelpAmongSettings", {"-r", "8000", "--help", "x.raw"}, Action::show_help},
    {"HelpAfterAWrongValue", {"-r", "0", "-h"}, Action::show_help},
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
  EXPECT_EQ(second.file_name, "c.raw");
  const IdealTone& tone = std::get<IdealTone>(second.settings);
  EXPECT_EQ(tone.sample_rate, 11025u);
  EXPECT_EQ(tone.frequency_micro_hz, 440'000'000u);
}

// POSIXLY_CORRECT makes glibc's getopt stop at the first operand; options
// after FILE must still count, as the usage text promises, and an operand
// after "--" is still a second FILE.
TEST(CommandLineTest, OptionsAfterFileCountWithPosixlyCorrect) {
  ASSERT_EQ(set_environment("POSIXLY_CORRECT", "1"), 0);
  const CommandLine after_file = parse({"p.raw", "-d", "1", "--legacy"});
  const CommandLine two_files = parse({"p.raw", "--", "-"});
  unset_environment("POSIXLY_CORRECT");
  ASSERT_EQ(after_file.action, Action::write_tone) << after_file.error;
  EXPECT_EQ(after_file.file_name, "p.raw");
  ASSERT_TRUE(std::holds_alternative<ToneParameters>(after_file.settings));
  EXPECT_EQ(std::get<ToneParameters>(after_file.settings).duration, 1);
  EXPECT_EQ(two_files.action, Action::usage_error);
  EXPECT_EQ(two_files.error, "-: a second FILE; give one FILE only");
}

// The help fits a terminal of 80 columns and ends every line.
TEST(CommandLineTest, HelpLinesFitEightyColumns) {
  const std::string help = help_text();
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.back(), '\n');
  std::size_t start = 0;
  for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
  }
}

}  // namespace
