// SPDX-License-Identifier: MIT
#include "driver/dialog.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

const NumberPrompt& SAMPLE_RATE = SAMPLE_RATE_QUESTION;
const NumberPrompt& BIT_WIDTH = BIT_WIDTH_QUESTION;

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
    // The C locale's white space, all of it.
    {"VerticalTabAndFormFeedAreBlanks", "\v\f \v8000\f", &SAMPLE_RATE, 8000, "\f"},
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
      {"\v\fname\vrest", "name", "\vrest"},
      {"a\fb", "a", "\fb"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream out;
    EXPECT_EQ(ask_file_name(in, out).kept, c.name);
    EXPECT_EQ(out.str(), " File name : ");
    EXPECT_EQ(rest_of(in), c.left);
  }
}

// The longest name that can be accepted, and one byte more, which is enough
// to refuse it: nothing beyond that is held, however long the word.
constexpr std::size_t LONGEST_NAME = 127;

TEST(DialogTest, FileNameKeepsNoMoreThanDecidesItsRefusal) {
  struct KeptCase {
    const char* name;
    std::string input;
    std::string kept;
    bool cut;
    std::string left;
  };
  const std::string longest(LONGEST_NAME, 'n');
  const KeptCase cases[] = {
      {"LongestNameWhole", longest + " 8000", longest, false, " 8000"},
      {"OneByteMoreIsKept", longest + "x 8000", longest + "x", false, " 8000"},
      {"LongerWordIsCut", longest + "xyz 8000", longest + "x", true, "yz 8000"},
      {"CutAtTheEndOfInput", longest + "xy", longest + "x", true, "y"},
      // A NUL byte ends the name and is taken with it; nothing after it is
      // read, blank or not.
      {"NulEndsTheName", std::string("ab\0cd 8000", 10), std::string("ab\0", 3), false, "cd 8000"},
      {"NulFirst", std::string("\0\0\0", 3), std::string("\0", 1), false, std::string("\0\0", 2)},
      {"NulAsTheByteBeyondTheLimit", longest + std::string("\0z", 2), longest + std::string("\0", 1), false, "z"},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.input);
    std::ostringstream out;
    const FileNameAnswer answer = ask_file_name(in, out);
    EXPECT_EQ(answer.kept, c.kept);
    EXPECT_EQ(answer.cut, c.cut);
    EXPECT_EQ(rest_of(in), c.left);
  }
}

TEST(DialogTest, RestOfACutWordPassesThroughToTheEnd) {
  struct CopyCase {
    const char* name;
    std::string input;
    std::string copied;
    std::string left;
  };
  const CopyCase cases[] = {
      {"UpToABlank", "tail\tnext", "tail", "\tnext"},
      {"UpToTheEndOfInput", "tail", "tail", ""},
      {"NothingWhenABlankComesFirst", "\nnext", "", "\nnext"},
      {"UpToAndWithANul", std::string("ta\0il", 5), std::string("ta\0", 3), "il"},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.input);
    std::ostringstream out;
    copy_rest_of_word(in, out);
    EXPECT_EQ(out.str(), c.copied);
    EXPECT_EQ(rest_of(in), c.left);
  }
}

}  // namespace
