// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "tone/tone_parameters.h"

// A tone's settings, in the order the dialog asks for them.
inline ToneParameters make_tone(std::uint16_t sample_rate, std::uint16_t frequency, std::uint16_t duration,
                                std::uint16_t amplitude, std::uint16_t phase, std::int16_t bit_width,
                                std::string file_name = "tone.raw") {
  ToneParameters p;
  p.file_name = std::move(file_name);
  p.sample_rate = sample_rate;
  p.frequency = frequency;
  p.duration = duration;
  p.amplitude = amplitude;
  p.phase = phase;
  p.bit_width = bit_width;
  return p;
}
