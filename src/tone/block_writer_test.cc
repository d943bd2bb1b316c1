// SPDX-License-Identifier: MIT
#include "tone/block_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "make_tone.h"

namespace {

// Records every write request; accepts at most `capacity` bytes in all, as a
// disk that fills up would.
class RecordingSink final : public ByteSink {
 public:
  explicit RecordingSink(std::size_t capacity = std::numeric_limits<std::size_t>::max()) : capacity_(capacity) {}

  std::size_t write(const void* data, std::size_t size) override {
    requests.push_back(size);
    const std::size_t accepted = std::min(size, capacity_ - bytes.size());
    const auto* p = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), p, p + accepted);
    return accepted;
  }

  std::vector<std::size_t> requests;
  std::vector<unsigned char> bytes;

 private:
  std::size_t capacity_;
};

ToneParameters tone(std::uint16_t rate, std::uint16_t duration) { return make_tone(rate, 1000, duration, 100, 0, 16); }

struct BlockCase {
  const char* name;
  std::uint16_t rate;
  std::uint16_t duration;
  std::vector<std::size_t> requests;  // bytes per write request
};

const std::size_t FULL = BLOCK_BYTES;

const BlockCase BLOCK_CASES[] = {
    {"ExactlyOneBlock", 16384, 1, {FULL}},
    {"OneSampleMoreGivesASecondWrite", 16385, 1, {FULL, 2}},
    {"EmptyToneStillMakesOneEmptyWrite", 11025, 0, {0}},
    {"DefaultsGiveSixFullBlocksAndTheRest", 11025, 10, {FULL, FULL, FULL, FULL, FULL, FULL, 2 * 11946}},
};

TEST(BlockWriterTest, WritesEachBlockInOneRequest) {
  std::vector<std::int16_t> buffer(BLOCK_SAMPLES);
  for (const BlockCase& c : BLOCK_CASES) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    EXPECT_EQ(write_tone(tone(c.rate, c.duration), sink, buffer.data()), WriteResult::complete);
    EXPECT_EQ(sink.requests, c.requests);
    EXPECT_EQ(sink.bytes.size(), 2u * c.duration * c.rate);
  }
}

TEST(BlockWriterTest, SamplesLeaveLowByteFirst) {
  // 1000 Hz at 4000 samples a second: 0, 32767, 0, -32767, ...
  std::vector<std::int16_t> buffer(BLOCK_SAMPLES);
  RecordingSink sink;
  ASSERT_EQ(write_tone(tone(4000, 1), sink, buffer.data()), WriteResult::complete);
  const std::vector<unsigned char> start(sink.bytes.begin(), sink.bytes.begin() + 8);
  EXPECT_EQ(start, (std::vector<unsigned char>{0x00, 0x00, 0xFF, 0x7F, 0x00, 0x00, 0x01, 0x80}));
}

TEST(BlockWriterTest, ShortWriteStopsAtOnceAndKeepsWhatWasAccepted) {
  struct ShortCase {
    const char* name;
    std::size_t capacity;
    std::vector<std::size_t> requests;
  };
  const ShortCase cases[] = {
      {"InsideTheSecondBlock", FULL + 7232, {FULL, FULL}},
      {"HalfASample", 3, {FULL}},
      {"NothingAtAll", 0, {FULL}},
  };
  std::vector<std::int16_t> buffer(BLOCK_SAMPLES);
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink(c.capacity);
    EXPECT_EQ(write_tone(tone(11025, 10), sink, buffer.data()), WriteResult::short_write);
    EXPECT_EQ(sink.requests, c.requests);
    EXPECT_EQ(sink.bytes.size(), c.capacity);
  }
}

// ---- The ideal tone ----

// A source whose frame k is k mod 200 - 100: within every format's full
// scale, and each block's start visible in its bytes. It notes every count
// it is asked for.
class CountingSource {
 public:
  void fill_block(std::int32_t* values, std::int32_t count) {
    counts.push_back(count);
    for (std::int32_t i = 0; i < count; ++i, ++next_) values[i] = static_cast<std::int32_t>(next_ % 200) - 100;
  }
  std::vector<std::int32_t> counts;

 private:
  std::uint64_t next_ = 0;
};
static_assert(SampleSource<CountingSource>);

// The bytes of frame k of CountingSource, from the formats' definitions: two's
// complement low byte first, u8 offset by 128.
std::vector<unsigned char> expected_frames(SampleFormat format, std::uint16_t channels, std::uint64_t frames) {
  const std::uint16_t width = facts_of(format).bytes;
  std::vector<unsigned char> out;
  for (std::uint64_t k = 0; k < frames; ++k) {
    const std::int64_t value = static_cast<std::int64_t>(k % 200) - 100;
    const std::int64_t code = format == SampleFormat::u8 ? value + 128 : value;
    for (std::uint16_t c = 0; c < channels; ++c) {
      for (std::uint16_t b = 0; b < width; ++b) {
        // An arithmetic shift of a negative value gives the sign bytes.
        out.push_back(static_cast<unsigned char>((code >> (8 * b)) & 0xFF));
      }
    }
  }
  return out;
}

struct FrameBlockCase {
  const char* name;
  SampleFormat format;
  std::uint16_t channels;
  std::uint64_t frames;
  std::vector<std::size_t> requests;  // bytes per write request
};

// The frames asked of the source in all, and whether each request fitted
// a slice.
std::uint64_t frames_asked(const CountingSource& source) {
  std::uint64_t sum = 0;
  for (const std::int32_t count : source.counts) {
    EXPECT_GT(count, 0);
    EXPECT_LE(count, SLICE_FRAMES);
    sum += static_cast<std::uint64_t>(count);
  }
  return sum;
}

const FrameBlockCase FRAME_BLOCK_CASES[] = {
    {"S16MonoExactlyOneBlock", SampleFormat::s16, 1, 16384, {32768}},
    {"S16MonoOneFrameMore", SampleFormat::s16, 1, 16385, {32768, 2}},
    {"EmptyToneStillMakesOneEmptyWrite", SampleFormat::u8, 3, 0, {0}},
    {"U8MonoOddLength", SampleFormat::u8, 1, 16391, {16384, 7}},
    // Slices that do not fill the last block evenly.
    {"S24Stereo", SampleFormat::s24, 2, 20000, {98304, 21696}},
    {"S32FivePointOne", SampleFormat::s32, 6, 16384 + 10, {393216, 240}},
    // The largest block: 16384 frames of 8 channels of 4 bytes.
    {"FloatSevenPointOne", SampleFormat::f32, 8, 2 * 16384 + 1, {MAX_BLOCK_BYTES, MAX_BLOCK_BYTES, 32}},
};

TEST(FrameWriterTest, WritesEachBlockInOneRequestOfItsFrames) {
  const auto buffer = std::make_unique<FrameBlockBuffer>();
  for (const FrameBlockCase& c : FRAME_BLOCK_CASES) {
    SCOPED_TRACE(c.name);
    CountingSource source;
    RecordingSink sink;
    EXPECT_EQ(write_frames(source, c.format, c.channels, c.frames, sink, *buffer), WriteResult::complete);
    EXPECT_EQ(sink.requests, c.requests);
    EXPECT_EQ(frames_asked(source), c.frames);
    EXPECT_EQ(sink.bytes, expected_frames(c.format, c.channels, c.frames));
  }
}

// A sink that accepts `capacity` bytes and then nothing, counting what it
// was offered without keeping it: a tone too long to hold in memory.
class FillingSink final : public ByteSink {
 public:
  explicit FillingSink(std::uint64_t capacity) : left_(capacity) {}
  std::size_t write(const void*, std::size_t size) override {
    requests.push_back(size);
    const std::size_t accepted = size < left_ ? size : static_cast<std::size_t>(left_);
    left_ -= accepted;
    return accepted;
  }
  std::vector<std::size_t> requests;

 private:
  std::uint64_t left_;
};

struct ShortFrameCase {
  const char* name;
  SampleFormat format;
  std::uint16_t channels;
  std::uint64_t frames;
  std::uint64_t capacity;
  std::vector<std::size_t> requests;
};

const ShortFrameCase SHORT_FRAME_CASES[] = {
    {"InsideTheSecondBlock", SampleFormat::s24, 2, 100000, 98304 + 1000, {98304, 98304}},
    {"HalfAFrame", SampleFormat::s32, 8, 100000, 16, {MAX_BLOCK_BYTES}},
    {"NothingAtAll", SampleFormat::u8, 1, 20, 0, {20}},
    // More frames than 32 bits count: a count cut to 32 bits would make
    // 2^32 + 5 frames a single request of 5 frames; here every request is a
    // full block until the sink stops taking them.
    {"PastThirtyTwoBits", SampleFormat::s16, 1, (std::uint64_t{1} << 32) + 5, 3 * 32768, {32768, 32768, 32768, 32768}},
    {"TwoToTheFortyFrames", SampleFormat::f32, 8, std::uint64_t{1} << 40, 2 * MAX_BLOCK_BYTES + 1,
     {MAX_BLOCK_BYTES, MAX_BLOCK_BYTES, MAX_BLOCK_BYTES}},
};

TEST(FrameWriterTest, ShortWriteStopsAtOnce) {
  const auto buffer = std::make_unique<FrameBlockBuffer>();
  for (const ShortFrameCase& c : SHORT_FRAME_CASES) {
    SCOPED_TRACE(c.name);
    CountingSource source;
    FillingSink sink(c.capacity);
    EXPECT_EQ(write_frames(source, c.format, c.channels, c.frames, sink, *buffer), WriteResult::short_write);
    EXPECT_EQ(sink.requests, c.requests);
    // The frames of the blocks offered, and none after the short one.
    std::uint64_t offered = 0;
    for (const std::size_t bytes : c.requests) offered += bytes / (c.channels * facts_of(c.format).bytes);
    EXPECT_EQ(frames_asked(source), offered) << "frames computed past the short write";
  }
}

// A generator for the seam: made from the tone, it notes what it was made
// from and counts the samples it hands out.
struct SeamGenerator {
  explicit SeamGenerator(const IdealTone& tone) { made_for.push_back(tone.samples); }
  void fill_block(std::int32_t* values, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) values[i] = 1;
    handed_out += static_cast<std::uint64_t>(count);
  }
  static inline std::vector<std::uint64_t> made_for;
  static inline std::uint64_t handed_out = 0;
};

TEST(FrameWriterTest, IdealToneSeamWritesTheTonesFramesInItsFormat) {
  IdealTone tone;
  tone.sample_rate = 48000;
  tone.frequency_micro_hz = 1'000'000'000;
  tone.format = SampleFormat::s24;
  tone.channels = 2;
  tone.samples = 16384 + 3;
  const auto buffer = std::make_unique<FrameBlockBuffer>();
  RecordingSink sink;
  EXPECT_EQ(write_ideal_tone<SeamGenerator>(tone, sink, *buffer), WriteResult::complete);
  EXPECT_EQ(SeamGenerator::made_for, std::vector<std::uint64_t>{tone.samples});
  EXPECT_EQ(SeamGenerator::handed_out, tone.samples);
  EXPECT_EQ(sink.requests, (std::vector<std::size_t>{16384 * 6, 3 * 6}));
  // 1 in three bytes, twice a frame.
  EXPECT_EQ(std::vector<unsigned char>(sink.bytes.end() - 6, sink.bytes.end()),
            (std::vector<unsigned char>{0x01, 0x00, 0x00, 0x01, 0x00, 0x00}));
}

IdealTone ideal_tone(SampleFormat format, std::uint16_t channels, std::uint64_t samples) {
  IdealTone t;
  t.sample_rate = 48000;
  t.frequency_micro_hz = 1'000'000'000;
  t.format = format;
  t.channels = channels;
  t.samples = samples;
  return t;
}

struct DataLengthCase {
  const char* name;
  ToneSettings settings;
  std::optional<std::uint64_t> bytes;
};

TEST(FrameWriterTest, DataBytesOfEitherSettings) {
  const DataLengthCase cases[] = {
      {"LegacyDefaults", tone(11025, 10), 220500},
      {"LegacyLargest", make_tone(44100, 19997, 30, 100, 0, 16), 2646000},
      {"LegacyEmpty", tone(44100, 0), 0},
      {"IdealS24Stereo", ideal_tone(SampleFormat::s24, 2, 48000), 288000},
      {"IdealU8OddLength", ideal_tone(SampleFormat::u8, 1, 7), 7},
      {"IdealLongestFloat", ideal_tone(SampleFormat::f32, 8, std::uint64_t{1} << 40), std::uint64_t{1} << 45},
      {"IdealPast64Bits", ideal_tone(SampleFormat::s16, 2, std::uint64_t{1} << 62), std::nullopt},
  };
  for (const DataLengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tone_data_bytes(c.settings), c.bytes);
  }
}

}  // namespace
