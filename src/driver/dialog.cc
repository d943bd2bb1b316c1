#include "driver/dialog.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <streambuf>

namespace {

// Larger than every accepted value; longer numbers are held at this size so
// that no count of digits can overflow and wrap back into a range.
constexpr std::int64_t NUMBER_CEILING = std::int64_t{1} << 40;
constexpr int DECIMAL_BASE = 10;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The end of the input, or white space that ends a word.
bool ends_word(int c) { return c == std::istream::traits_type::eof() || is_blank(c); }

// No file name can hold a NUL byte (the system would cut the name there and
// open another file), so one ends the name, taken with it, and the name is
// refused.
constexpr char NAME_STOP = '\0';

bool is_digit(int c) { return c >= '0' && c <= '9'; }

void skip_blanks(std::istream& in) {
  while (is_blank(in.peek())) in.get();
}

// A number as typed, or nothing when no digit came.
struct ReadNumber {
  bool present = false;
  std::int64_t value = 0;
};

ReadNumber read_number(std::istream& in) {
  skip_blanks(in);
  bool negative = false;
  if (const int c = in.peek(); c == '+' || c == '-') {
    negative = c == '-';
    in.get();
  }
  ReadNumber number;
  while (is_digit(in.peek())) {
    const int digit = in.get() - '0';
    number.present = true;
    number.value = std::min(number.value * DECIMAL_BASE + digit, NUMBER_CEILING);
  }
  if (negative) number.value = -number.value;
  return number;
}

bool accepts(const NumberPrompt& row, std::int64_t value) {
  if (row.choices_only) return value == row.lowest || value == row.highest;
  return value >= row.lowest && value <= row.highest;
}

}  // namespace

const std::array<NumberPrompt, 6> NUMBER_PROMPTS = {{
    {" Sample rate (4000 - 44100) : ", 4000, 44100, false, 11025,
     [](ToneParameters& p, std::int32_t v) { p.sample_rate = static_cast<std::uint16_t>(v); }},
    // 19997, not 20000: the highest frequency the tool has always offered.
    {" Frequency (4 - 19997 Hz) : ", 4, 19997, false, 1000,
     [](ToneParameters& p, std::int32_t v) { p.frequency = static_cast<std::uint16_t>(v); }},
    {" Duration (0 - 30 sec.) : ", 0, 30, false, 10,
     [](ToneParameters& p, std::int32_t v) { p.duration = static_cast<std::uint16_t>(v); }},
    {" Amplitude (0 - 100 %) : ", 0, 100, false, 100,
     [](ToneParameters& p, std::int32_t v) { p.amplitude = static_cast<std::uint16_t>(v); }},
    {" Phase (0 - 360 Degree) : ", 0, 360, false, 0,
     [](ToneParameters& p, std::int32_t v) { p.phase = static_cast<std::uint16_t>(v); }},
    // A set, not a range: 8 and 12 are chosen explicitly, anything else is 16.
    {" Bit wide (8, 12 or 16) : ", 8, 12, true, 16,
     [](ToneParameters& p, std::int32_t v) { p.bit_width = static_cast<std::int16_t>(v); }},
}};

FileNameAnswer ask_file_name(std::istream& in, std::ostream& out) {
  out << " File name : " << std::flush;
  skip_blanks(in);
  FileNameAnswer name;
  while (!ends_word(in.peek())) {
    const char c = static_cast<char>(in.get());
    name.kept.push_back(c);
    if (c == NAME_STOP) return name;
    if (name.kept.size() > MAX_FILE_NAME) {
      name.cut = !ends_word(in.peek());
      return name;
    }
  }
  return name;
}

void copy_rest_of_word(std::istream& in, std::ostream& out) {
  // Straight from the stream's buffer: the stream itself would flush the
  // output tied to it (std::cout, for std::cin) before every byte, one write
  // request per byte of the name.
  std::streambuf& source = *in.rdbuf();
  for (int c = source.sgetc(); !ends_word(c); c = source.snextc()) {
    out.put(static_cast<char>(c));
    if (c == NAME_STOP) {
      source.sbumpc();
      return;
    }
  }
}

std::int32_t ask_number(std::istream& in, std::ostream& out, const NumberPrompt& row) {
  // Written out before waiting, so that the answer is typed on the same line
  // even when standard output is a pipe.
  out << row.text << std::flush;
  const ReadNumber number = read_number(in);
  if (number.present && accepts(row, number.value)) return static_cast<std::int32_t>(number.value);
  return row.fallback;
}
