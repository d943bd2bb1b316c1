// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <variant>

#include "tone/tone_parameters.h"

// The sample formats of the ideal tone. The legacy computation always writes
// s16 (its bit width only scales the tone down).
enum class SampleFormat : std::uint8_t {
  u8,   // 8-bit integers, unsigned with 128 for zero (as WAV and ALSA's U8 store them)
  s16,  // 16-bit two's complement, low byte first
  s24,  // 24-bit two's complement in three bytes, low byte first
  s32,  // 32-bit two's complement, low byte first
  f32,  // IEEE binary32, low byte first, full scale 1
};

// How the level is written: a percent of full scale or a level in dBFS.
enum class LevelUnit : std::uint8_t { percent, decibel };

// The ideal tone: y_k = A sin(2 pi f k / R + pi phi / 180) for k = 0 .. N-1,
// A = full scale * a, each sample y_k correctly rounded. Every field holds the
// exact value the user wrote, as an integer: decimal fractions are scaled by
// the powers of ten named in the field, so nothing is rounded before the
// samples themselves. The driver checks every range before the tone layer
// reads these.
struct IdealTone {
  std::uint32_t sample_rate = 0;  // R, samples per second, 1 to 1,000,000
  // f = frequency_micro_hz / 10^6 Hz, above 0 and at most R / 2; unused when
  // cycles is not 0.
  std::uint64_t frequency_micro_hz = 0;
  // When not 0, f = cycles * R / N exactly: the tone completes `cycles`
  // whole cycles in its N samples (at most N / 2).
  std::uint64_t cycles = 0;
  std::uint32_t phase_micro_degrees = 0;  // phi = this / 10^6 degrees, 0 to 360,000,000
  // a = level_micro / 10^8 (percent times 10^6, 0 to 10^8) for percent;
  // a = 10^(-level_micro / (20 * 10^6)) for decibel (level_micro is minus
  // the dBFS level times 10^6, 0 or more).
  LevelUnit level_unit = LevelUnit::percent;
  std::uint64_t level_micro = 100'000'000;
  SampleFormat format = SampleFormat::s16;
  std::uint64_t samples = 0;   // N
  std::uint16_t channels = 1;  // every channel carries the same samples
};

// Either computation's settings: the legacy one (the dialog's answers, also
// `--legacy`) or the ideal tone. Only the tone layer looks inside to compute
// the samples; above it the record is passed through whole.
using ToneSettings = std::variant<ToneParameters, IdealTone>;
