// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tone/byte_sink.h"
#include "tone/sample_format.h"
#include "tone/tone_parameters.h"
#include "tone/tone_settings.h"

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

// ---- The ideal tone ----

// The most channels a frame may have here: the block buffer is sized for
// them. The driver refuses more before anything is written.
inline constexpr std::uint16_t MAX_CHANNELS = 8;

// The largest block in bytes: BLOCK_SAMPLES frames of MAX_CHANNELS channels
// of the widest sample.
inline constexpr std::size_t MAX_BLOCK_BYTES = std::size_t{BLOCK_SAMPLES} * MAX_CHANNELS * MAX_SAMPLE_BYTES;
static_assert(MAX_BLOCK_BYTES == 524288);

// Frames a block is filled and encoded by at a time: their values (4 KiB)
// are still in the first-level cache when the encoder reads them, where a
// whole block's (64 KiB) would have left it.
inline constexpr std::int32_t SLICE_FRAMES = 1024;
static_assert(BLOCK_SAMPLES % SLICE_FRAMES == 0);

// What one block of the ideal tone passes through: the source's values of
// a slice, one int32 a frame, then the block's bytes. The caller reserves it
// once, before the file is created (`new (std::nothrow) FrameBlockBuffer`,
// which leaves it unfilled); the writer only borrows it.
struct FrameBlockBuffer {
  std::int32_t values[SLICE_FRAMES];
  unsigned char bytes[MAX_BLOCK_BYTES];
};
// 512 KiB of bytes and 4 KiB of values.
inline constexpr std::size_t FRAME_BLOCK_BUFFER_BYTES = MAX_BLOCK_BYTES + SLICE_FRAMES * sizeof(std::int32_t);
static_assert(sizeof(FrameBlockBuffer) == FRAME_BLOCK_BUFFER_BYTES && FRAME_BLOCK_BUFFER_BYTES == 528384);

// What the writer needs of a sample source: fill_block(values, count) stores
// the next `count` (at most BLOCK_SAMPLES) samples into values[0 .. count - 1]
// as encode_samples takes them (tone/sample_format.h), carrying on from one
// call to the next. The ideal generator (tone/ideal_generator.h) is one.
template <class Source>
concept SampleSource = requires(Source& source, std::int32_t* values, std::int32_t count) {
  source.fill_block(values, count);
};

// Writes `frames` frames from `source` to `sink` in `format`, every channel
// of a frame the same sample: blocks of BLOCK_SAMPLES frames (the last one
// shorter), each filled and encoded a slice of SLICE_FRAMES at a time and
// offered in one ByteSink::write. Stops at the first block the sink takes
// only in part; what it accepted stays, and nothing past that block is
// computed. An empty tone still makes one request of zero bytes, as
// write_tone does. `channels` must be 1 to MAX_CHANNELS.
template <SampleSource Source>
WriteResult write_frames(Source& source, SampleFormat format, std::uint16_t channels, std::uint64_t frames,
                         ByteSink& sink, FrameBlockBuffer& buffer) {
  const std::size_t frame_bytes = std::size_t{channels} * facts_of(format).bytes;
  std::uint64_t remaining = frames;
  do {
    const auto count = static_cast<std::int32_t>(remaining < BLOCK_SAMPLES ? remaining : BLOCK_SAMPLES);
    for (std::int32_t done = 0; done < count; done += SLICE_FRAMES) {
      const std::int32_t slice = count - done < SLICE_FRAMES ? count - done : SLICE_FRAMES;
      source.fill_block(buffer.values, slice);
      encode_samples(format, channels, buffer.values, static_cast<std::size_t>(slice),
                     buffer.bytes + static_cast<std::size_t>(done) * frame_bytes);
    }
    const auto counted = static_cast<std::size_t>(count);
    const std::size_t bytes = counted * frame_bytes;
    if (sink.write(buffer.bytes, bytes) != bytes) return WriteResult::short_write;
    remaining -= counted;
  } while (remaining > 0);
  return WriteResult::complete;
}

// The ideal tone's samples through a generator of type Generator, made from
// the tone (Generator(tone) must be a SampleSource): tone.samples frames of
// tone.channels channels in tone.format, as write_frames writes them.
//
// The seam where the program's own generator goes in: the driver calls
// write_ideal_tone<IdealGenerator>(tone, sink, buffer), IdealGenerator from
// tone/ideal_generator.h; the tests put a generator of their own here.
template <class Generator>
  requires SampleSource<Generator>
WriteResult write_ideal_tone(const IdealTone& tone, ByteSink& sink, FrameBlockBuffer& buffer) {
  Generator generator(tone);
  return write_frames(generator, tone.format, tone.channels, tone.samples, sink, buffer);
}

// Bytes of the tone's samples, without any header: 2 x duration x rate for
// the legacy settings, N x channels x the format's bytes for the ideal tone;
// nothing when that passes 64 bits.
std::optional<std::uint64_t> tone_data_bytes(const ToneSettings& settings);
