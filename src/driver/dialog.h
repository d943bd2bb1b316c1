// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "driver/number_rules.h"

// The file name as the dialog read it.
struct FileNameAnswer {
  // The word's first bytes, at most MAX_FILE_NAME + 1 of them: enough to
  // take every name that can be accepted and to tell that a longer one
  // cannot.
  std::string kept;
  // True when the word goes on in the input beyond `kept`; the rest is left
  // unread there (see copy_rest_of_word).
  bool cut = false;
};

// Prints the file-name prompt and reads one word: leading white space (line
// ends too) is skipped, and the word ends at the next white space, at the end
// of the input, or just after a NUL byte, which no file name can hold (so
// that endless input without blanks, such as /dev/zero, ends the word at
// once). Only the first MAX_FILE_NAME + 1 bytes are taken, so that memory
// stays the same however long the word is. Input that ends first gives the
// empty word.
FileNameAnswer ask_file_name(std::istream& in, std::ostream& out);

// Passes the rest of a cut word from `in` to `out` as it is read, up to where
// the word ends by the rules of ask_file_name, without holding it.
void copy_rest_of_word(std::istream& in, std::ostream& out);

// Prints the row's prompt and reads one number: white space (line ends too)
// is skipped, then an optional sign and decimal digits are taken. The first
// character that is not a digit stays in the input for the next question, so
// "4000Hz" gives 4000 and leaves "Hz". Returns the number if the row accepts
// it, else the row's default; a missing number, or the end of the input,
// gives the default too (see dialog_accepts). The number is judged as a
// whole, however many digits it has.
std::int32_t ask_number(std::istream& in, std::ostream& out, const NumberPrompt& row);
