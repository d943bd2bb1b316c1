// SPDX-License-Identifier: MIT
#include "driver/number_rules.h"

namespace {

constexpr bool in_range(const NumberPrompt& question, std::int64_t value) {
  return value >= question.lowest && value <= question.highest;
}

// command_line_accepts adds only the bit width's 16: every range question's
// default is in its range. And every answer fits the 16-bit field it goes
// to, unsigned but for the bit width's, so that `store` never narrows an
// accepted value.
constexpr bool well_formed(const NumberPrompt& question, std::int32_t field_max) {
  const bool fits = question.lowest >= 0 && question.highest <= field_max && question.fallback <= field_max;
  return fits && question.lowest <= question.highest &&
         (question.choices_only || in_range(question, question.fallback));
}
static_assert(well_formed(SAMPLE_RATE_QUESTION, UINT16_MAX) && well_formed(FREQUENCY_QUESTION, UINT16_MAX) &&
              well_formed(DURATION_QUESTION, UINT16_MAX) && well_formed(AMPLITUDE_QUESTION, UINT16_MAX) &&
              well_formed(PHASE_QUESTION, UINT16_MAX) && well_formed(BIT_WIDTH_QUESTION, INT16_MAX));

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
