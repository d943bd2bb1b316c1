// SPDX-License-Identifier: MIT
// The WAV header against bytes written out by hand from the RIFF layout:
// each field's value in hexadecimal, low byte first.

#include "tone/wav_header.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "make_tone.h"

namespace {

struct HeaderCase {
  const char* name;
  ToneParameters parameters;
  std::vector<unsigned char> expected;
};

// The 44 bytes: "RIFF", size, "WAVE", "fmt ", 16, PCM, 1 channel, rate,
// bytes per second, block align 2, 16 bits, "data", data size.
std::vector<unsigned char> header_bytes(std::vector<unsigned char> riff_size, std::vector<unsigned char> rate,
                                        std::vector<unsigned char> byte_rate, std::vector<unsigned char> data_size) {
  std::vector<unsigned char> h = {'R', 'I', 'F', 'F'};
  h.insert(h.end(), riff_size.begin(), riff_size.end());
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0x10, 0, 0, 0, 0x01, 0, 0x01, 0});
  h.insert(h.end(), rate.begin(), rate.end());
  h.insert(h.end(), byte_rate.begin(), byte_rate.end());
  h.insert(h.end(), {0x02, 0, 0x10, 0, 'd', 'a', 't', 'a'});
  h.insert(h.end(), data_size.begin(), data_size.end());
  return h;
}

const HeaderCase HEADER_CASES[] = {
    // 8000 Hz (0x1F40), 1 s: 16000 data bytes (0x3E80), RIFF size 16036
    // (0x3EA4), 16000 bytes a second.
    {"OneSecondAt8000", make_tone(8000, 440, 1, 100, 0, 16),
     header_bytes({0xA4, 0x3E, 0, 0}, {0x40, 0x1F, 0, 0}, {0x80, 0x3E, 0, 0}, {0x80, 0x3E, 0, 0})},
    // The largest tone, 44100 Hz (0xAC44) for 30 s: 2646000 data bytes
    // (0x285FF0), RIFF size 2646036 (0x286014), 88200 bytes a second
    // (0x15888). Every byte of the 32-bit fields is used but the top one.
    {"Largest", make_tone(44100, 19997, 30, 100, 0, 16),
     header_bytes({0x14, 0x60, 0x28, 0}, {0x44, 0xAC, 0, 0}, {0x88, 0x58, 0x01, 0}, {0xF0, 0x5F, 0x28, 0})},
    // No samples: the header alone, RIFF size 36. The bit width, frequency,
    // amplitude and phase change nothing in the header.
    {"EmptyTone", make_tone(4000, 4, 0, 0, 360, 8),
     header_bytes({0x24, 0, 0, 0}, {0xA0, 0x0F, 0, 0}, {0x40, 0x1F, 0, 0}, {0, 0, 0, 0})},
};

TEST(WavHeaderTest, MatchesTheRiffLayoutByteForByte) {
  for (const HeaderCase& c : HEADER_CASES) {
    SCOPED_TRACE(c.name);
    const WavHeader header = wav_header(c.parameters);
    ASSERT_EQ(c.expected.size(), WAV_HEADER_BYTES);
    EXPECT_EQ(std::vector<unsigned char>(header.begin(), header.end()), c.expected);
  }
}

}  // namespace

// ---- Every format, and RF64 ----

namespace {

IdealTone ideal(SampleFormat format, std::uint16_t channels, std::uint32_t rate, std::uint64_t samples) {
  IdealTone t;
  t.format = format;
  t.channels = channels;
  t.sample_rate = rate;
  t.samples = samples;
  t.frequency_micro_hz = 1'000'000;
  return t;
}

std::uint64_t little_endian_at(const WavFileHeader& h, std::size_t at, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes; i-- > 0;) value = value << 8 | h.bytes.at(at + i);
  return value;
}
std::uint16_t u16_at(const WavFileHeader& h, std::size_t at) {
  return static_cast<std::uint16_t>(little_endian_at(h, at, 2));
}
std::uint32_t u32_at(const WavFileHeader& h, std::size_t at) {
  return static_cast<std::uint32_t>(little_endian_at(h, at, 4));
}
std::string tag_at(const WavFileHeader& h, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(h.bytes.data() + at), 4);
}

// The header as a reader walks it: the form, then chunk after chunk up to
// "data", whose samples start where the header ends.
struct Chunk {
  std::string id;
  std::uint32_t size;
  std::size_t body;  // offset of its first byte
};

std::vector<Chunk> chunks_of(const WavFileHeader& h) {
  std::vector<Chunk> chunks;
  std::size_t at = 12;
  while (at + 8 <= h.size) {
    chunks.push_back({tag_at(h, at), u32_at(h, at + 4), at + 8});
    if (chunks.back().id == "data") break;
    at += 8 + chunks.back().size + chunks.back().size % 2;
  }
  return chunks;
}

const Chunk* find_chunk(const std::vector<Chunk>& chunks, const std::string& id) {
  for (const Chunk& c : chunks) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

constexpr std::uint16_t PCM = 0x0001;
constexpr std::uint16_t EXTENSIBLE = 0xFFFE;
constexpr std::uint32_t SUBTYPE_PCM = 1;
constexpr std::uint32_t SUBTYPE_FLOAT = 3;
constexpr std::uint32_t IN_DS64 = 0xFFFFFFFF;

struct Ds64 {
  std::uint64_t riff_size;
  std::uint64_t data_size;
  std::uint64_t sample_count;
};

// Every field, worked out by hand from the layout: the RIFF size is "WAVE"
// (4) + 8 + fmt (16 or 40) [+ 8 + fact 4] [+ 8 + ds64 28] + 8 + data + pad.
struct FieldCase {
  const char* name;
  IdealTone tone;
  WavContainer container;
  std::size_t header_size;
  std::uint32_t riff_size;  // the 32-bit field after "RIFF" or "RF64"
  std::uint16_t format_tag;
  std::uint32_t byte_rate;
  std::uint16_t block_align;
  std::uint16_t bits;
  std::uint32_t mask;       // extensible only
  std::uint32_t subformat;  // extensible only
  std::optional<std::uint32_t> fact;
  std::uint32_t data_size;  // the 32-bit field after "data"
  std::size_t pad;
  std::optional<Ds64> ds64;
};

constexpr WavContainer FITTING = WavContainer::riff_while_it_fits;
constexpr WavContainer RF64 = WavContainer::rf64;
using F = SampleFormat;

const FieldCase FIELD_CASES[] = {
    // PCM, the 16-byte fmt: u8 and s16 of one or two channels. An odd data
    // length is padded; the RIFF size counts the pad.
    {"U8MonoOddLength", ideal(F::u8, 1, 8000, 5), FITTING, 44, 4 + 24 + 8 + 5 + 1, PCM, 8000, 1, 8, 0, 0, {}, 5, 1, {}},
    {"U8Stereo", ideal(F::u8, 2, 22050, 3), FITTING, 44, 4 + 24 + 8 + 6, PCM, 44100, 2, 8, 0, 0, {}, 6, 0, {}},
    {"S16Mono", ideal(F::s16, 1, 44100, 10), FITTING, 44, 36 + 20, PCM, 88200, 2, 16, 0, 0, {}, 20, 0, {}},
    {"S16Stereo", ideal(F::s16, 2, 48000, 1000), FITTING, 44, 36 + 4000, PCM, 192000, 4, 16, 0, 0, {}, 4000, 0, {}},
    // More than two channels: extensible, with the usual speaker masks.
    {"U8ThreeChannelsNoMask", ideal(F::u8, 3, 8000, 3), FITTING, 68, 4 + 48 + 8 + 9 + 1, EXTENSIBLE, 24000, 3, 8, 0,
     SUBTYPE_PCM, {}, 9, 1, {}},
    {"S16Quad", ideal(F::s16, 4, 48000, 2), FITTING, 68, 4 + 48 + 8 + 16, EXTENSIBLE, 384000, 8, 16, 0x33, SUBTYPE_PCM,
     {}, 16, 0, {}},
    {"S16FiveChannelsNoMask", ideal(F::s16, 5, 48000, 2), FITTING, 68, 4 + 48 + 8 + 20, EXTENSIBLE, 480000, 10, 16, 0,
     SUBTYPE_PCM, {}, 20, 0, {}},
    {"S16FivePointOne", ideal(F::s16, 6, 48000, 2), FITTING, 68, 4 + 48 + 8 + 24, EXTENSIBLE, 576000, 12, 16, 0x3F,
     SUBTYPE_PCM, {}, 24, 0, {}},
    {"S16SevenPointOne", ideal(F::s16, 8, 48000, 2), FITTING, 68, 4 + 48 + 8 + 32, EXTENSIBLE, 768000, 16, 16, 0x63F,
     SUBTYPE_PCM, {}, 32, 0, {}},
    // 24 and 32 bits: extensible whatever the channels; mono is front centre.
    {"S24MonoOddLength", ideal(F::s24, 1, 96000, 7), FITTING, 68, 4 + 48 + 8 + 21 + 1, EXTENSIBLE, 288000, 3, 24, 0x4,
     SUBTYPE_PCM, {}, 21, 1, {}},
    {"S24Stereo", ideal(F::s24, 2, 48000, 2), FITTING, 68, 4 + 48 + 8 + 12, EXTENSIBLE, 288000, 6, 24, 0x3, SUBTYPE_PCM,
     {}, 12, 0, {}},
    {"S32Mono", ideal(F::s32, 1, 192000, 4), FITTING, 68, 4 + 48 + 8 + 16, EXTENSIBLE, 768000, 4, 32, 0x4, SUBTYPE_PCM,
     {}, 16, 0, {}},
    {"S32EightChannelsAtOneMegahertz", ideal(F::s32, 8, 1000000, 1), FITTING, 68, 4 + 48 + 8 + 32, EXTENSIBLE,
     32000000, 32, 32, 0x63F, SUBTYPE_PCM, {}, 32, 0, {}},
    // Float: extensible, the IEEE float subformat and a fact chunk.
    {"FloatMono", ideal(F::f32, 1, 44100, 3), FITTING, 80, 4 + 48 + 12 + 8 + 12, EXTENSIBLE, 176400, 4, 32, 0x4,
     SUBTYPE_FLOAT, 3, 12, 0, {}},
    {"FloatStereoEmpty", ideal(F::f32, 2, 48000, 0), FITTING, 80, 4 + 48 + 12 + 8, EXTENSIBLE, 384000, 8, 32, 0x3,
     SUBTYPE_FLOAT, 0, 0, 0, {}},
    {"FloatFivePointOne", ideal(F::f32, 6, 48000, 5), FITTING, 80, 4 + 48 + 12 + 8 + 120, EXTENSIBLE, 1152000, 24, 32,
     0x3F, SUBTYPE_FLOAT, 5, 120, 0, {}},
    // RF64 on request: the same fmt, every size in ds64.
    {"Rf64S16Mono", ideal(F::s16, 1, 8000, 3), RF64, 80, IN_DS64, PCM, 16000, 2, 16, 0, 0, {}, IN_DS64, 0,
     Ds64{4 + 36 + 24 + 8 + 6, 6, 3}},
    {"Rf64U8MonoOddLength", ideal(F::u8, 1, 8000, 3), RF64, 80, IN_DS64, PCM, 8000, 1, 8, 0, 0, {}, IN_DS64, 1,
     Ds64{4 + 36 + 24 + 8 + 3 + 1, 3, 3}},
    {"Rf64FloatStereo", ideal(F::f32, 2, 48000, 2), RF64, 116, IN_DS64, EXTENSIBLE, 384000, 8, 32, 0x3, SUBTYPE_FLOAT,
     IN_DS64, IN_DS64, 0, Ds64{4 + 36 + 48 + 12 + 8 + 16, 16, 2}},
    // The largest RIFF: its size 0xFFFFFFFE, the largest even one (every
    // chunk is padded to an even length). One byte more, or a pad byte
    // more, and it is RF64.
    {"LargestS16Riff", ideal(F::s16, 1, 48000, 2147483629), FITTING, 44, 0xFFFFFFFE, PCM, 96000, 2, 16, 0, 0, {},
     0xFFFFFFDA, 0, {}},
    {"S16OneFramePastRiff", ideal(F::s16, 1, 48000, 2147483630), FITTING, 80, IN_DS64, PCM, 96000, 2, 16, 0, 0, {},
     IN_DS64, 0, Ds64{0x100000024, 0xFFFFFFDC, 2147483630}},
    {"LargestU8Riff", ideal(F::u8, 1, 8000, 4294967259 - 1), FITTING, 44, 0xFFFFFFFE, PCM, 8000, 1, 8, 0, 0, {},
     0xFFFFFFDA, 0, {}},
    {"U8PadBytePastRiff", ideal(F::u8, 1, 8000, 4294967259), FITTING, 80, IN_DS64, PCM, 8000, 1, 8, 0, 0, {}, IN_DS64,
     1, Ds64{0x100000024, 4294967259, 4294967259}},
    {"LargestFloatRiff", ideal(F::f32, 1, 48000, (0xFFFFFFFFull - 72) / 4), FITTING, 80, 0xFFFFFFFFu - 3, EXTENSIBLE,
     192000, 4, 32, 0x4, SUBTYPE_FLOAT, (0xFFFFFFFFu - 72) / 4, 0xFFFFFFFFu - 75, 0, {}},
    // Past 4 GiB: 2^30 frames of 24-bit stereo are 6 GiB.
    {"S24StereoSixGibibytes", ideal(F::s24, 2, 48000, std::uint64_t{1} << 30), FITTING, 104, IN_DS64, EXTENSIBLE,
     288000, 6, 24, 0x3, SUBTYPE_PCM, {}, IN_DS64, 0,
     Ds64{4 + 36 + 48 + 8 + (std::uint64_t{6} << 30), std::uint64_t{6} << 30, std::uint64_t{1} << 30}},
};

TEST(WavFileHeaderTest, FieldsOfEveryFormatChannelCountAndContainer) {
  for (const FieldCase& c : FIELD_CASES) {
    SCOPED_TRACE(c.name);
    const std::optional<WavFileHeader> made = wav_file_header(c.tone, c.container);
    ASSERT_TRUE(made.has_value());
    const WavFileHeader& h = *made;
    // The same through the record that carries either settings.
    const std::optional<WavFileHeader> from_settings = wav_file_header(ToneSettings{c.tone}, c.container);
    ASSERT_TRUE(from_settings.has_value());
    EXPECT_EQ(from_settings->bytes, h.bytes);
    EXPECT_EQ(from_settings->size, h.size);
    EXPECT_EQ(h.size, c.header_size);
    EXPECT_EQ(h.pad_after_data, c.pad);
    EXPECT_EQ(h.rf64, c.ds64.has_value());
    EXPECT_EQ(tag_at(h, 0), c.ds64 ? "RF64" : "RIFF");
    EXPECT_EQ(u32_at(h, 4), c.riff_size);
    EXPECT_EQ(tag_at(h, 8), "WAVE");

    const std::vector<Chunk> chunks = chunks_of(h);
    std::vector<std::string> ids;
    for (const Chunk& chunk : chunks) ids.push_back(chunk.id);
    std::vector<std::string> expected_ids;
    if (c.ds64) expected_ids.push_back("ds64");
    expected_ids.push_back("fmt ");
    if (c.fact) expected_ids.push_back("fact");
    expected_ids.push_back("data");
    ASSERT_EQ(ids, expected_ids);
    EXPECT_EQ(chunks.back().body, h.size) << "the samples must follow the header at once";
    EXPECT_EQ(chunks.back().size, c.data_size);

    if (c.ds64) {
      const Chunk& ds64 = *find_chunk(chunks, "ds64");
      EXPECT_EQ(ds64.size, 28u);
      EXPECT_EQ(little_endian_at(h, ds64.body, 8), c.ds64->riff_size);
      EXPECT_EQ(little_endian_at(h, ds64.body + 8, 8), c.ds64->data_size);
      EXPECT_EQ(little_endian_at(h, ds64.body + 16, 8), c.ds64->sample_count);
      EXPECT_EQ(u32_at(h, ds64.body + 24), 0u) << "table length";
    }
    const Chunk& fmt = *find_chunk(chunks, "fmt ");
    const bool extensible = c.format_tag == EXTENSIBLE;
    EXPECT_EQ(fmt.size, extensible ? 40u : 16u);
    EXPECT_EQ(u16_at(h, fmt.body), c.format_tag);
    EXPECT_EQ(u16_at(h, fmt.body + 2), c.tone.channels);
    EXPECT_EQ(u32_at(h, fmt.body + 4), c.tone.sample_rate);
    EXPECT_EQ(u32_at(h, fmt.body + 8), c.byte_rate);
    EXPECT_EQ(u16_at(h, fmt.body + 12), c.block_align);
    EXPECT_EQ(u16_at(h, fmt.body + 14), c.bits);
    if (extensible) {
      EXPECT_EQ(u16_at(h, fmt.body + 16), 22u) << "cbSize";
      EXPECT_EQ(u16_at(h, fmt.body + 18), c.bits) << "valid bits";
      EXPECT_EQ(u32_at(h, fmt.body + 20), c.mask) << "speaker mask";
      // {0000000X-0000-0010-8000-00AA00389B71}
      const std::vector<unsigned char> guid(h.bytes.begin() + static_cast<std::ptrdiff_t>(fmt.body + 24),
                                            h.bytes.begin() + static_cast<std::ptrdiff_t>(fmt.body + 40));
      EXPECT_EQ(guid, (std::vector<unsigned char>{static_cast<unsigned char>(c.subformat), 0, 0, 0, 0, 0, 0x10, 0, 0x80,
                                                  0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}));
    }
    if (c.fact) {
      const Chunk& fact = *find_chunk(chunks, "fact");
      EXPECT_EQ(fact.size, 4u);
      EXPECT_EQ(u32_at(h, fact.body), *c.fact);
    }
  }
}

// One extensible header in full, byte by byte: 24-bit stereo at 48000 Hz
// (0xBB80), 288000 bytes a second (0x46500), two frames.
TEST(WavFileHeaderTest, ExtensibleHeaderByteForByte) {
  const std::vector<unsigned char> expected = {
      'R',  'I',  'F',  'F',  0x48, 0,    0,    0,    'W', 'A', 'V',  'E', 'f',  'm',  't',  ' ',  40,
      0,    0,    0,    0xFE, 0xFF, 2,    0,    0x80, 0xBB, 0,  0,    0,   0x65, 0x04, 0,    6,    0,
      24,   0,    22,   0,    24,   0,    0x03, 0,    0,    0,   0x01, 0,   0,    0,    0,    0,    0x10,
      0,    0x80, 0,    0,    0xAA, 0,    0x38, 0x9B, 0x71, 'd', 'a',  't', 'a',  12,   0,    0,    0};
  const std::optional<WavFileHeader> h = wav_file_header(ideal(SampleFormat::s24, 2, 48000, 2));
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(std::vector<unsigned char>(h->bytes.begin(), h->bytes.begin() + static_cast<std::ptrdiff_t>(h->size)),
            expected);
}

// The legacy settings through the header of every format: the 44 bytes of
// wav_header, or their RF64 form on request.
TEST(WavFileHeaderTest, LegacySettingsGiveTheCanonicalHeader) {
  for (const HeaderCase& c : HEADER_CASES) {
    SCOPED_TRACE(c.name);
    const std::optional<WavFileHeader> headers[] = {wav_file_header(c.parameters),
                                                    wav_file_header(ToneSettings{c.parameters})};
    for (const std::optional<WavFileHeader>& h : headers) {
      ASSERT_TRUE(h.has_value());
      EXPECT_EQ(std::vector<unsigned char>(h->bytes.begin(), h->bytes.begin() + static_cast<std::ptrdiff_t>(h->size)),
                c.expected);
      EXPECT_EQ(h->pad_after_data, 0u);
    }
  }
  const std::optional<WavFileHeader> rf64 = wav_file_header(make_tone(8000, 440, 1, 100, 0, 16), WavContainer::rf64);
  ASSERT_TRUE(rf64.has_value());
  EXPECT_EQ(tag_at(*rf64, 0), "RF64");
  EXPECT_EQ(little_endian_at(*rf64, 20, 8), 4u + 36 + 24 + 8 + 16000) << "ds64 RIFF size";
  EXPECT_EQ(little_endian_at(*rf64, 28, 8), 16000u) << "ds64 data size";
  EXPECT_EQ(little_endian_at(*rf64, 36, 8), 8000u) << "ds64 sample count";
}

struct RefusedCase {
  const char* name;
  IdealTone tone;
};

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

const RefusedCase REFUSED_CASES[] = {
    {"NoChannels", ideal(F::s16, 0, 48000, 10)},
    {"RateZero", ideal(F::s16, 1, 0, 10)},
    // 16384 channels of 4 bytes: a 65536-byte frame, past the 16-bit block
    // alignment.
    {"FrameWiderThanBlockAlign", ideal(F::f32, 16384, 48000, 1)},
    // 4294967295 x 2 bytes a second: past the 32-bit byte rate.
    {"ByteRatePast32Bits", ideal(F::s16, 1, 4294967295u, 1)},
    // 2^62 frames of 8 bytes: 2^65 data bytes.
    {"DataPast64Bits", ideal(F::s32, 2, 48000, std::uint64_t{1} << 62)},
    // The data fits in 64 bits, the file does not: 72 bytes of RF64 header
    // besides the first 8, and then the pad byte of an odd length.
    {"FilePast64Bits", ideal(F::u8, 1, 8000, U64_MAX)},
    {"PadBytePast64Bits", ideal(F::u8, 1, 8000, U64_MAX - 72)},
};

TEST(WavFileHeaderTest, NoHeaderWhenAFieldCannotHoldTheTone) {
  for (const RefusedCase& c : REFUSED_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(wav_file_header(c.tone).has_value());
    EXPECT_FALSE(wav_file_header(c.tone, WavContainer::rf64).has_value());
  }
}

// The ends of the ranges just inside the refusals above.
TEST(WavFileHeaderTest, TheLargestDescribableTonesGetAHeader) {
  const std::optional<WavFileHeader> widest = wav_file_header(ideal(F::f32, 16383, 48000, 1));
  ASSERT_TRUE(widest.has_value());
  EXPECT_EQ(u16_at(*widest, 32), 65532u) << "block align";
  const std::optional<WavFileHeader> longest = wav_file_header(ideal(F::u8, 1, 8000, U64_MAX - 73));
  ASSERT_TRUE(longest.has_value());
  EXPECT_TRUE(longest->rf64);
  EXPECT_EQ(longest->pad_after_data, 0u);
  EXPECT_EQ(little_endian_at(*longest, 20, 8), U64_MAX - 1) << "ds64 RIFF size";
}

}  // namespace
