#pragma once

#include <cstdint>
#include <memory>

// The buffer write_tone computes each block in: BLOCK_SAMPLES samples.
using BlockBuffer = std::unique_ptr<std::int16_t[]>;

// Reserves the block buffer for either form of the program; empty when
// memory is short, so that each form can say so in its own words rather
// than end by an exception.
BlockBuffer reserve_block_buffer();
