// SPDX-License-Identifier: MIT
#pragma once

// The samples of either computation's settings, through one entry: the
// command line hands its ToneSettings here and knows nothing of how a sample
// is computed.

#include <cstdint>
#include <variant>

#include "tone/block_writer.h"
#include "tone/byte_sink.h"
#include "tone/tone_settings.h"

// The blocks of either writer, in one record that the caller reserves once,
// before the file is created (`new (std::nothrow) ToneBuffer`, left
// unfilled), whichever computation the settings ask for; the writers only
// borrow it. The dialog keeps its own 32768-byte block.
struct ToneBuffer {
  std::int16_t legacy[BLOCK_SAMPLES];  // write_tone's block
  FrameBlockBuffer frames;             // write_ideal_tone's
};

// The samples of `settings` without any header, through the generator
// `Generator` for the ideal tone: the legacy settings as write_tone writes
// them (the dialog's bytes), the ideal tone as write_ideal_tone<Generator>
// does. Stops at the first block that `sink` takes only in part; what it
// accepted stays. The tests put a generator of their own here.
template <class Generator>
WriteResult write_samples_through(const ToneSettings& settings, ByteSink& sink, ToneBuffer& buffer) {
  if (const auto* legacy = std::get_if<ToneParameters>(&settings)) return write_tone(*legacy, sink, buffer.legacy);
  return write_ideal_tone<Generator>(std::get<IdealTone>(settings), sink, buffer.frames);
}

// The same through the program's own generator of the ideal tone
// (tone/ideal_generator.h).
WriteResult write_samples(const ToneSettings& settings, ByteSink& sink, ToneBuffer& buffer);
