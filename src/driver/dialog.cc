// SPDX-License-Identifier: MIT
#include "driver/dialog.h"

#include <istream>
#include <ostream>
#include <streambuf>

namespace {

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
    number.value = append_digit(number.value, digit);
  }
  if (negative) number.value = -number.value;
  return number;
}

}  // namespace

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
  if (number.present && dialog_accepts(row, number.value)) return static_cast<std::int32_t>(number.value);
  return row.fallback;
}
