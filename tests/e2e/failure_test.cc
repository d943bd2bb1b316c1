// How the built program ends when it cannot make or fill its file: the
// message on standard output, the notice on standard error, status 3 through
// a normal exit, and what is left on disk.

#include <sys/resource.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "run_support.h"
#include "tone_settings.h"

namespace {

using e2e::RunResult;

// The number answers of every run here, one per line, and the tone they give:
// 1 s at 8000 samples per second, 16000 bytes.
constexpr std::string_view ANSWERS = "8000\n440\n1\n100\n0\n16\n";

ToneParameters answered_tone() { return make_tone(8000, 440, 1, 100, 0, 16); }

// The longest name the program takes, and one more character.
constexpr std::size_t LONGEST_NAME = 127;
constexpr std::string_view NAME_ENDING = ".raw";

// A plain file name of exactly `length` characters.
std::string name_of_length(std::size_t length) {
  return std::string(length - NAME_ENDING.size(), 'n') + std::string(NAME_ENDING);
}

class FailedRunTest : public testing::Test {
 protected:
  RunResult run(std::string_view input, const e2e::RunOptions& options = {}) {
    return e2e::run_tonegen(input, dir_.path(), options);
  }

  // Every failure ends the same way: the notice on standard error and
  // nothing else there, and exit() with status 3 rather than a signal.
  static void expect_abnormal_end(const RunResult& r) {
    EXPECT_TRUE(e2e::exited_with(r, e2e::EXIT_ABNORMAL));
    EXPECT_EQ(r.err, e2e::ABNORMAL_END_NOTICE);
  }

  e2e::ScratchDirectory dir_;
};

// A name the program cannot open, and the name as its message shows it.
struct RefusedNameCase {
  std::string name;
  std::string input;
  std::string shown_name;
};

void PrintTo(const RefusedNameCase& c, std::ostream* os) { *os << c.name; }

class RefusedNameTest : public FailedRunTest, public testing::WithParamInterface<RefusedNameCase> {};

TEST_P(RefusedNameTest, EndsBeforeAnyNumberIsAskedAndCreatesNothing) {
  const RunResult r = run(GetParam().input);
  // The whole output: no number prompt follows the message.
  EXPECT_EQ(r.out, e2e::cannot_open_output(GetParam().shown_name));
  expect_abnormal_end(r);
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{});
}

const RefusedNameCase REFUSED_NAME_CASES[] = {
    // The directory is not created on the way either.
    {"MissingDirectory", "missing/dir/x.raw\n" + std::string(ANSWERS), "missing/dir/x.raw"},
    // Refused whole rather than cut to a name nobody typed.
    {"NameTooLong", name_of_length(LONGEST_NAME + 1) + "\n" + std::string(ANSWERS), name_of_length(LONGEST_NAME + 1)},
    // The input ends before a name: the name is empty.
    {"EmptyInput", "", ""},
    {"OnlyWhiteSpace", " \n\t\n", ""},
};

INSTANTIATE_TEST_SUITE_P(CannotOpen, RefusedNameTest, testing::ValuesIn(REFUSED_NAME_CASES),
                         [](const testing::TestParamInfo<RefusedNameCase>& test_info) { return test_info.param.name; });

TEST_F(FailedRunTest, LongestNameIsAccepted) {
  const std::string name = name_of_length(LONGEST_NAME);
  const RunResult r = run(name + "\n" + std::string(ANSWERS));
  EXPECT_TRUE(e2e::exited_with(r, 0));
  EXPECT_EQ(r.out, e2e::complete_run_output());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{name});
  const std::optional<std::string> file = e2e::read_file(dir_.path() / name);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(e2e::same_bytes(*file, e2e::reference_bytes(answered_tone())));
}

// /dev/full opens like any file and refuses every byte written to it.
TEST_F(FailedRunTest, FullDeviceReportsTheFailedWrite) {
  const RunResult r = run("/dev/full\n" + std::string(ANSWERS));
  EXPECT_EQ(r.out, e2e::output_before_writing() + std::string(e2e::WRITE_FAILED_NOTICE));
  expect_abnormal_end(r);
}

// The file-size limit cuts a write short at a chosen byte, as a disk that
// fills up would. The tone is written in blocks of 16384 samples.
constexpr rlim_t BLOCK_BYTES = 16384 * sizeof(std::int16_t);

struct SizeLimitCase {
  std::string name;
  rlim_t limit;  // bytes
};

void PrintTo(const SizeLimitCase& c, std::ostream* os) { *os << c.name << " (" << c.limit << " bytes)"; }

class FileSizeLimitTest : public FailedRunTest, public testing::WithParamInterface<SizeLimitCase> {};

// What the system accepted stays in the file, nothing is retried past the
// refusal, and the file is not removed.
TEST_P(FileSizeLimitTest, FileKeepsEveryAcceptedByte) {
  ToneParameters tone = answered_tone();
  // 2 s at 11025 samples per second: 44100 bytes, one full block and part of
  // a second one.
  tone.sample_rate = 11025;
  tone.duration = 2;
  const std::string expected = e2e::reference_bytes(tone);
  const bool fits = GetParam().limit >= expected.size();

  const RunResult r = run("tone.raw\n11025\n440\n2\n100\n0\n16\n", e2e::RunOptions{GetParam().limit});
  if (fits) {
    EXPECT_TRUE(e2e::exited_with(r, 0));
    EXPECT_EQ(r.out, e2e::complete_run_output());
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.out, e2e::output_before_writing() + std::string(e2e::WRITE_FAILED_NOTICE));
    expect_abnormal_end(r);
  }
  const std::optional<std::string> file = e2e::read_file(dir_.path() / "tone.raw");
  ASSERT_TRUE(file.has_value()) << "the file was removed";
  EXPECT_TRUE(e2e::same_bytes(*file, std::string_view(expected).substr(0, GetParam().limit)));
}

const SizeLimitCase SIZE_LIMIT_CASES[] = {
    // The first block whole, then 7232 bytes of the second.
    {"InsideSecondBlock", 40000},
    // The second write is refused entirely (EFBIG) rather than cut.
    {"AtBlockEnd", BLOCK_BYTES},
    // Half of the first sample stays.
    {"InsideFirstSample", 1},
    // A limit the tone just reaches is no failure.
    {"ExactlyTheToneSize", 44100},
};

INSTANTIATE_TEST_SUITE_P(ShortWrite, FileSizeLimitTest, testing::ValuesIn(SIZE_LIMIT_CASES),
                         [](const testing::TestParamInfo<SizeLimitCase>& test_info) { return test_info.param.name; });

}  // namespace
