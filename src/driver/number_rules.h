// SPDX-License-Identifier: MIT
#pragma once

// The six numeric settings of the legacy tone, as the dialog asks for them
// and the command line takes them: each question's range, its default, and
// the two forms' rules for a number outside it. The one home of these
// numbers; the dialog, the command line and its help read them from here.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "tone/tone_parameters.h"

// One numeric question: the dialog's prompt, the values it accepts and the
// default.
struct NumberPrompt {
  std::string_view text;
  std::int32_t lowest;  // accepted range, both ends inclusive ...
  std::int32_t highest;
  bool choices_only;      // ... unless only `lowest` and `highest` themselves count
  std::int32_t fallback;  // the default
  void (*store)(ToneParameters&, std::int32_t);
};

// Stores an accepted answer in its field of the settings. Every answer fits
// its field (see number_rules.cc), so the conversion never narrows a value.
template <auto field>
void store_answer(ToneParameters& parameters, std::int32_t value) {
  using Field = std::remove_reference_t<decltype(parameters.*field)>;
  parameters.*field = static_cast<Field>(value);
}

// Each question by what it asks, for a caller (an option of the command
// line) that must name one.
inline constexpr NumberPrompt SAMPLE_RATE_QUESTION = {
    " Sample rate (4000 - 44100) : ", 4000, 44100, false, 11025, store_answer<&ToneParameters::sample_rate>};
// 19997, not 20000: the highest frequency the tool has always offered.
inline constexpr NumberPrompt FREQUENCY_QUESTION = {
    " Frequency (4 - 19997 Hz) : ", 4, 19997, false, 1000, store_answer<&ToneParameters::frequency>};
inline constexpr NumberPrompt DURATION_QUESTION = {
    " Duration (0 - 30 sec.) : ", 0, 30, false, 10, store_answer<&ToneParameters::duration>};
inline constexpr NumberPrompt AMPLITUDE_QUESTION = {
    " Amplitude (0 - 100 %) : ", 0, 100, false, 100, store_answer<&ToneParameters::amplitude>};
inline constexpr NumberPrompt PHASE_QUESTION = {
    " Phase (0 - 360 Degree) : ", 0, 360, false, 0, store_answer<&ToneParameters::phase>};
// A set, not a range: 8 and 12 are chosen explicitly, anything else is 16.
inline constexpr NumberPrompt BIT_WIDTH_QUESTION = {
    " Bit wide (8, 12 or 16) : ", 8, 12, true, 16, store_answer<&ToneParameters::bit_width>};

// The six questions in the order the dialog asks them.
inline constexpr std::array<const NumberPrompt*, 6> NUMBER_PROMPTS = {
    &SAMPLE_RATE_QUESTION, &FREQUENCY_QUESTION, &DURATION_QUESTION,
    &AMPLITUDE_QUESTION,   &PHASE_QUESTION,     &BIT_WIDTH_QUESTION,
};

// The dialog takes a number in the question's range (for a choices_only
// question, one of its two ends) and silently replaces any other with the
// default: so 16 bits is reached by typing anything but 8 or 12.
bool dialog_accepts(const NumberPrompt& question, std::int64_t value);

// The command line refuses what the dialog would replace, so the default
// has to be a value it takes by name: what the dialog takes, and the
// default (for the bit width, 16; every other default lies in its range
// already).
bool command_line_accepts(const NumberPrompt& question, std::int64_t value);

// What command_line_accepts takes, as its messages and the help say it:
// "4000 to 44100", or "8, 12 or 16".
std::string accepted_values(const NumberPrompt& question);

// Larger than every whole number either form accepts (the largest is the
// command line's 2^40 samples): both forms hold a longer number at this
// size, so that no count of digits can overflow and wrap back into a range
// (4294971296 is 2^32 + 4000, never 4000), and a held number is never
// taken for an accepted one.
inline constexpr std::int64_t NUMBER_CEILING = std::int64_t{1} << 41;
inline constexpr int DECIMAL_BASE = 10;

// `value` with the decimal digit `digit` (0 to 9) appended, held at
// NUMBER_CEILING: value * 10 + digit stays below 2^45 since value does not
// pass 2^41, far inside 64 bits.
constexpr std::int64_t append_digit(std::int64_t value, int digit) {
  return std::min(value * DECIMAL_BASE + digit, NUMBER_CEILING);
}
