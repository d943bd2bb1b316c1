// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "tone/tone_settings.h"

// How a sample format's code is held in the stream.
enum class SampleCoding : std::uint8_t {
  unsigned_offset,  // unsigned, the value plus half the range (128 for zero)
  twos_complement,  // signed, two's complement
  ieee_float,       // IEEE binary32
};

// The facts of one sample format: the one table every layer reads them from.
struct SampleFormatFacts {
  SampleFormat format;
  SampleCoding coding;
  std::uint16_t bytes;  // bytes per sample of one channel, all of them significant
  // The largest sample magnitude. The integer formats reach 2^(8 bytes - 1)
  // - 1, symmetric around zero (the most negative code, -2^(8 bytes - 1),
  // is never written). For f32 it is 1: the value 1.0, whose binary32 bits
  // 0x3F800000 the generator hands over.
  std::int32_t full_scale;
  // The name the command line takes and messages and --help show.
  std::string_view name;
};

// In the order of SampleFormat's enumerators, so that the format is the index.
inline constexpr SampleFormatFacts SAMPLE_FORMATS[] = {
    {SampleFormat::u8, SampleCoding::unsigned_offset, 1, 127, "8"},
    {SampleFormat::s16, SampleCoding::twos_complement, 2, 32767, "16"},
    {SampleFormat::s24, SampleCoding::twos_complement, 3, 8388607, "24"},
    {SampleFormat::s32, SampleCoding::twos_complement, 4, 2147483647, "32"},
    {SampleFormat::f32, SampleCoding::ieee_float, 4, 1, "float"},
};

constexpr const SampleFormatFacts& facts_of(SampleFormat format) {
  return SAMPLE_FORMATS[static_cast<std::size_t>(format)];
}

constexpr bool formats_are_indexed() {
  for (std::size_t i = 0; i < std::size(SAMPLE_FORMATS); ++i) {
    if (static_cast<std::size_t>(SAMPLE_FORMATS[i].format) != i) return false;
  }
  return true;
}
static_assert(formats_are_indexed());

// The widest sample of any format, in bytes.
inline constexpr std::size_t MAX_SAMPLE_BYTES = 4;

// The format whose name is `name` ("8", "16", "24", "32", "float"); nothing
// for any other text.
std::optional<SampleFormat> sample_format_named(std::string_view name);

// Bytes of `frames` frames of `channels` channels: frames x channels x the
// format's bytes, as a 64-bit count; nothing when that does not fit in 64
// bits.
std::optional<std::uint64_t> frame_data_bytes(SampleFormat format, std::uint16_t channels, std::uint64_t frames);

// Writes `count` frames into out[0] .. out[count x channels x bytes - 1]:
// frame i is values[i] in each of the `channels` channels one after another,
// each sample in the format's bytes, low byte first, whatever the host's byte
// order. values[i] is the sample as a signed integer within +-full scale for
// the integer formats (u8 is stored as value + 128, as WAV keeps it and ALSA's
// U8 reads it), and for f32 the binary32 bit pattern of the sample, taken as
// an int32. An integer value outside +-full scale is a caller's fault: its
// bytes are then not fixed (the vector paths saturate, the portable one cuts
// the high bits), but nothing outside `out` is touched. `out` must not
// overlap `values`. Every path of tone/sample_encoders.h gives the same
// bytes; this takes the fastest.
void encode_samples(SampleFormat format, std::uint16_t channels, const std::int32_t* values, std::size_t count,
                    unsigned char* out);
