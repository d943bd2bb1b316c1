// SPDX-License-Identifier: MIT
#include "driver/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "driver/decimal.h"
#include "driver/exit_status.h"
#include "driver/number_rules.h"
#include "tone/block_writer.h"
#include "tone/sample_format.h"

#ifndef TONEGEN_VERSION
#error "TONEGEN_VERSION must come from the build (CMake's project version)"
#endif

namespace {

// ---- The ideal tone's limits (the legacy ones are the dialog's, in
// number_rules.h) ----

// The highest rate: far above any audio rate (384 kHz), low enough that a
// second of 8 channels of 32 bits stays inside WAV's 32-bit byte rate.
constexpr std::uint64_t MAX_SAMPLE_RATE = 1'000'000;
// The most samples: 2^40, 12.7 days at 1 MHz, 8 TiB of 8 channels of 32 bits.
constexpr std::uint64_t MAX_SAMPLES = std::uint64_t{1} << 40;
static_assert(MAX_SAMPLES < NUMBER_CEILING, "a whole number held at the ceiling must be out of range");
static_assert(MAX_SAMPLE_RATE * MAX_CHANNELS * MAX_SAMPLE_BYTES <= UINT32_MAX, "WAV's byte rate has 32 bits");
// The channels when no option names them, and the only count --legacy takes.
constexpr std::uint64_t DEFAULT_CHANNELS = 1;
// Digits after the point: IdealTone holds micro-hertz and micro-degrees; a
// duration is taken to the nanosecond.
constexpr int FREQUENCY_DIGITS = 6;
constexpr int PHASE_DIGITS = 6;
constexpr int DURATION_DIGITS = 9;
static_assert(power_of_ten(FREQUENCY_DIGITS) == 1'000'000 && power_of_ten(PHASE_DIGITS) == 1'000'000);
// A full turn, the highest phase, in micro-degrees.
constexpr std::uint64_t FULL_TURN_MICRO_DEGREES = 360 * power_of_ten(PHASE_DIGITS);

// ---- The option table ----

// What an option sets; also the index of its value while the line is read.
enum class Setting : std::uint8_t {
  rate,
  frequency,
  cycles,
  duration,
  samples,
  amplitude,
  phase,
  bits,
  float_samples,
  channels,
  type,
  legacy,
  help,
  version,
};
constexpr std::size_t SETTING_COUNT = static_cast<std::size_t>(Setting::version) + 1;

// How an option's value is written.
enum class Value : std::uint8_t {
  none,     // takes no value
  whole,    // an optional sign and decimal digits
  decimal,  // an optional sign, digits with an optional point and at most `digits` after it
  level,    // a percent or a dBFS level (decimal.h)
  bits,     // the bits of an integer sample format
  type,     // --type's words
};

// What --legacy does with an option.
enum class WithLegacy : std::uint8_t {
  same,      // the same in both computations
  question,  // a whole number in the range of the dialog's question
  only_one,  // only DEFAULT_CHANNELS
  refused,   // not with --legacy
};

// getopt_long's values for options without a short form: past every
// character, so that they can never clash with one.
constexpr int CYCLES_OPTION = 0x100;
constexpr int FLOAT_OPTION = 0x101;
constexpr int LEGACY_OPTION = 0x102;
constexpr int VERSION_OPTION = 0x103;
constexpr int FIRST_LONG_ONLY = CYCLES_OPTION;

struct OptionRow {
  Setting setting;
  const char* name;        // the long form, also the name every message uses
  int letter;              // the short form, or a value from FIRST_LONG_ONLY on
  const char* value_name;  // what the help calls the value; nullptr for Value::none
  // The help's text; "{}" stands for the values the ideal tone takes.
  const char* meaning;
  Value value;
  // A whole number's or a decimal's range for the ideal tone, both ends
  // inclusive, a decimal's scaled by 10^digits ...
  std::uint64_t lowest;
  std::uint64_t highest;
  int digits;
  // ... or, where the range depends on other options and is judged once all
  // are read, how messages and the help say it.
  const char* bounds;
  WithLegacy legacy;
  // For WithLegacy::question, the question whose range and default the
  // value has with --legacy, and whose default both computations take.
  const NumberPrompt* question;
};

constexpr std::uint64_t NONE = 0;

// Every option, in the order --help lists them: the one table that gives
// getopt_long its rows, the help its lines and each value its range.
constexpr OptionRow OPTION_ROWS[] = {
    {Setting::rate, "rate", 'r', "HZ", "samples per second R, {}", Value::whole, 1, MAX_SAMPLE_RATE, 0, nullptr,
     WithLegacy::question, &SAMPLE_RATE_QUESTION},
    {Setting::frequency, "frequency", 'f', "HZ", "frequency f of the tone, {}", Value::decimal, NONE, NONE,
     FREQUENCY_DIGITS, "above 0 and at most half the rate", WithLegacy::question, &FREQUENCY_QUESTION},
    {Setting::cycles, "cycles", CYCLES_OPTION, "M",
     "instead of --frequency: f = M R / N exactly, M whole cycles in the N samples (for an FFT), {}", Value::whole, 1,
     NONE, 0, "1 to half the samples", WithLegacy::refused, nullptr},
    {Setting::duration, "duration", 'd', "SECONDS", "length, {}; N = SECONDS x R, rounded to a whole number, halves up",
     Value::decimal, 0, MAX_SAMPLES, DURATION_DIGITS, "0 or more", WithLegacy::question, &DURATION_QUESTION},
    {Setting::samples, "samples", 'n', "N", "instead of --duration: the length in samples, {}", Value::whole, 0,
     MAX_SAMPLES, 0, nullptr, WithLegacy::refused, nullptr},
    {Setting::amplitude, "amplitude", 'a', "LEVEL",
     "peak a: a percent of full scale or a level in dBFS with its unit, {}", Value::level, NONE, NONE,
     LEVEL_FRACTION_DIGITS, nullptr, WithLegacy::question, &AMPLITUDE_QUESTION},
    {Setting::phase, "phase", 'p', "DEGREES", "phase phi of the first sample, {}", Value::decimal, 0,
     FULL_TURN_MICRO_DEGREES, PHASE_DIGITS, nullptr, WithLegacy::question, &PHASE_QUESTION},
    {Setting::bits, "bits", 'b', "BITS", "integer samples of {} bits", Value::bits, NONE, NONE, 0, nullptr,
     WithLegacy::question, &BIT_WIDTH_QUESTION},
    {Setting::float_samples, "float", FLOAT_OPTION, nullptr, "32-bit float samples, full scale 1", Value::none, NONE,
     NONE, 0, nullptr, WithLegacy::refused, nullptr},
    {Setting::channels, "channels", 'c', "N", "channels, {}, each the same samples", Value::whole, 1, MAX_CHANNELS, 0,
     nullptr, WithLegacy::only_one, nullptr},
    {Setting::type, "type", 't', "TYPE", "{}, in any case (default: by FILE's ending)", Value::type, NONE, NONE, 0,
     nullptr, WithLegacy::same, nullptr},
    {Setting::legacy, "legacy", LEGACY_OPTION, nullptr, "the dialog's computation and ranges (see below)", Value::none,
     NONE, NONE, 0, nullptr, WithLegacy::same, nullptr},
    {Setting::help, "help", 'h', nullptr, "display this help and exit", Value::none, NONE, NONE, 0, nullptr,
     WithLegacy::same, nullptr},
    {Setting::version, "version", VERSION_OPTION, nullptr, "output version information and exit", Value::none, NONE,
     NONE, 0, nullptr, WithLegacy::same, nullptr},
};

constexpr const OptionRow& row_for(Setting setting) {
  for (const OptionRow& row : OPTION_ROWS) {
    if (row.setting == setting) return row;
  }
  return OPTION_ROWS[0];  // never reached: every setting has its row (below)
}

constexpr bool each_setting_has_its_row() {
  if (std::size(OPTION_ROWS) != SETTING_COUNT) return false;
  for (std::size_t i = 0; i < SETTING_COUNT; ++i) {
    if (row_for(static_cast<Setting>(i)).setting != static_cast<Setting>(i)) return false;
  }
  return true;
}
static_assert(each_setting_has_its_row());

// Every question of the dialog has exactly one option, so that --legacy can
// set everything the dialog asks. The questions are told apart by their
// prompts: GCC takes no comparison of an object's address as constant
// under the sanitizers, not even with nullptr.
constexpr bool each_question_has_one_option() {
  for (const NumberPrompt* question : NUMBER_PROMPTS) {
    int options = 0;
    for (const OptionRow& row : OPTION_ROWS)
      options += row.legacy == WithLegacy::question && row.question->text == question->text;
    if (options != 1) return false;
  }
  return true;
}
static_assert(each_question_has_one_option());

// Options of which at most one may be given: each pair sets one thing.
constexpr std::array<std::array<Setting, 2>, 3> EXCLUSIVE_PAIRS = {{
    {Setting::frequency, Setting::cycles},
    {Setting::duration, Setting::samples},
    {Setting::bits, Setting::float_samples},
}};

// What --type takes, in any case.
struct TypeName {
  std::string_view name;
  OutputType type;
};
constexpr TypeName TYPE_NAMES[] = {{"raw", OutputType::raw}, {"wav", OutputType::wav}, {"rf64", OutputType::rf64}};

// The ending that chooses WAV when --type is not given, in any case.
constexpr std::string_view WAV_ENDING = ".wav";

// Endings of containers and codecs this program does not write. Without
// --type such a FILE is refused rather than filled with raw samples under a
// name that promises something else; the message shows the pipe that makes
// it. sox writes FLAC, Ogg Vorbis, AIFF, W64 and AU by itself; MP3 only with
// an optional format library, Opus, M4A and AAC not at all, CAF only
// through libsndfile: ffmpeg writes those.
enum class Converter : std::uint8_t { sox, ffmpeg };
struct UnwrittenFormat {
  std::string_view ending;
  std::string_view name;
  Converter converter;
};
constexpr UnwrittenFormat UNWRITTEN_FORMATS[] = {
    {".flac", "FLAC", Converter::sox},    {".mp3", "MP3", Converter::ffmpeg}, {".ogg", "Ogg", Converter::sox},
    {".opus", "Opus", Converter::ffmpeg}, {".aif", "AIFF", Converter::sox},   {".aiff", "AIFF", Converter::sox},
    {".m4a", "M4A", Converter::ffmpeg},   {".aac", "AAC", Converter::ffmpeg}, {".caf", "CAF", Converter::ffmpeg},
    {".w64", "W64", Converter::sox},      {".au", "AU", Converter::sox},      {".snd", "AU", Converter::sox},
};

// What getopt_long returns for an operand when the short options begin with
// '-': the operand itself is in optarg.
constexpr int OPERAND = 1;

// Where --help starts each option's meaning: two columns past the longest
// names, "  -d, --duration=SECONDS", and the last column it fills.
constexpr std::size_t HELP_MEANING_COLUMN = 28;
constexpr std::size_t HELP_LINE_WIDTH = 79;
constexpr char NO_BREAK = '~';

// ---- Texts ----

const OptionRow* row_of(int letter) {
  for (const OptionRow& row : OPTION_ROWS) {
    if (row.letter == letter) return &row;
  }
  return nullptr;
}

std::string long_name(const OptionRow& row) { return "--" + std::string(row.name); }
std::string long_name(Setting setting) { return long_name(row_for(setting)); }

// A value as a message shows it: as typed, or '' when empty.
std::string shown(std::string_view value) { return value.empty() ? std::string("''") : std::string(value); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_in_any_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == y; });
}

bool ends_in(std::string_view name, std::string_view ending) {
  return name.size() >= ending.size() && same_in_any_case(name.substr(name.size() - ending.size()), ending);
}

// `scaled` / 10^digits in decimal, without trailing zeros: "360", "5512.5".
std::string scaled_text(std::uint64_t scaled, int digits) {
  const std::uint64_t unit = power_of_ten(digits);
  std::string text = std::to_string(scaled / unit);
  if (scaled % unit != 0) {
    std::string fraction = std::to_string(scaled % unit);
    fraction.insert(0, static_cast<std::size_t>(digits) - fraction.size(), '0');
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text;
}

// "a, b or c" of the words.
std::string listed(const std::vector<std::string>& words, std::string_view last_joint = " or ") {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? last_joint : ", ";
    text += words[i];
  }
  return text;
}

std::vector<std::string> integer_format_names() {
  std::vector<std::string> names;
  for (const SampleFormatFacts& f : SAMPLE_FORMATS) {
    if (f.coding != SampleCoding::ieee_float) names.emplace_back(f.name);
  }
  return names;
}

// What the ideal tone takes of an option, as its messages and the help say
// it: "1 to 1000000", "8, 16, 24 or 32".
std::string ideal_values(const OptionRow& row) {
  if (row.bounds != nullptr) return row.bounds;
  switch (row.value) {
    case Value::whole:
    case Value::decimal: return scaled_text(row.lowest, row.digits) + " to " + scaled_text(row.highest, row.digits);
    case Value::level:
      return scaled_text(0, LEVEL_FRACTION_DIGITS) + " to " +
             scaled_text(FULL_SCALE_MICRO_PERCENT, LEVEL_FRACTION_DIGITS) + " percent, or -" +
             scaled_text(QUIETEST_MICRO_DECIBEL, LEVEL_FRACTION_DIGITS) + "dB to 0dB";
    case Value::bits: return listed(integer_format_names());
    case Value::type: {
      std::vector<std::string> names;
      for (const TypeName& t : TYPE_NAMES) names.emplace_back(t.name);
      return listed(names);
    }
    case Value::none: break;
  }
  return {};
}

// What --legacy takes of an option, as its messages say it.
std::string legacy_values(const OptionRow& row) {
  switch (row.legacy) {
    case WithLegacy::question: return "must be " + accepted_values(*row.question) + " with --legacy";
    case WithLegacy::only_one: return "only " + std::to_string(DEFAULT_CHANNELS) + " with --legacy";
    case WithLegacy::refused: return "not with --legacy";
    case WithLegacy::same: break;
  }
  return "must be " + ideal_values(row);
}

std::string refused_value(const OptionRow& row, std::string_view value, std::string_view why) {
  return long_name(row) + " " + shown(value) + ": " + std::string(why);
}

// ---- Reading values ----

// A whole decimal number as the dialog reads one, an optional sign and
// digits, but here the digits must be the whole value: "44.1k", "1e3",
// "12abc" and "" are no number at all rather than a number and a rest.
// Held at NUMBER_CEILING, so that no count of digits can wrap into range.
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

// The sign in front of a decimal, as a whole number may have one: "+5" is 5,
// "-0" is 0 and "-1" a value below every range.
struct Signed {
  bool negative = false;
  std::string_view magnitude;
};
Signed take_sign(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) return {text.front() == '-', text.substr(1)};
  return {false, text};
}

std::string too_many_digits(const OptionRow& row, std::string_view value, int digits) {
  return refused_value(row, value, "at most " + std::to_string(digits) + " digits after the point");
}

// The value or the message that refuses it.
template <class T>
struct Judged {
  T value{};
  std::optional<std::string> error;
};

// A whole number in [lowest, highest]; `values` says the range.
Judged<std::uint64_t> judge_whole(const OptionRow& row, std::string_view text, std::uint64_t lowest,
                                  std::uint64_t highest, const std::string& values) {
  const std::optional<std::int64_t> number = whole_number(text);
  if (!number) return {0, refused_value(row, text, "not a whole number; must be " + values)};
  if (*number < 0 || static_cast<std::uint64_t>(*number) < lowest || static_cast<std::uint64_t>(*number) > highest) {
    return {0, refused_value(row, text, "must be " + values)};
  }
  return {static_cast<std::uint64_t>(*number), std::nullopt};
}

Judged<std::uint64_t> judge_whole(const OptionRow& row, std::string_view text) {
  return judge_whole(row, text, row.lowest, row.highest, ideal_values(row));
}

// A decimal scaled by 10^row.digits in [lowest, highest]; `above` is the
// message for a value above highest, `values` says the range.
Judged<std::uint64_t> judge_decimal(const OptionRow& row, std::string_view text, std::uint64_t lowest,
                                    std::uint64_t highest, const std::string& values, const std::string& above) {
  const Signed s = take_sign(text);
  const Decimal d = parse_decimal(s.magnitude, row.digits, highest);
  switch (d.status) {
    case Decimal::Status::not_a_number: return {0, refused_value(row, text, "not a number; must be " + values)};
    case Decimal::Status::too_many_digits: return {0, too_many_digits(row, text, row.digits)};
    case Decimal::Status::too_large: return {0, refused_value(row, text, s.negative ? "must be " + values : above)};
    case Decimal::Status::ok: break;
  }
  if ((s.negative && d.scaled != 0) || d.scaled < lowest) return {0, refused_value(row, text, "must be " + values)};
  return {d.scaled, std::nullopt};
}

// ---- Judging the whole line ----

// What getopt_long collected: the last value of each option ("" for one
// that takes none), and the operands.
struct Given {
  std::array<std::optional<std::string_view>, SETTING_COUNT> values;
  std::vector<std::string_view> operands;

  const std::optional<std::string_view>& operator[](Setting s) const { return values[static_cast<std::size_t>(s)]; }
  bool has(Setting s) const { return (*this)[s].has_value(); }
};

// The legacy settings: every number whole and in its question's range, as
// the command line has always taken them.
Judged<ToneParameters> judge_legacy(const Given& given) {
  ToneParameters p;
  for (const NumberPrompt* question : NUMBER_PROMPTS) question->store(p, question->fallback);
  for (const OptionRow& row : OPTION_ROWS) {
    const std::optional<std::string_view>& text = given[row.setting];
    if (!text) continue;
    switch (row.legacy) {
      case WithLegacy::same: break;
      case WithLegacy::refused:
        return {p, row.value == Value::none ? long_name(row) + ": " + legacy_values(row)
                                            : refused_value(row, *text, legacy_values(row))};
      case WithLegacy::only_one: {
        const std::optional<std::int64_t> number = whole_number(*text);
        if (!number) return {p, refused_value(row, *text, "not a whole number; " + legacy_values(row))};
        if (*number != static_cast<std::int64_t>(DEFAULT_CHANNELS)) {
          return {p, refused_value(row, *text, legacy_values(row))};
        }
        break;
      }
      case WithLegacy::question: {
        const std::optional<std::int64_t> number = whole_number(*text);
        if (!number) return {p, refused_value(row, *text, "not a whole number; " + legacy_values(row))};
        if (!command_line_accepts(*row.question, *number)) return {p, refused_value(row, *text, legacy_values(row))};
        // In range, so it fits the question's field.
        row.question->store(p, static_cast<std::int32_t>(*number));
        break;
      }
    }
  }
  return {p, std::nullopt};
}

// R / 2 as a message shows it: "24000", "5512.5".
std::string half_of(std::uint64_t rate) { return std::to_string(rate / 2) + (rate % 2 != 0 ? ".5" : ""); }

// ---- The ideal tone, one setting at a time ----
//
// Each judge reads its options from what was given, fills its fields of the
// tone (the default where no option gave one) and returns the message that
// refuses them. They run in the order of IDEAL_JUDGES, so that a range that
// depends on another setting can read it: the frequency the rate, the
// cycles the length.

using Refusal = std::optional<std::string>;

Refusal judge_rate(const Given& given, IdealTone& tone) {
  const OptionRow& row = row_for(Setting::rate);
  tone.sample_rate = static_cast<std::uint32_t>(row.question->fallback);
  if (const auto& text = given[Setting::rate]) {
    const Judged<std::uint64_t> r = judge_whole(row, *text);
    if (r.error) return r.error;
    tone.sample_rate = static_cast<std::uint32_t>(r.value);
  }
  return std::nullopt;
}

// 0 < f <= R / 2, held as micro-hertz: the ceiling R x 10^6 / 2 is whole.
// Unused (left 0) with --cycles.
Refusal judge_frequency(const Given& given, IdealTone& tone) {
  if (given.has(Setting::cycles)) return std::nullopt;
  const OptionRow& row = row_for(Setting::frequency);
  const std::uint64_t unit = power_of_ten(FREQUENCY_DIGITS);
  const std::uint64_t highest = tone.sample_rate * (unit / 2);
  const std::string at_rate = half_of(tone.sample_rate) + " at --rate " + std::to_string(tone.sample_rate) + ")";
  const auto& text = given[Setting::frequency];
  if (!text) {
    // The default, which a low rate cannot hold.
    tone.frequency_micro_hz = static_cast<std::uint64_t>(row.question->fallback) * unit;
    if (tone.frequency_micro_hz <= highest) return std::nullopt;
    return long_name(row) + " " + std::to_string(row.question->fallback) + " (the default): above half the rate (" +
           at_rate;
  }
  const Judged<std::uint64_t> f = judge_decimal(row, *text, 1, highest, std::string(row.bounds) + " (" + at_rate,
                                                "above half the rate (" + at_rate);
  tone.frequency_micro_hz = f.value;
  return f.error;
}

// N: the samples as given, or the duration times the rate, rounded to the
// nearest whole number, halves up.
Refusal judge_length(const Given& given, IdealTone& tone) {
  if (const auto& count = given[Setting::samples]) {
    const Judged<std::uint64_t> n = judge_whole(row_for(Setting::samples), *count);
    tone.samples = n.value;
    return n.error;
  }
  const OptionRow& row = row_for(Setting::duration);
  const std::string fallback = std::to_string(row.question->fallback);
  const std::string_view text = given[Setting::duration].value_or(fallback);
  const Signed s = take_sign(text);
  DecimalParts seconds = parse_decimal_parts(s.magnitude, DURATION_DIGITS, row.highest);
  const std::string values = ideal_values(row);
  switch (seconds.status) {
    case Decimal::Status::not_a_number: return refused_value(row, text, "not a number; must be " + values);
    case Decimal::Status::too_many_digits: return too_many_digits(row, text, DURATION_DIGITS);
    case Decimal::Status::too_large:
      // More whole seconds than 2^40: more samples too, at any rate.
      seconds = {Decimal::Status::ok, row.highest + 1, 0};
      break;
    case Decimal::Status::ok: break;
  }
  if (s.negative && (seconds.whole != 0 || seconds.fraction != 0)) return refused_value(row, text, "must be " + values);
  // W <= 2^40 + 1 whole seconds and R <= 10^6, so W x R < 2^61; the
  // fraction F < 10^9 nanoseconds, so F x R < 2^50.
  const std::uint64_t second = power_of_ten(DURATION_DIGITS);
  tone.samples = seconds.whole * tone.sample_rate + (seconds.fraction * tone.sample_rate + second / 2) / second;
  if (tone.samples <= MAX_SAMPLES) return std::nullopt;
  return refused_value(
      row, text,
      "more than 2^40 (" + std::to_string(MAX_SAMPLES) + ") samples at --rate " + std::to_string(tone.sample_rate));
}

// 1 <= M <= N / 2.
Refusal judge_cycles(const Given& given, IdealTone& tone) {
  const auto& text = given[Setting::cycles];
  if (!text) return std::nullopt;
  const OptionRow& row = row_for(Setting::cycles);
  const std::string half = " (" + std::to_string(tone.samples / 2) + " of " + std::to_string(tone.samples) + ")";
  // No upper end here: a number held at NUMBER_CEILING is above N / 2 too.
  const Judged<std::uint64_t> m =
      judge_whole(row, *text, row.lowest, std::numeric_limits<std::uint64_t>::max(), std::string(row.bounds) + half);
  if (m.error) return m.error;
  if (m.value > tone.samples / 2) return refused_value(row, *text, "above half the samples" + half);
  tone.cycles = m.value;
  return std::nullopt;
}

Refusal judge_level(const Given& given, IdealTone& tone) {
  const OptionRow& row = row_for(Setting::amplitude);
  const auto& text = given[Setting::amplitude];
  if (!text) {
    tone.level_unit = LevelUnit::percent;
    tone.level_micro = static_cast<std::uint64_t>(row.question->fallback) * power_of_ten(LEVEL_FRACTION_DIGITS);
    return std::nullopt;
  }
  // A sign before a percent, as before any other decimal: "-5" is below the
  // range rather than no number, "-0" is 0. A level in dB has its own minus
  // sign, which parse_level reads.
  Level level = parse_level(*text);
  if (const Signed s = take_sign(*text); !level.decibel && s.magnitude.size() != text->size()) {
    level = parse_level(s.magnitude);
    if (s.negative && level.status == Level::Status::ok && level.micro != 0) level.status = Level::Status::too_quiet;
  }
  const std::string values = ideal_values(row);
  switch (level.status) {
    case Level::Status::not_a_number: return refused_value(row, *text, "not a number; must be " + values);
    case Level::Status::too_many_digits: return too_many_digits(row, *text, LEVEL_FRACTION_DIGITS);
    case Level::Status::above_full_scale:
    case Level::Status::too_quiet: return refused_value(row, *text, "must be " + values);
    case Level::Status::ok: break;
  }
  tone.level_unit = level.decibel ? LevelUnit::decibel : LevelUnit::percent;
  tone.level_micro = level.micro;
  return std::nullopt;
}

Refusal judge_phase(const Given& given, IdealTone& tone) {
  const OptionRow& row = row_for(Setting::phase);
  const std::string fallback = std::to_string(row.question->fallback);
  const std::string values = ideal_values(row);
  const Judged<std::uint64_t> phi = judge_decimal(row, given[Setting::phase].value_or(fallback), row.lowest,
                                                  row.highest, values, "must be " + values);
  tone.phase_micro_degrees = static_cast<std::uint32_t>(phi.value);
  return phi.error;
}

// An integer format by its bits, or float.
Refusal judge_format(const Given& given, IdealTone& tone) {
  if (given.has(Setting::float_samples)) {
    tone.format = SampleFormat::f32;
    return std::nullopt;
  }
  const OptionRow& row = row_for(Setting::bits);
  const std::string fallback = std::to_string(row.question->fallback);
  const std::string_view text = given[Setting::bits].value_or(fallback);
  const std::optional<std::int64_t> number = whole_number(text);
  const std::string values = ideal_values(row);
  if (!number) return refused_value(row, text, "not a whole number; must be " + values);
  const std::optional<SampleFormat> format = sample_format_named(std::to_string(*number));
  if (!format || *format == SampleFormat::f32) {
    // A width only the dialog's computation has: 12 bits in 16-bit samples.
    if (dialog_accepts(*row.question, *number)) return refused_value(row, text, "only with --legacy");
    return refused_value(row, text, "must be " + values);
  }
  tone.format = *format;
  return std::nullopt;
}

Refusal judge_channels(const Given& given, IdealTone& tone) {
  tone.channels = static_cast<std::uint16_t>(DEFAULT_CHANNELS);
  if (const auto& text = given[Setting::channels]) {
    const Judged<std::uint64_t> c = judge_whole(row_for(Setting::channels), *text);
    if (c.error) return c.error;
    tone.channels = static_cast<std::uint16_t>(c.value);
  }
  return std::nullopt;
}

constexpr Refusal (*IDEAL_JUDGES[])(const Given&, IdealTone&) = {
    judge_rate, judge_frequency, judge_length, judge_cycles, judge_level, judge_phase, judge_format, judge_channels,
};

// The ideal tone: the pairs that set one thing first, then every setting.
Judged<IdealTone> judge_ideal(const Given& given) {
  IdealTone tone;
  for (const auto& [first, second] : EXCLUSIVE_PAIRS) {
    if (given.has(first) && given.has(second)) {
      return {tone, long_name(first) + " and " + long_name(second) + ": give one of them, not both"};
    }
  }
  for (const auto judge : IDEAL_JUDGES) {
    if (Refusal refused = judge(given, tone)) return {tone, std::move(refused)};
  }
  return {tone, std::nullopt};
}

// A file name as the shell and the converter would take it back: as it is
// when it holds only characters no shell treats specially, else in single
// quotes; after "./" when it begins with '-', which would read as an option.
std::string shell_word(std::string_view name) {
  if (!name.empty() && name.front() == '-') return shell_word("./" + std::string(name));
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("%+,-./:=@_").find(c) != std::string_view::npos;
  };
  if (!name.empty() && std::all_of(name.begin(), name.end(), plain)) return std::string(name);
  std::string quoted = "'";
  for (const char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The refusal of a FILE whose ending names a format this program does not
// write, with the pipe that writes it; nothing for any other FILE.
std::optional<std::string> unwritten_format(std::string_view name) {
  for (const UnwrittenFormat& format : UNWRITTEN_FORMATS) {
    if (!ends_in(name, format.ending)) continue;
    const std::string file = shell_word(name);
    const std::string converter = format.converter == Converter::sox ? "sox -t wav - " + file : "ffmpeg -i - " + file;
    return std::string(name) + ": cannot write " + std::string(format.name) +
           "; write WAV and convert it, for example tonegen -t wav ... - | " + converter;
  }
  return std::nullopt;
}

CommandLine usage_error(std::string message) {
  CommandLine result;
  result.action = CommandLine::Action::usage_error;
  result.error = std::move(message);
  return result;
}

// The message for what getopt_long refused: a value missing, an option it
// does not know or cannot tell from another, or a value given to an option
// that takes none. `legacy`: --legacy came before, so that a missing value
// is named in its terms.
std::string refused_option(int result, int unknown, const char* typed, bool legacy) {
  const OptionRow* row = row_of(unknown);
  // glibc answers '?' for a value given to an option that takes none,
  // mingw-w64's getopt_long ':' as for a missing one: the row tells them
  // apart.
  if (result == ':' && row != nullptr && row->value != Value::none) {
    std::string values = ideal_values(*row);
    if (legacy && row->legacy == WithLegacy::question) values = accepted_values(*row->question) + " with --legacy";
    if (legacy && row->legacy == WithLegacy::only_one) values = legacy_values(*row);
    return long_name(*row) + ": needs a value, " + values;
  }
  if (row != nullptr) return long_name(*row) + ": takes no value";
  if (unknown != 0) return std::string("-") + static_cast<char>(unknown) + ": unknown option";
  // A long option getopt_long could not take: no code, only the word. It is
  // either no option's beginning, or the beginning of several.
  const std::string_view word = std::string_view(typed).substr(0, std::string_view(typed).find('='));
  std::vector<std::string> candidates;
  for (const OptionRow& r : OPTION_ROWS) {
    if (word.size() > 2 && long_name(r).starts_with(word)) candidates.push_back(long_name(r));
  }
  if (candidates.size() > 1) return std::string(word) + ": ambiguous; " + listed(candidates);
  return std::string(word) + ": unknown option";
}

// Appends to `text` the line `line` carried on by `words`, broken at blanks
// into lines of at most HELP_LINE_WIDTH columns, every line after the first
// indented by `indent` blanks. A '~' in `words` is a blank that does not
// break ("4~GiB").
void append_wrapped(std::string& text, std::string line, std::string_view words, std::size_t indent) {
  bool words_on_line = false;
  std::size_t start = 0;
  while (start < words.size()) {
    const std::size_t end = std::min(words.find(' ', start), words.size());
    const std::string_view word = words.substr(start, end - start);
    if (words_on_line && line.size() + 1 + word.size() > HELP_LINE_WIDTH) {
      text += line + '\n';
      line = std::string(indent, ' ');
      words_on_line = false;
    }
    if (words_on_line) line += ' ';
    const std::size_t word_start = line.size();
    line += word;
    std::replace(line.begin() + static_cast<std::ptrdiff_t>(word_start), line.end(), NO_BREAK, ' ');
    words_on_line = true;
    start = end + 1;
  }
  text += line + '\n';
}

// The help's line of one option: its names, then its meaning, the values
// the ideal tone takes and the default.
std::string help_lines(const OptionRow& row) {
  std::string names =
      row.letter < FIRST_LONG_ONLY ? std::string("  -") + static_cast<char>(row.letter) + ", " : "      ";
  names += long_name(row);
  if (row.value_name != nullptr) (names += '=') += row.value_name;
  names.resize(std::max(names.size() + 1, HELP_MEANING_COLUMN), ' ');

  std::string values = ideal_values(row);
  if (row.digits != 0) values += ", up to " + std::to_string(row.digits) + " digits after the point";
  std::string meaning = row.meaning;
  if (const std::size_t at = meaning.find("{}"); at != std::string::npos) meaning.replace(at, 2, values);
  if (row.legacy == WithLegacy::question) meaning += " (default~" + std::to_string(row.question->fallback) + ")";
  if (row.legacy == WithLegacy::only_one) meaning += " (default~" + std::to_string(DEFAULT_CHANNELS) + ")";
  std::string text;
  append_wrapped(text, names, meaning, HELP_MEANING_COLUMN);
  return text;
}

// What --legacy takes, from the table: the questions' ranges and the
// options it refuses.
std::string legacy_paragraph() {
  std::vector<std::string> ranges;
  std::vector<std::string> refused;
  for (const OptionRow& row : OPTION_ROWS) {
    if (row.legacy == WithLegacy::question) ranges.push_back(long_name(row) + " " + accepted_values(*row.question));
    if (row.legacy == WithLegacy::refused) refused.push_back(long_name(row));
  }
  return "With --legacy every number is whole, in the dialog's range: " + listed(ranges, ", ") +
         " (12: a 12-bit full scale in 16-bit samples); one channel; " + listed(refused, " and ") + " are not taken.";
}

std::string unwritten_endings() {
  std::vector<std::string> endings;
  for (const UnwrittenFormat& f : UNWRITTEN_FORMATS) endings.emplace_back(f.ending);
  return listed(endings);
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
    if (row.letter < FIRST_LONG_ONLY) {
      short_options += static_cast<char>(row.letter);
      if (has_value == required_argument) short_options += ':';
    }
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  Given given;
  opterr = 0;
  // 0 rather than 1 makes glibc start afresh, so that a second parse in one
  // process (the tests) sees no state of the first.
  optind = 0;
  for (;;) {
    const int result = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr);
    if (result == -1) break;
    if (result == OPERAND) {
      given.operands.emplace_back(optarg);
      continue;
    }
    if (result == '?' || result == ':') {
      return usage_error(refused_option(result, optopt, argv[optind - 1], given.has(Setting::legacy)));
    }
    // Every other code getopt_long returns is a letter of OPTION_ROWS.
    const OptionRow* row = row_of(result);
    if (row == nullptr) return usage_error(refused_option('?', result, argv[optind - 1], false));
    if (row->setting == Setting::help || row->setting == Setting::version) {
      CommandLine command;
      command.action =
          row->setting == Setting::help ? CommandLine::Action::show_help : CommandLine::Action::show_version;
      return command;
    }
    given.values[static_cast<std::size_t>(row->setting)] = row->value != Value::none ? std::string_view(optarg) : "";
  }
  // What follows "--" is left for the caller.
  for (int i = optind; i < argc; ++i) given.operands.emplace_back(argv[i]);

  CommandLine command;
  if (given.has(Setting::legacy)) {
    Judged<ToneParameters> legacy = judge_legacy(given);
    if (legacy.error) return usage_error(std::move(*legacy.error));
    command.settings = std::move(legacy.value);
  } else {
    const Judged<IdealTone> ideal = judge_ideal(given);
    if (ideal.error) return usage_error(*ideal.error);
    command.settings = ideal.value;
  }

  std::optional<OutputType> chosen_type;
  if (const auto& text = given[Setting::type]) {
    for (const TypeName& t : TYPE_NAMES) {
      if (same_in_any_case(*text, t.name)) chosen_type = t.type;
    }
    const OptionRow& row = row_for(Setting::type);
    if (!chosen_type) return usage_error(refused_value(row, *text, "must be " + ideal_values(row)));
  }

  if (given.operands.empty()) return usage_error("missing FILE: give a file name, or - for standard output");
  if (given.operands.size() > 1) {
    return usage_error(shown(given.operands[1]) + ": a second FILE; give one FILE only");
  }
  command.file_name = given.operands[0];
  if (!chosen_type) {
    if (std::optional<std::string> refused = unwritten_format(command.file_name)) return usage_error(*refused);
  }
  command.type = chosen_type.value_or(ends_in(command.file_name, WAV_ENDING) ? OutputType::wav : OutputType::raw);
  return command;
}

std::string help_text() {
  std::string text =
      "Usage: tonegen [OPTION]... FILE\n"
      "  or:  tonegen\n"
      "Write a pure sine tone to FILE, as raw samples or as a WAV file; with FILE -,\n"
      "to standard output. With no arguments, ask for the settings in a dialog,\n"
      "which always writes raw 16-bit samples of one channel, whatever the name.\n"
      "\n"
      "The tone is the ideal one unless --legacy is given: the reference tone, the\n"
      "true samples, the same on every machine,\n"
      "  y(k) = A sin(2 pi f k / R + pi phi / 180),  k = 0 .. N-1,  A = F a,\n"
      "F the full scale of the samples, each y(k) rounded once to the nearest\n"
      "integer (to the nearest 32-bit float with --float), ties to even.\n"
      "--legacy computes the dialog's tone instead, byte for byte the dialog's\n"
      "file, for files that must match earlier ones: pi as the float\n"
      "3.14159250..., each sample truncated toward zero, 16-bit samples only,\n"
      "the dialog's ranges.\n"
      "\n";
  for (const OptionRow& row : OPTION_ROWS) text += help_lines(row);
  text += '\n';
  append_wrapped(text, "", legacy_paragraph(), 0);
  text += '\n';
  append_wrapped(text, "",
                 "Options may stand before or after FILE; -- ends them. Long options may be "
                 "abbreviated (--freq). When an option is repeated, the last one counts; values "
                 "are judged once all options are read.",
                 0);
  text += '\n';
  append_wrapped(text, "",
                 "Without --type, a FILE ending in .wav (any case) gets a WAV header (RF64 past "
                 "4~GiB), and any other FILE the raw samples, low byte first, every channel of a "
                 "frame in turn; a FILE ending in " +
                     unwritten_endings() + " is refused, since this program does not write that format.",
                 0);
  text += '\n';
  append_wrapped(text, "",
                 "Environment: TONEGEN_VECTOR_PATH=sse2, avx2 or avx512 (portable off x86-64) runs the quick "
                 "tests of both computations on that vector code, for tests and benchmarks; the samples are the "
                 "same on each.",
                 0);
  text += '\n';
  text += EXIT_STATUS_HELP;
  text +=
      "\n"
      "Examples:\n"
      "  tonegen -r 48000 -f 997 -b 24 -d 1.5 a.wav\n"
      "  tonegen -r 96000 -b 24 -c 2 -f 1000 -a -6dB stereo.wav\n"
      "  tonegen -r 48000 -n 65536 --cycles 1001 --float fft.raw\n"
      "  tonegen -t wav -r 44100 -f 440 -d 2 - | sox -t wav - a440.flac\n"
      "  tonegen -r 8000 -f 440 -d 2 - | aplay -f S16_LE -r 8000 -c 1\n"
      "  tonegen --legacy -r 44100 -f 440 -d 2 a440.raw\n";
  return text;
}

std::string version_text() { return std::string(PROGRAM_NAME) + " " + TONEGEN_VERSION + "\n"; }
