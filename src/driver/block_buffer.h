// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

#include "tone/tone_writer.h"

// The buffer write_tone computes each block in: BLOCK_SAMPLES samples.
using BlockBuffer = std::unique_ptr<std::int16_t[]>;

// Reserves the dialog's block buffer; empty when memory is short, so that
// it can say so in its own words rather than end by an exception.
BlockBuffer reserve_block_buffer();

// The command line's buffer, for either computation (tone/tone_writer.h);
// empty when memory is short.
using ToneBufferHandle = std::unique_ptr<ToneBuffer>;
ToneBufferHandle reserve_tone_buffer();
