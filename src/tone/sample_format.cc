// SPDX-License-Identifier: MIT
#include "tone/sample_format.h"

#include <limits>

#include "tone/sample_encoders.h"

namespace {

constexpr unsigned BYTE_BITS = 8;

// Every integer format is symmetric, full scale 2^(bits - 1) - 1; f32's full
// scale is the value 1. No sample is wider than MAX_SAMPLE_BYTES.
constexpr bool full_scales_are_symmetric() {
  for (const SampleFormatFacts& f : SAMPLE_FORMATS) {
    const std::int64_t expected =
        f.coding == SampleCoding::ieee_float ? 1 : (std::int64_t{1} << (BYTE_BITS * f.bytes - 1)) - 1;
    if (f.full_scale != expected || f.bytes > MAX_SAMPLE_BYTES) return false;
  }
  return true;
}
static_assert(full_scales_are_symmetric());

}  // namespace

std::optional<SampleFormat> sample_format_named(std::string_view name) {
  for (const SampleFormatFacts& f : SAMPLE_FORMATS) {
    if (f.name == name) return f.format;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> frame_data_bytes(SampleFormat format, std::uint16_t channels, std::uint64_t frames) {
  // channels x bytes is at most 65535 x 4: only the product with the frames
  // can pass 64 bits.
  const std::uint64_t frame_bytes = std::uint64_t{channels} * facts_of(format).bytes;
  if (frame_bytes != 0 && frames > std::numeric_limits<std::uint64_t>::max() / frame_bytes) return std::nullopt;
  return frames * frame_bytes;
}

void encode_samples(SampleFormat format, std::uint16_t channels, const std::int32_t* values, std::size_t count,
                    unsigned char* out) {
  encode_samples_on(fastest_encode_path(), format, channels, values, count, out);
}
