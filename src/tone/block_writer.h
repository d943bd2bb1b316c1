#pragma once

#include <cstddef>
#include <cstdint>

#include "tone/byte_sink.h"
#include "tone/tone_parameters.h"

// Samples per block: the unit in which the tone is computed and written.
inline constexpr std::int32_t BLOCK_SAMPLES = 16384;
// Bytes in the block buffer: one block of 16-bit samples.
inline constexpr std::size_t BLOCK_BYTES = BLOCK_SAMPLES * sizeof(std::int16_t);
static_assert(BLOCK_BYTES == 32768);

enum class WriteResult { complete, short_write };

// Writes the whole tone of `parameters` to `file` as raw signed 16-bit
// samples, low byte first, block by block through `buffer` (BLOCK_SAMPLES
// elements, borrowed), one ByteSink::write per block. Stops at the first
// block the file takes only in part (it took no more; see ByteSink); what
// it accepted stays. Neither the file nor the buffer is closed or released
// here.
WriteResult write_tone(const ToneParameters& parameters, ByteSink& file, std::int16_t* buffer);
