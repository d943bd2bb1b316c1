// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tone/tone_settings.h"

// The ways encode_samples (tone/sample_format.h) can turn values into bytes.
// Every path writes the same bytes; they differ only in speed. The portable
// one builds each byte by shifts, whatever the host's byte order, and is what
// big-endian and other hosts run. The x86-64 ones are vector code for one and
// two channels (the other counts take the portable loop): x86-64 is
// little-endian, so its vector lanes are already in the file's byte order.
enum class EncodePath : std::uint8_t {
  portable,
  sse2,   // x86-64 only, every such machine: u8, s16, s32 and f32 in vectors
  ssse3,  // x86-64 only: also s24, whose 3-byte samples need a byte shuffle
};

// "portable", "sse2" or "ssse3".
const char* encode_path_name(EncodePath path);

// The paths this machine can run, portable first, fastest last. Tests run
// every one of them; encode_samples takes the last.
std::span<const EncodePath> supported_encode_paths();

// The last of supported_encode_paths(), looked up once per process.
EncodePath fastest_encode_path();

// encode_samples on the given path, which must be one of
// supported_encode_paths().
void encode_samples_on(EncodePath path, SampleFormat format, std::uint16_t channels, const std::int32_t* values,
                       std::size_t count, unsigned char* out);
