// SPDX-License-Identifier: MIT
// The sample formats' bytes against bytes written out by hand from each
// format's definition (two's complement or offset binary, IEEE binary32 bit
// patterns), low byte first, on every encoding path this machine runs.

#include "tone/sample_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tone/sample_encoders.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct EdgeValue {
  std::int32_t value;
  Bytes bytes;  // the one sample in the file, low byte first
};

struct FormatEdges {
  SampleFormat format;
  std::vector<EdgeValue> values;
};

// -full scale, -1, 0, +1, +full scale of every format, and values whose
// bytes all differ, so that a byte out of place shows.
const FormatEdges EDGES[] = {
    // u8 keeps value + 128: 0 is 0x80, -127 is 0x01.
    {SampleFormat::u8,
     {{-127, {0x01}}, {-1, {0x7F}}, {0, {0x80}}, {1, {0x81}}, {127, {0xFF}}, {-100, {0x1C}}, {90, {0xDA}}}},
    {SampleFormat::s16,
     {{-32767, {0x01, 0x80}},
      {-1, {0xFF, 0xFF}},
      {0, {0x00, 0x00}},
      {1, {0x01, 0x00}},
      {32767, {0xFF, 0x7F}},
      {0x1234, {0x34, 0x12}},
      {-0x1234, {0xCC, 0xED}},
      {-256, {0x00, 0xFF}}}},
    // The third byte carries the sign: 0xFF for small negative values.
    {SampleFormat::s24,
     {{-8388607, {0x01, 0x00, 0x80}},
      {-1, {0xFF, 0xFF, 0xFF}},
      {0, {0x00, 0x00, 0x00}},
      {1, {0x01, 0x00, 0x00}},
      {8388607, {0xFF, 0xFF, 0x7F}},
      {0x123456, {0x56, 0x34, 0x12}},
      {-0x123456, {0xAA, 0xCB, 0xED}},
      {-256, {0x00, 0xFF, 0xFF}},
      {-65536, {0x00, 0x00, 0xFF}},
      {65535, {0xFF, 0xFF, 0x00}}}},
    {SampleFormat::s32,
     {{-2147483647, {0x01, 0x00, 0x00, 0x80}},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0, {0x00, 0x00, 0x00, 0x00}},
      {1, {0x01, 0x00, 0x00, 0x00}},
      {2147483647, {0xFF, 0xFF, 0xFF, 0x7F}},
      {0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {-0x12345678, {0x88, 0xA9, 0xCB, 0xED}},
      {-16777216, {0x00, 0x00, 0x00, 0xFF}}}},
    // The binary32 bit patterns, as the generator hands them over in an int32.
    {SampleFormat::f32,
     {{0x3F800000, {0x00, 0x00, 0x80, 0x3F}},                             // 1.0
      {static_cast<std::int32_t>(0xBF800000), {0x00, 0x00, 0x80, 0xBF}},  // -1.0
      {0x00000000, {0x00, 0x00, 0x00, 0x00}},                             // 0.0
      {static_cast<std::int32_t>(0x80000000), {0x00, 0x00, 0x00, 0x80}},  // -0.0
      {0x3F7FFFFF, {0xFF, 0xFF, 0x7F, 0x3F}},                             // the largest float below 1
      {0x33800000, {0x00, 0x00, 0x80, 0x33}},                             // 2^-24
      {static_cast<std::int32_t>(0xBE2AAAAB), {0xAB, 0xAA, 0x2A, 0xBE}},  // -1/6 rounded
      {0x00000001, {0x01, 0x00, 0x00, 0x00}}}},                           // the smallest subnormal
};

std::string describe(SampleFormat format) { return std::string(facts_of(format).name); }

// Bytes written past the end of the output would land on these.
constexpr unsigned char GUARD = 0xA5;
constexpr std::size_t GUARD_BYTES = 64;

// Runs of every length up to this, so that each vector loop runs whole
// steps and leaves every possible rest to the portable loop.
constexpr std::size_t LONGEST_RUN = 70;
// Channel counts: the vector kernels' one and two, the many-channel kernel's
// range and its ends, and one past it (portable only).
const std::uint16_t CHANNEL_COUNTS[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(SampleFormatTest, EveryPathWritesEachSampleLowByteFirstInEveryChannel) {
  for (const EncodePath path : supported_encode_paths()) {
    SCOPED_TRACE(encode_path_name(path));
    for (const FormatEdges& f : EDGES) {
      SCOPED_TRACE(describe(f.format));
      for (const std::uint16_t channels : CHANNEL_COUNTS) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        for (std::size_t length = 0; length <= LONGEST_RUN; ++length) {
          // The edge values over and over, starting at each one in turn.
          std::vector<std::int32_t> values;
          Bytes expected;
          for (std::size_t i = 0; i < length; ++i) {
            const EdgeValue& e = f.values[(i + length) % f.values.size()];
            values.push_back(e.value);
            for (std::uint16_t c = 0; c < channels; ++c)
              expected.insert(expected.end(), e.bytes.begin(), e.bytes.end());
          }
          const std::vector<std::int32_t> before = values;
          Bytes out(expected.size() + GUARD_BYTES, GUARD);
          encode_samples_on(path, f.format, channels, values.data(), length, out.data());
          const Bytes written(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(expected.size()));
          EXPECT_EQ(written, expected) << length << " frames";
          EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(expected.size()), out.end()),
                    Bytes(GUARD_BYTES, GUARD))
              << length << " frames: a byte past the end was written";
          EXPECT_EQ(values, before);
        }
      }
    }
  }
}

// encode_samples itself, the entry the block writer calls, on one run of
// each format.
TEST(SampleFormatTest, EncodeSamplesTakesAPathThatGivesTheSameBytes) {
  for (const FormatEdges& f : EDGES) {
    SCOPED_TRACE(describe(f.format));
    std::vector<std::int32_t> values;
    Bytes expected;
    for (std::size_t i = 0; i < 3 * LONGEST_RUN; ++i) {
      const EdgeValue& e = f.values[i % f.values.size()];
      values.push_back(e.value);
      for (int c = 0; c < 2; ++c) expected.insert(expected.end(), e.bytes.begin(), e.bytes.end());
    }
    Bytes out(expected.size());
    encode_samples(f.format, 2, values.data(), values.size(), out.data());
    EXPECT_EQ(out, expected);
  }
}

TEST(SampleFormatTest, EveryPathRunsOnThisMachine) {
  const std::span<const EncodePath> paths = supported_encode_paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), EncodePath::portable);
  EXPECT_EQ(fastest_encode_path(), paths.back());
#if defined(__x86_64__)
  // Every x86-64 machine has SSE2.
  EXPECT_GE(paths.size(), 2u);
#endif
}

// The facts the command line and the WAV header rely on, from each format's
// definition.
struct NamedFormat {
  const char* name;
  SampleFormat format;
  std::uint16_t bytes;
  std::int32_t full_scale;
};

const NamedFormat NAMED_FORMATS[] = {
    {"8", SampleFormat::u8, 1, 127},       {"16", SampleFormat::s16, 2, 32767},
    {"24", SampleFormat::s24, 3, 8388607}, {"32", SampleFormat::s32, 4, 2147483647},
    {"float", SampleFormat::f32, 4, 1},
};

TEST(SampleFormatTest, NamesFindTheirFormatsAndFacts) {
  for (const NamedFormat& n : NAMED_FORMATS) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(sample_format_named(n.name), n.format);
    EXPECT_EQ(facts_of(n.format).name, n.name);
    EXPECT_EQ(facts_of(n.format).bytes, n.bytes);
    EXPECT_EQ(facts_of(n.format).full_scale, n.full_scale);
  }
  for (const char* other : {"", "16 ", " 16", "Float", "f32", "s16", "12", "0x10", "016"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(sample_format_named(other), std::nullopt);
  }
}

struct DataBytesCase {
  const char* name;
  SampleFormat format;
  std::uint16_t channels;
  std::uint64_t frames;
  std::optional<std::uint64_t> bytes;
};

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

const DataBytesCase DATA_BYTES_CASES[] = {
    {"NoFrames", SampleFormat::f32, 8, 0, 0},
    {"MonoS16", SampleFormat::s16, 1, 44100, 88200},
    {"StereoS24", SampleFormat::s24, 2, 48000, 288000},
    // 2^40 frames of 8 channels of 4 bytes: 2^45, far past 32 bits.
    {"LongestEightChannelFloat", SampleFormat::f32, 8, std::uint64_t{1} << 40, std::uint64_t{1} << 45},
    // 32-byte frames: 2^59 - 1 of them is 2^64 - 32, the last that fits.
    {"LastThatFits", SampleFormat::s32, 8, (std::uint64_t{1} << 59) - 1, U64_MAX - 31},
    {"OneFramePastIt", SampleFormat::s32, 8, std::uint64_t{1} << 59, std::nullopt},
    {"AllFramesOneByte", SampleFormat::u8, 1, U64_MAX, U64_MAX},
    {"AllFramesTwoChannels", SampleFormat::u8, 2, U64_MAX, std::nullopt},
    // 65535 x 4 = 262140-byte frames: floor((2^64 - 1) / 262140) of them.
    {"WidestFrames", SampleFormat::f32, 65535, 70369817935872, U64_MAX - 65535},
    {"WidestFramesOneMore", SampleFormat::f32, 65535, 70369817935873, std::nullopt},
};

TEST(SampleFormatTest, DataBytesAreFramesTimesFrameBytesOrNothingWhenTooMany) {
  for (const DataBytesCase& c : DATA_BYTES_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame_data_bytes(c.format, c.channels, c.frames), c.bytes);
  }
}

}  // namespace
