// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "tone/tone_parameters.h"
#include "tone/tone_settings.h"

// Bytes in the canonical RIFF/WAVE header of uncompressed PCM: the RIFF
// chunk's 12 bytes, the "fmt " chunk's 8 + 16 and the "data" chunk's 8.
inline constexpr std::size_t WAV_HEADER_BYTES = 44;

using WavHeader = std::array<unsigned char, WAV_HEADER_BYTES>;

// The header that goes before the raw samples of `parameters` to make a WAV
// file: PCM, one channel, 16 bits a sample, the tone's rate, and a data
// length of 2 x duration x rate bytes. Every length is known from the
// settings alone, so the header is right before the first sample is written
// and never has to be patched (a pipe could not be). Every field is low byte
// first, whatever the host's byte order.
WavHeader wav_header(const ToneParameters& parameters);

// ---- Every format, and RF64 ----

// Which container the header opens.
enum class WavContainer : std::uint8_t {
  // RIFF while its 32-bit sizes hold the file, RF64 once they would not.
  riff_while_it_fits,
  // RF64 whatever the size (EBU Tech 3306), for a reader that wants it.
  rf64,
};

// The longest header: "RF64" with its size and "WAVE" (12 bytes), "ds64"
// (8 + 28), the extensible "fmt " (8 + 40), "fact" (8 + 4) and the "data"
// chunk's own 8.
inline constexpr std::size_t WAV_HEADER_CAPACITY = 12 + 36 + 48 + 12 + 8;

// A header of any format, in a fixed array (no heap): bytes[0 .. size - 1]
// go before the first sample.
struct WavFileHeader {
  std::array<unsigned char, WAV_HEADER_CAPACITY> bytes{};
  std::size_t size = 0;
  // Zero bytes that must follow the last sample: 1 when the data length is
  // odd, since a RIFF chunk is padded to an even length; the RIFF (or RF64)
  // size counts it.
  std::size_t pad_after_data = 0;
  bool rf64 = false;  // whether the header opens RF64 rather than RIFF
};

// The header of `settings`' tone, from the settings alone, so that it is
// right on a pipe. For the legacy settings under riff_while_it_fits it is
// wav_header's 44 bytes. The fields follow Microsoft's guidance:
// WAVE_FORMAT_PCM with the 16-byte "fmt " for u8 and s16 of one or two
// channels; WAVE_FORMAT_EXTENSIBLE (the 40-byte "fmt ": valid bits, the
// speaker mask, the PCM or IEEE float subformat GUID) for 24 and 32 bits, for
// float and for more than two channels; a "fact" chunk with the frame count
// for float. The speaker mask is the usual one for 1, 2, 4, 6 and 8 channels
// (mono is front centre), and 0 (no assignment) for any other count. RF64 is
// "RF64", 0xFFFFFFFF, "WAVE", a "ds64" chunk with the 64-bit RIFF size, data
// size and frame count and no table, the same "fmt " (and "fact", its count
// 0xFFFFFFFF), and "data" with the size 0xFFFFFFFF; every 64-bit size is in
// "ds64".
//
// Nothing when no header can describe the tone: no channels or a rate of 0,
// a frame wider than the 16-bit block alignment (more than 16383 channels of
// 4 bytes), more bytes a second than 32 bits hold, or a file longer than 64
// bits count. A header with a size that wrapped is never made.
std::optional<WavFileHeader> wav_file_header(const ToneSettings& settings,
                                             WavContainer container = WavContainer::riff_while_it_fits);
// The same for either kind of settings on its own, without copying it into a
// ToneSettings.
std::optional<WavFileHeader> wav_file_header(const IdealTone& tone,
                                             WavContainer container = WavContainer::riff_while_it_fits);
std::optional<WavFileHeader> wav_file_header(const ToneParameters& parameters,
                                             WavContainer container = WavContainer::riff_while_it_fits);
