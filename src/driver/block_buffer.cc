// SPDX-License-Identifier: MIT
#include "driver/block_buffer.h"

#include <new>

#include "tone/block_writer.h"

BlockBuffer reserve_block_buffer() { return BlockBuffer(new (std::nothrow) std::int16_t[BLOCK_SAMPLES]); }

// Left unfilled: every block is written before it is read.
ToneBufferHandle reserve_tone_buffer() { return ToneBufferHandle(new (std::nothrow) ToneBuffer); }
