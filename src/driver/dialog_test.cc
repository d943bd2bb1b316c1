#include "driver/dialog.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

const NumberPrompt& SAMPLE_RATE = NUMBER_PROMPTS[0];
const NumberPrompt& BIT_WIDTH = NUMBER_PROMPTS[5];

// What one number read takes from the input and what it leaves behind.
struct ReadCase {
  const char* name;
  const char* input;
  const NumberPrompt* row;
  std::int32_t value;
  const char* left;  // the input still unread afterwards
};

const ReadCase READ_CASES[] = {
    {"PlainNumber", "8000 rest", &SAMPLE_RATE, 8000, " rest"},
    {"LineEndsAreSkippedNotDefaults", "\n\n  \t\n8000\n", &SAMPLE_RATE, 8000, "\n"},
    {"UnitStaysForTheNextQuestion", "4000Hz 5", &SAMPLE_RATE, 4000, "Hz 5"},
    {"NonNumberIsNotConsumed", "abc 8000", &SAMPLE_RATE, 11025, "abc 8000"},
    {"SignWithoutDigitsIsTaken", "-x", &SAMPLE_RATE, 11025, "x"},
    {"PlusSign", "+8000", &SAMPLE_RATE, 8000, ""},
    {"NegativeTakesDefault", "-8000 ", &SAMPLE_RATE, 11025, " "},
    {"AboveRange", "44101", &SAMPLE_RATE, 11025, ""},
    {"WouldWrapInto16Bits", "70000", &SAMPLE_RATE, 11025, ""},
    {"WouldWrapInto32Bits", "4294971296", &SAMPLE_RATE, 11025, ""},
    {"ThirtyDigitsAllConsumed", "123456789012345678901234567890x", &SAMPLE_RATE, 11025, "x"},
    {"LeadingZeros", "0000000000000000000000044100", &SAMPLE_RATE, 44100, ""},
    {"EndOfInput", "", &SAMPLE_RATE, 11025, ""},
    {"BitWidthEight", "8", &BIT_WIDTH, 8, ""},
    {"BitWidthTwelve", "12", &BIT_WIDTH, 12, ""},
    {"BitWidthBetweenChoices", "10", &BIT_WIDTH, 16, ""},
    {"BitWidthSixteenIsTheDefault", "16", &BIT_WIDTH, 16, ""},
};

std::string rest_of(std::istream& in) {
  in.clear();
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DialogTest, AskNumberReadsOneNumberAndLeavesTheRest) {
  for (const ReadCase& c : READ_CASES) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.input);
    std::ostringstream out;
    EXPECT_EQ(ask_number(in, out, *c.row), c.value);
    EXPECT_EQ(out.str(), c.row->text);
    EXPECT_EQ(rest_of(in), c.left);
  }
}

TEST(DialogTest, FileNameIsOneWord) {
  struct NameCase {
    const char* input;
    const char* name;
    const char* left;
  };
  const NameCase cases[] = {
      {"  \n tone.raw 8000", "tone.raw", " 8000"},
      {"dir/x.raw\n", "dir/x.raw", "\n"},
      {"", "", ""},
      {"   \n", "", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream out;
    EXPECT_EQ(ask_file_name(in, out), c.name);
    EXPECT_EQ(out.str(), " File name : ");
    EXPECT_EQ(rest_of(in), c.left);
  }
}

}  // namespace
