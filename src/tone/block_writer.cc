// SPDX-License-Identifier: MIT
#include "tone/block_writer.h"

#include <algorithm>
#include <bit>
#include <type_traits>
#include <variant>

#include "tone/sine_generator.h"

namespace {

constexpr std::size_t SAMPLE_BYTES = sizeof(std::int16_t);

// The file holds samples low byte first whatever the host's byte order.
void to_little_endian(std::int16_t* samples, std::int32_t count) {
  if constexpr (std::endian::native == std::endian::big) {
    for (std::int32_t i = 0; i < count; ++i) {
      const auto u = static_cast<std::uint16_t>(samples[i]);
      samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 8) | (u << 8)));
    }
  } else {
    (void)samples;
    (void)count;
  }
}

}  // namespace

WriteResult write_tone(const ToneParameters& parameters, ByteSink& file, std::int16_t* buffer) {
  SineGenerator generator(parameters);
  // At most 30 * 44100 samples: the 32-bit product cannot overflow.
  const std::int32_t total_samples = static_cast<std::int32_t>(parameters.duration) * parameters.sample_rate;
  std::int32_t remaining = total_samples;
  // The loop runs at least once: an empty tone still makes one request of
  // zero bytes, which succeeds.
  do {
    const std::int32_t count = std::min(remaining, BLOCK_SAMPLES);
    generator.fill_block(buffer, count);
    to_little_endian(buffer, count);
    const std::size_t bytes = static_cast<std::size_t>(count) * SAMPLE_BYTES;
    if (file.write(buffer, bytes) / SAMPLE_BYTES != static_cast<std::size_t>(count)) {
      return WriteResult::short_write;
    }
    remaining -= count;
  } while (remaining > 0);
  return WriteResult::complete;
}

std::optional<std::uint64_t> tone_data_bytes(const ToneSettings& settings) {
  return std::visit(
      [](const auto& s) -> std::optional<std::uint64_t> {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, ToneParameters>) {
          return std::uint64_t{SAMPLE_BYTES} * s.duration * s.sample_rate;
        } else {
          return frame_data_bytes(s.format, s.channels, s.samples);
        }
      },
      settings);
}
