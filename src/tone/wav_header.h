#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tone/tone_parameters.h"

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
