// SPDX-License-Identifier: MIT
#include "driver/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_directory.h"

namespace {

// The texts the dialog prints, written out here rather than taken from the
// code under test.
constexpr char NAME_PROMPT[] = " File name : ";
const std::string NUMBER_PROMPTS_SHOWN =
    " Sample rate (4000 - 44100) :  Frequency (4 - 19997 Hz) :  Duration (0 - 30 sec.) : "
    " Amplitude (0 - 100 %) :  Phase (0 - 360 Degree) :  Bit wide (8, 12 or 16) : ";
constexpr char WORKING[] = " One moment ...";
constexpr char DONE[] = "\n Done !\n";
constexpr char WRITE_FAILED[] = " Error : write file failed.\n";
constexpr char NO_MEMORY[] = "insufficient memory.\n";
const std::string BEFORE_WRITING = NAME_PROMPT + NUMBER_PROMPTS_SHOWN + WORKING;

constexpr std::size_t LONGEST_NAME = 127;

// What a stand-in sink saw; it outlives the sink, which the session owns.
struct SinkRecord {
  std::vector<std::string> names_opened;
  std::string bytes;
  int writes = 0;
  int closes = 0;
};

// Takes at most `capacity` bytes in all, as a disk that fills up would, and
// reports `close_result` when closed.
class ScriptedSink final : public OutputSink {
 public:
  ScriptedSink(SinkRecord& record, std::size_t capacity, bool close_result)
      : record_(record), capacity_(capacity), close_result_(close_result) {}

  std::size_t write(const void* data, std::size_t size) override {
    ++record_.writes;
    const std::size_t taken = std::min(size, capacity_ - std::min(capacity_, record_.bytes.size()));
    record_.bytes.append(static_cast<const char*>(data), taken);
    return taken;
  }
  bool close() override {
    ++record_.closes;
    return close_result_;
  }

 private:
  SinkRecord& record_;
  std::size_t capacity_;
  bool close_result_;
};

constexpr std::size_t UNLIMITED = SIZE_MAX;

SessionSystem scripted_system(SinkRecord& record, std::size_t capacity = UNLIMITED, bool close_result = true) {
  SessionSystem system;
  system.open_output = [&record, capacity, close_result](const std::string& name) -> std::unique_ptr<OutputSink> {
    record.names_opened.push_back(name);
    return std::make_unique<ScriptedSink>(record, capacity, close_result);
  };
  return system;
}

struct Session {
  SessionResult result;
  std::string shown;  // everything written to the output stream
  std::string left;   // the input the session did not read
};

Session run(const std::string& input, const SessionSystem& system) {
  std::istringstream in(input);
  std::ostringstream out;
  Session session{run_session(in, out, system), {}, {}};
  session.shown = out.str();
  in.clear();
  session.left.assign(std::istreambuf_iterator<char>(in), {});
  return session;
}

// The six settled numbers in dialog order, so that a failure shows them all.
using Settled = std::array<int, 6>;

Settled settled_of(const ToneParameters& p) {
  return {p.sample_rate, p.frequency, p.duration, p.amplitude, p.phase, p.bit_width};
}

// Each row's accepted ends, a value just outside each end, a negative one,
// and its default. Bit width takes only its two ends, 8 and 12.
struct RowValues {
  const char* row;
  int lowest;
  int highest;
  int below;
  int above;
  int negative;
  int fallback;
};

const RowValues ROWS[] = {
    {"SampleRate", 4000, 44100, 3999, 44101, -4000, 11025},
    {"Frequency", 4, 19997, 3, 19998, -4, 1000},
    {"Duration", 0, 30, -1, 31, -30, 10},
    {"Amplitude", 0, 100, -1, 101, -100, 100},
    {"Phase", 0, 360, -1, 361, -360, 0},
    {"BitWidth", 8, 12, 7, 13, -8, 16},
};

// Accepted answers other than the defaults, around the row under test, so
// that a number read into the wrong row shows.
constexpr Settled BACKGROUND = {8000, 440, 1, 50, 90, 12};

// The input with `answer` for row `row` and the background for the rest.
std::string input_with(std::size_t row, const std::string& answer) {
  std::string input = "tone.raw";
  for (std::size_t i = 0; i < BACKGROUND.size(); ++i)
    input += " " + (i == row ? answer : std::to_string(BACKGROUND[i]));
  return input + "\n";
}

TEST(SessionTest, EveryRowTakesItsAcceptedValuesAndDefaultsTheRest) {
  for (std::size_t row = 0; row < std::size(ROWS); ++row) {
    const RowValues& v = ROWS[row];
    struct Case {
      const char* kind;
      std::string answer;
      int settled;
    };
    const Case cases[] = {
        {"lowest", std::to_string(v.lowest), v.lowest},       {"highest", std::to_string(v.highest), v.highest},
        {"below", std::to_string(v.below), v.fallback},       {"above", std::to_string(v.above), v.fallback},
        {"negative", std::to_string(v.negative), v.fallback},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << v.row << " " << c.kind << " (" << c.answer << ")");
      SinkRecord record;
      const Session s = run(input_with(row, c.answer), scripted_system(record));
      Settled expected = BACKGROUND;
      expected[row] = c.settled;
      EXPECT_EQ(settled_of(s.result.parameters), expected);
      EXPECT_EQ(s.result.exit_status, EXIT_COMPLETE);
      EXPECT_EQ(s.shown, BEFORE_WRITING + DONE);
    }
    // A word is no number: it is not consumed, so this row and every later
    // one take their defaults.
    SCOPED_TRACE(testing::Message() << v.row << " non-number");
    SinkRecord record;
    const Session s = run(input_with(row, "x"), scripted_system(record));
    Settled expected = BACKGROUND;
    for (std::size_t later = row; later < std::size(ROWS); ++later) expected[later] = ROWS[later].fallback;
    EXPECT_EQ(settled_of(s.result.parameters), expected);
    EXPECT_EQ(s.shown, BEFORE_WRITING + DONE);
  }
}

// The numbers of every run below: 1 s at 8000 samples per second, 16000
// bytes in one block.
constexpr char ANSWERS[] = "tone.raw 8000 440 1 100 0 16\n";
constexpr std::size_t TONE_BYTES = 16000;

TEST(SessionTest, FailedWriteOrCloseEndsWithTheWriteFailedMessage) {
  struct EndCase {
    const char* name;
    std::size_t capacity;
    bool close_result;
    int status;
    std::string ending;
  };
  const EndCase cases[] = {
      {"Complete", UNLIMITED, true, EXIT_COMPLETE, DONE},
      {"ShortWrite", 1000, true, EXIT_ABNORMAL, WRITE_FAILED},
      {"NothingTaken", 0, true, EXIT_ABNORMAL, WRITE_FAILED},
      // Closing can lose data the system had taken: no success then.
      {"FailedClose", UNLIMITED, false, EXIT_ABNORMAL, WRITE_FAILED},
      {"ShortWriteAndFailedClose", 1000, false, EXIT_ABNORMAL, WRITE_FAILED},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    SinkRecord record;
    const Session s = run(ANSWERS, scripted_system(record, c.capacity, c.close_result));
    EXPECT_EQ(s.result.exit_status, c.status);
    EXPECT_EQ(s.shown, BEFORE_WRITING + c.ending);
    EXPECT_EQ(record.bytes.size(), std::min(c.capacity, TONE_BYTES));
    // The block writer stops at the first short write; the file is closed
    // once whatever happened.
    EXPECT_EQ(record.writes, 1);
    EXPECT_EQ(record.closes, 1);
  }
}

// A name the program cannot accept never reaches the system, and the
// message shows the whole word as typed, however little of it is held.
TEST(SessionTest, RefusedNameIsShownWholeAndNothingIsAsked) {
  struct NameCase {
    const char* name;
    std::string input;
    std::string shown_name;
    bool reaches_system;
    std::string left;
  };
  const std::string longest(LONGEST_NAME, 'n');
  const NameCase cases[] = {
      {"Empty", " \n", "", false, ""},
      {"OneByteTooLong", longest + "x 8000", longest + "x", false, " 8000"},
      {"FarTooLong", longest + std::string(1000, 'y') + " 8000", longest + std::string(1000, 'y'), false, " 8000"},
      {"EndedByNul", std::string("a\0b 8000", 8), std::string("a\0", 2), false, "b 8000"},
      // The stand-in system refuses every name.
      {"RefusedBySystem", "missing/x.raw 8000", "missing/x.raw", true, " 8000"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> opened;
    SessionSystem system;
    system.open_output = [&opened](const std::string& name) -> std::unique_ptr<OutputSink> {
      opened.push_back(name);
      return nullptr;
    };
    const Session s = run(c.input, system);
    EXPECT_EQ(s.result.exit_status, EXIT_ABNORMAL);
    EXPECT_EQ(s.shown, NAME_PROMPT + ("Can not open " + c.shown_name + ".\n"));
    EXPECT_EQ(opened, c.reaches_system ? std::vector<std::string>{c.shown_name} : std::vector<std::string>{});
    EXPECT_EQ(s.left, c.left);
    EXPECT_LE(s.result.parameters.file_name.size(), LONGEST_NAME + 1);
  }
}

// The file is created or emptied as soon as the name is read; when the
// buffer cannot be had, it stays, empty, and no number is asked.
TEST(SessionTest, NoMemoryForTheBufferLeavesTheEmptyFile) {
  const ScratchDirectory dir;
  const std::filesystem::path file = dir.path() / "tone.raw";
  std::ofstream(file) << "an earlier tone";
  SessionSystem system;
  system.reserve_buffer = [] { return BlockBuffer(); };
  const Session s = run(file.string() + " 8000 440 1 100 0 16\n", system);
  EXPECT_EQ(s.result.exit_status, EXIT_ABNORMAL);
  EXPECT_EQ(s.shown, NAME_PROMPT + std::string(NO_MEMORY));
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  EXPECT_EQ(s.left, " 8000 440 1 100 0 16\n");
}

}  // namespace
