// SPDX-License-Identifier: MIT
// The dialog of the built program as a user meets it through pipes: what it
// prints, how it reads the answers, and the file it leaves.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "make_tone.h"
#include "run_support.h"
#include "scratch_directory.h"

namespace {

using e2e::RunResult;

constexpr char TONE_FILE[] = "tone.raw";
constexpr std::size_t SAMPLE_BYTES = sizeof(std::int16_t);
// Long enough for a program that does not wait for its answer to show the
// next prompt; a waiting program shows nothing, however long this is.
constexpr std::chrono::milliseconds QUIET_WINDOW{50};

// The answers the dialog settles on, in the order it asks for them.
ToneParameters settled(std::uint16_t sample_rate, std::uint16_t frequency, std::uint16_t duration,
                       std::uint16_t amplitude, std::uint16_t phase, std::int16_t bit_width) {
  return make_tone(sample_rate, frequency, duration, amplitude, phase, bit_width, std::string(TONE_FILE));
}

// What every question falls back to.
const ToneParameters DEFAULTS = settled(11025, 1000, 10, 100, 0, 16);

// Standard input as usually typed: the file name, then each answer on a line
// of its own.
std::string typed(std::initializer_list<std::string_view> answers) {
  std::string input = std::string(TONE_FILE) + "\n";
  for (std::string_view answer : answers) (input += answer) += "\n";
  return input;
}

// The six numbers of a tone, named, in dialog order.
constexpr const char* FIELD_NAMES[] = {"sample rate", "frequency", "duration", "amplitude", "phase", "bit width"};

std::array<int, 6> fields_of(const ToneParameters& p) {
  return {p.sample_rate, p.frequency, p.duration, p.amplitude, p.phase, p.bit_width};
}

ToneParameters tone_of(const std::array<int, 6>& f) {
  return settled(static_cast<std::uint16_t>(f[0]), static_cast<std::uint16_t>(f[1]), static_cast<std::uint16_t>(f[2]),
                 static_cast<std::uint16_t>(f[3]), static_cast<std::uint16_t>(f[4]), static_cast<std::int16_t>(f[5]));
}

std::string describe(const ToneParameters& p) {
  std::ostringstream text;
  const std::array<int, 6> f = fields_of(p);
  for (std::size_t i = 0; i < f.size(); ++i) text << (i ? ", " : "") << FIELD_NAMES[i] << " " << f[i];
  return text.str();
}

// For a file that is not the tone expected: the settings the dialog settled
// on instead, where they are the expected ones with one field at its default
// or at the number typed for it (the usual faults: an accepted end refused,
// a refused value taken). Tried only after a mismatch, since each try is an
// MPFR computation.
std::string settled_instead(std::string_view file, const ToneParameters& expected, std::string_view input) {
  // The words after the name, as typed; a word that is a number in 16 bits
  // is a candidate for its field.
  std::istringstream words{std::string(input)};
  std::string word;
  words >> word;
  std::vector<std::optional<int>> typed_numbers;
  constexpr long LARGEST_FIELD = 65535;
  while (words >> word) {
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 10);
    const bool number = *end == '\0' && value >= 0 && value <= LARGEST_FIELD;
    typed_numbers.push_back(number ? std::optional<int>(static_cast<int>(value)) : std::nullopt);
  }
  const std::array<int, 6> want = fields_of(expected);
  const std::array<int, 6> fallback = fields_of(DEFAULTS);
  for (std::size_t i = 0; i < want.size(); ++i) {
    std::vector<int> candidates = {fallback[i]};
    if (i < typed_numbers.size() && typed_numbers[i]) candidates.push_back(*typed_numbers[i]);
    for (const int candidate : candidates) {
      std::array<int, 6> other = want;
      other[i] = candidate;
      if (other == want) continue;
      const ToneParameters tone = tone_of(other);
      if (file.size() != SAMPLE_BYTES * tone.duration * tone.sample_rate) continue;
      if (e2e::same_bytes(file, e2e::reference_bytes(tone))) {
        return "the dialog settled on " + describe(tone) + " (" + FIELD_NAMES[i] + " " + std::to_string(candidate) +
               " instead of " + std::to_string(want[i]) + ")";
      }
    }
  }
  return "expected the tone of " + describe(expected) + "; the file is no tone with one of its fields changed";
}

class DialogRunTest : public testing::Test {
 protected:
  RunResult run(std::string_view input) { return e2e::run_tonegen(input, dir_.path()); }

  // The program ended well and said so, and nothing else.
  static void expect_complete(const RunResult& r, std::string_view expected_output) {
    EXPECT_TRUE(e2e::exited_with(r, 0));
    EXPECT_EQ(r.out, expected_output);
    EXPECT_EQ(r.err, "");
  }

  // tone.raw holds the tone of `parameters` and is the only file made.
  // Given the `input`, a failure names the settings the dialog settled on.
  void expect_tone_file(const ToneParameters& parameters, std::string_view input = {}) {
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{TONE_FILE});
    const std::optional<std::string> file = e2e::read_file(dir_.path() / TONE_FILE);
    ASSERT_TRUE(file.has_value()) << TONE_FILE << " was not created";
    const testing::AssertionResult same = e2e::same_bytes(*file, e2e::reference_bytes(parameters));
    if (same) return;
    const std::string note = input.empty() ? describe(parameters) : settled_instead(*file, parameters, input);
    EXPECT_EQ(file->size(), SAMPLE_BYTES * parameters.duration * parameters.sample_rate) << note;
    EXPECT_TRUE(same) << note;
  }

  ScratchDirectory dir_;
};

TEST_F(DialogRunTest, CompleteRunPrintsEveryPromptAndWritesTheTone) {
  const RunResult r = run(typed({"11025", "1000", "10", "100", "0", "16"}));
  expect_complete(r, e2e::complete_run_output());
  // 10 s at 11025 samples per second: 220500 bytes.
  expect_tone_file(DEFAULTS);
}

TEST_F(DialogRunTest, ExistingFileIsTruncated) {
  // Longer than the new tone, so that left-over bytes would show.
  std::ofstream(dir_.path() / TONE_FILE, std::ios::binary) << std::string(100000, '\x55');
  const RunResult r = run(typed({"8000", "440", "1", "50", "90", "12"}));
  expect_complete(r, e2e::complete_run_output());
  expect_tone_file(settled(8000, 440, 1, 50, 90, 12));
}

// On a pipe, a prompt the program did not flush would sit in its buffer
// while it waits for the answer, and the user would see nothing.
TEST_F(DialogRunTest, EachPromptArrivesBeforeItsAnswerIsSent) {
  const std::string_view answers[] = {"8000", "440", "1", "50", "90", "12"};
  static_assert(std::size(answers) == std::size(e2e::NUMBER_PROMPT_TEXTS));
  e2e::InteractiveRun program(dir_.path());

  // ASSERT: once a prompt is missing, the run has timed out and is over.
  ASSERT_EQ(program.read_output(e2e::FILE_NAME_PROMPT.size()), e2e::FILE_NAME_PROMPT);
  EXPECT_EQ(program.output_within(QUIET_WINDOW), "") << "did not wait for the name";
  program.send(std::string(TONE_FILE) + "\n");
  for (std::size_t i = 0; i < std::size(answers); ++i) {
    const std::string_view prompt = e2e::NUMBER_PROMPT_TEXTS[i];
    SCOPED_TRACE(prompt);
    ASSERT_EQ(program.read_output(prompt.size()), prompt);
    EXPECT_EQ(program.output_within(QUIET_WINDOW), "") << "did not wait for the answer";
    program.send(std::string(answers[i]) + "\n");
  }

  const RunResult r = program.finish();
  expect_complete(r, std::string(e2e::WORKING_NOTICE) + std::string(e2e::DONE_NOTICE));
  expect_tone_file(settled(8000, 440, 1, 50, 90, 12));
}

// A FIFO as the file, opened by the test and not read yet: the program
// fills it and then waits in a write. By then the working notice must be on
// standard output; were it left in the program's buffer, the user would see
// nothing while the tone waits for its reader.
TEST_F(DialogRunTest, WorkingNoticeArrivesBeforeTheFirstSampleIsWritten) {
  e2e::FifoReader fifo(dir_.path() / TONE_FILE);
  e2e::InteractiveRun program(dir_.path());
  program.send(typed({"11025", "1000", "10", "100", "0", "16"}));
  ASSERT_TRUE(fifo.wait_until_holding(fifo.capacity())) << "the program did not fill the FIFO";
  EXPECT_EQ(program.read_output(e2e::output_before_writing().size()), e2e::output_before_writing());

  const std::string samples = fifo.read_to_end();
  const RunResult r = program.finish();
  expect_complete(r, std::string(e2e::DONE_NOTICE));
  EXPECT_TRUE(e2e::same_bytes(samples, e2e::reference_bytes(DEFAULTS)));
}

// A job stopped and continued while its write waits for a pipe's reader
// (Ctrl-Z and fg, kill -STOP and -CONT, a tracer attaching): the system
// returns the part it took so far. The rest is written, and the reader gets
// the whole tone.
TEST_F(DialogRunTest, StopAndContinueDuringAWriteLosesNothing) {
  e2e::FifoReader fifo(dir_.path() / TONE_FILE);
  e2e::InteractiveRun program(dir_.path());
  program.send(typed({"11025", "1000", "10", "100", "0", "16"}));
  // Full, with the write of a later block waiting; reading one page lets
  // the waiting write take one page of its block and wait again, so that it
  // has taken part of its block when the signal comes.
  constexpr std::size_t PAGE_BYTES = 4096;
  const std::size_t full = fifo.capacity();
  ASSERT_TRUE(fifo.wait_until_holding(full)) << "the program did not fill the FIFO";
  std::string samples = fifo.read(PAGE_BYTES);
  ASSERT_TRUE(fifo.wait_until_holding(full)) << "the waiting write took nothing more";
  program.send_signal(SIGSTOP);
  ASSERT_TRUE(program.wait_until_stopped());
  program.send_signal(SIGCONT);

  samples += fifo.read_to_end();
  const RunResult r = program.finish();
  expect_complete(r, e2e::complete_run_output());
  EXPECT_TRUE(e2e::same_bytes(samples, e2e::reference_bytes(DEFAULTS)));
}

// The same-file refusal is for regular files only: a pipe or /dev/null as
// both standard output and the named file is written as asked.
TEST_F(DialogRunTest, PipeOrNullDeviceAsStandardOutputAndFileIsNoConflict) {
  const std::string answers = " 8000 440 1 100 0 16\n";
  const ToneParameters tone = settled(8000, 440, 1, 100, 0, 16);
  {
    SCOPED_TRACE("standard output a pipe, the file /dev/stdout");
    const RunResult r = run("/dev/stdout" + answers);
    EXPECT_TRUE(e2e::exited_with(r, 0));
    EXPECT_EQ(r.err, "");
    const std::string before = e2e::output_before_writing();
    ASSERT_GE(r.out.size(), before.size() + e2e::DONE_NOTICE.size());
    EXPECT_EQ(r.out.substr(0, before.size()), before);
    EXPECT_TRUE(e2e::same_bytes(
        std::string_view(r.out).substr(before.size(), r.out.size() - before.size() - e2e::DONE_NOTICE.size()),
        e2e::reference_bytes(tone)));
    EXPECT_TRUE(r.out.ends_with(e2e::DONE_NOTICE));
  }
  {
    SCOPED_TRACE("standard output and the file /dev/null");
    const RunResult r = e2e::run_tonegen("/dev/null" + answers, dir_.path(), {.output_file = "/dev/null"});
    EXPECT_TRUE(e2e::exited_with(r, 0));
    EXPECT_EQ(r.err, "");
  }
}

// The dialog writes to whatever name it is given, a terminal's too: only
// the command line refuses one.
TEST_F(DialogRunTest, TerminalNamedAsFileIsWritten) {
  int master = -1, terminal = -1;
  ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  char name[PATH_MAX];
  ASSERT_EQ(::ttyname_r(terminal, name, sizeof name), 0);
  // 4000 samples of 8 bits' scale, 8000 bytes: less than the terminal holds
  // unread.
  const RunResult r = run(std::string(name) + " 4000 440 1 100 0 8\n");
  expect_complete(r, e2e::complete_run_output());
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  char bytes[256];
  EXPECT_GT(::read(master, bytes, sizeof bytes), 0) << "nothing reached the terminal";
  ::close(terminal);
  ::close(master);
}

// One run: all of standard input and what the dialog must make of it. Every
// such run completes; the file shows what was settled.
struct AnswerCase {
  std::string name;
  std::string input;
  ToneParameters expected;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class SettledAnswersTest : public DialogRunTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(SettledAnswersTest, FileHoldsTheToneOfTheSettledAnswers) {
  SCOPED_TRACE(testing::Message() << "standard input: \"" << GetParam().input << "\"");
  const RunResult r = run(GetParam().input);
  expect_complete(r, e2e::complete_run_output());
  expect_tone_file(GetParam().expected, GetParam().input);
}

// Each question's accepted ends and its nearest refused neighbours. The
// answers around the one under test are accepted values other than the
// defaults, so a number read into the wrong question shows too.
const AnswerCase RANGE_CASES[] = {
    {"RateLowest", typed({"4000", "440", "1", "100", "0", "16"}), settled(4000, 440, 1, 100, 0, 16)},
    {"RateHighest", typed({"44100", "440", "1", "100", "0", "16"}), settled(44100, 440, 1, 100, 0, 16)},
    {"RateBelowRange", typed({"3999", "440", "1", "100", "0", "16"}), settled(11025, 440, 1, 100, 0, 16)},
    {"RateAboveRange", typed({"44101", "440", "1", "100", "0", "16"}), settled(11025, 440, 1, 100, 0, 16)},
    {"RateWithPlusSign", typed({"+8000", "440", "1", "100", "0", "16"}), settled(8000, 440, 1, 100, 0, 16)},
    // The sign counts: read without it, this would be accepted.
    {"RateNegated", typed({"-4000", "440", "1", "100", "0", "16"}), settled(11025, 440, 1, 100, 0, 16)},
    // Numbers that wrap into the range when cut to 16, 32 or 64 bits
    // (70000 mod 2^16 = 4464; 2^32 + 4000; 2^64 * 5421010863 + 4000). They
    // are refused, and every digit is taken: the next answers still count.
    {"RateWrapsAt16Bits", typed({"70000", "440", "1", "100", "0", "16"}), settled(11025, 440, 1, 100, 0, 16)},
    {"RateWrapsAt32Bits", typed({"4294971296", "440", "1", "100", "0", "16"}), settled(11025, 440, 1, 100, 0, 16)},
    {"RateOf30DigitsWrapsAt64Bits", typed({"100000000010560352017195208608", "440", "1", "100", "0", "16"}),
     settled(11025, 440, 1, 100, 0, 16)},

    {"FrequencyLowest", typed({"8000", "4", "1", "100", "0", "16"}), settled(8000, 4, 1, 100, 0, 16)},
    {"FrequencyHighest", typed({"8000", "19997", "1", "100", "0", "16"}), settled(8000, 19997, 1, 100, 0, 16)},
    {"FrequencyBelowRange", typed({"8000", "3", "1", "100", "0", "16"}), settled(8000, 1000, 1, 100, 0, 16)},
    {"FrequencyAboveRange", typed({"8000", "19998", "1", "100", "0", "16"}), settled(8000, 1000, 1, 100, 0, 16)},

    // No samples at all: an empty file, and still a complete run.
    {"DurationZero", typed({"8000", "440", "0", "100", "0", "16"}), settled(8000, 440, 0, 100, 0, 16)},
    // The duration is the point here, so the rate is the lowest to keep the
    // reference cheap.
    {"DurationHighest", typed({"4000", "440", "30", "100", "0", "16"}), settled(4000, 440, 30, 100, 0, 16)},
    {"DurationAboveRange", typed({"4000", "440", "31", "100", "0", "16"}), settled(4000, 440, 10, 100, 0, 16)},
    {"DurationNegative", typed({"4000", "440", "-1", "100", "0", "16"}), settled(4000, 440, 10, 100, 0, 16)},

    {"AmplitudeZero", typed({"8000", "440", "1", "0", "0", "16"}), settled(8000, 440, 1, 0, 0, 16)},
    {"AmplitudeAboveRange", typed({"8000", "440", "1", "101", "0", "16"}), settled(8000, 440, 1, 100, 0, 16)},

    // 360 degrees is not quite 0: the program's pi is a float, so a few
    // samples differ.
    {"PhaseHighest", typed({"8000", "440", "1", "100", "360", "16"}), settled(8000, 440, 1, 100, 360, 16)},
    {"PhaseAboveRange", typed({"8000", "440", "1", "100", "361", "16"}), settled(8000, 440, 1, 100, 0, 16)},

    // Only 8 and 12 are choices; everything else, 10 between them too, is 16
    // (typed 16 is in every other row).
    {"BitWidth8", typed({"8000", "440", "1", "100", "0", "8"}), settled(8000, 440, 1, 100, 0, 8)},
    {"BitWidth12", typed({"8000", "440", "1", "100", "0", "12"}), settled(8000, 440, 1, 100, 0, 12)},
    {"BitWidth10", typed({"8000", "440", "1", "100", "0", "10"}), settled(8000, 440, 1, 100, 0, 16)},
    {"BitWidth24", typed({"8000", "440", "1", "100", "0", "24"}), settled(8000, 440, 1, 100, 0, 16)},
    {"BitWidth0", typed({"8000", "440", "1", "100", "0", "0"}), settled(8000, 440, 1, 100, 0, 16)},
    {"BitWidthMinus8", typed({"8000", "440", "1", "100", "0", "-8"}), settled(8000, 440, 1, 100, 0, 16)},
};

// How the answers may be laid out in the input, and what happens when a
// word or the end of the input comes where a number is asked for.
const AnswerCase LAYOUT_CASES[] = {
    {"AllAnswersOnOneLine", "tone.raw 8000 440 1 50 90 12\n", settled(8000, 440, 1, 50, 90, 12)},
    // Enter alone does not choose a default: blank lines are skipped.
    {"BlankLinesBetweenAnswers", "\n\ntone.raw\n\n\n8000\n\n440\n\n1\n\n50\n\n90\n\n12\n",
     settled(8000, 440, 1, 50, 90, 12)},
    // The C locale's white space, all of it.
    {"VerticalTabsAndFormFeeds", "\vtone.raw\f8000\v\f440\f1\v50\f90\v12\f", settled(8000, 440, 1, 50, 90, 12)},
    {"TabsAndCrLfLineEnds", "\ttone.raw\r\n8000\t\r\n440\r\n 1\r\n50\r\n90\r\n12\r\n",
     settled(8000, 440, 1, 50, 90, 12)},
    // The last number ends at the end of the input.
    {"NoLineEndAfterLastAnswer", "tone.raw\n8000\n440\n1\n50\n90\n12", settled(8000, 440, 1, 50, 90, 12)},
    // "Hz" stays in the input and blocks every later question, even though
    // numbers follow it.
    {"UnitAfterRate", "tone.raw\n4000Hz\n440\n1\n50\n90\n12\n", settled(4000, 1000, 10, 100, 0, 16)},
    {"WordAtFirstNumber", "tone.raw\nabc\n8000\n440\n1\n50\n90\n12\n", DEFAULTS},
    {"InputEndsAfterRate", "tone.raw\n8000\n", settled(8000, 1000, 10, 100, 0, 16)},
};

std::string case_name(const testing::TestParamInfo<AnswerCase>& test_info) { return test_info.param.name; }

INSTANTIATE_TEST_SUITE_P(RangeBoundaries, SettledAnswersTest, testing::ValuesIn(RANGE_CASES), case_name);
INSTANTIATE_TEST_SUITE_P(InputLayout, SettledAnswersTest, testing::ValuesIn(LAYOUT_CASES), case_name);

}  // namespace
