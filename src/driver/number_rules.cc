#include "driver/number_rules.h"

constexpr NumberPrompt SAMPLE_RATE_QUESTION = {
    " Sample rate (4000 - 44100) : ", 4000, 44100, false, 11025,
    [](ToneParameters& p, std::int32_t v) { p.sample_rate = static_cast<std::uint16_t>(v); }};
// 19997, not 20000: the highest frequency the tool has always offered.
constexpr NumberPrompt FREQUENCY_QUESTION = {
    " Frequency (4 - 19997 Hz) : ", 4, 19997, false, 1000,
    [](ToneParameters& p, std::int32_t v) { p.frequency = static_cast<std::uint16_t>(v); }};
constexpr NumberPrompt DURATION_QUESTION = {
    " Duration (0 - 30 sec.) : ", 0, 30, false, 10,
    [](ToneParameters& p, std::int32_t v) { p.duration = static_cast<std::uint16_t>(v); }};
constexpr NumberPrompt AMPLITUDE_QUESTION = {
    " Amplitude (0 - 100 %) : ", 0, 100, false, 100,
    [](ToneParameters& p, std::int32_t v) { p.amplitude = static_cast<std::uint16_t>(v); }};
constexpr NumberPrompt PHASE_QUESTION = {
    " Phase (0 - 360 Degree) : ", 0, 360, false, 0,
    [](ToneParameters& p, std::int32_t v) { p.phase = static_cast<std::uint16_t>(v); }};
// A set, not a range: 8 and 12 are chosen explicitly, anything else is 16.
constexpr NumberPrompt BIT_WIDTH_QUESTION = {
    " Bit wide (8, 12 or 16) : ", 8, 12, true, 16,
    [](ToneParameters& p, std::int32_t v) { p.bit_width = static_cast<std::int16_t>(v); }};

namespace {

constexpr bool in_range(const NumberPrompt& question, std::int64_t value) {
  return value >= question.lowest && value <= question.highest;
}

// command_line_accepts adds only the bit width's 16: every range question's
// default is in its range, and every answer fits the 16-bit field it goes
// to, so that `store` never narrows an accepted value.
constexpr bool well_formed(const NumberPrompt& question) {
  const bool fits = question.lowest >= 0 && question.highest <= UINT16_MAX && question.fallback <= INT16_MAX;
  return fits && question.lowest <= question.highest && (question.choices_only || in_range(question, question.fallback));
}
static_assert(well_formed(SAMPLE_RATE_QUESTION) && well_formed(FREQUENCY_QUESTION) && well_formed(DURATION_QUESTION) &&
              well_formed(AMPLITUDE_QUESTION) && well_formed(PHASE_QUESTION) && well_formed(BIT_WIDTH_QUESTION));

}  // namespace

bool dialog_accepts(const NumberPrompt& question, std::int64_t value) {
  if (question.choices_only) return value == question.lowest || value == question.highest;
  return in_range(question, value);
}

bool command_line_accepts(const NumberPrompt& question, std::int64_t value) {
  return dialog_accepts(question, value) || value == question.fallback;
}

std::string accepted_values(const NumberPrompt& question) {
  if (question.choices_only) {
    return std::to_string(question.lowest) + ", " + std::to_string(question.highest) + " or " +
           std::to_string(question.fallback);
  }
  return std::to_string(question.lowest) + " to " + std::to_string(question.highest);
}
