// SPDX-License-Identifier: MIT
#include "tone/wav_header.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <variant>

#include "tone/sample_format.h"

namespace {

// Field values from Microsoft's RIFF multimedia format description
// (WAVE_FORMAT_PCM), its WAVEFORMATEXTENSIBLE (ksmedia.h: the format tag,
// subformat GUIDs and speaker bits) and EBU Tech 3306 (RF64).
constexpr std::uint16_t FORMAT_PCM = 0x0001;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
// The fmt chunk: WAVEFORMAT's 16 bytes; WAVEFORMATEXTENSIBLE adds cbSize
// and its 22 bytes: valid bits (2), the speaker mask (4), the GUID (16).
constexpr std::uint32_t PCM_FMT_BYTES = 16;
constexpr std::uint16_t EXTENSION_BYTES = 22;
constexpr std::uint32_t EXTENSIBLE_FMT_BYTES = PCM_FMT_BYTES + 2 + EXTENSION_BYTES;
static_assert(EXTENSIBLE_FMT_BYTES == 40);
// The fact chunk holds the frame count; ds64 the RIFF size, data size and
// frame count in 64 bits and the length of a table of other chunks' sizes,
// here 0.
constexpr std::uint32_t FACT_BYTES = 4;
constexpr std::uint32_t DS64_BYTES = 8 + 8 + 8 + 4;
constexpr std::uint32_t DS64_TABLE_LENGTH = 0;
// A chunk's identifier and size; the form type "WAVE".
constexpr std::uint32_t CHUNK_HEADER_BYTES = 8;
constexpr std::uint32_t FORM_TYPE_BYTES = 4;
// What an RF64 file writes in each 32-bit size that ds64 holds instead.
constexpr std::uint32_t SIZE_IN_DS64 = 0xFFFFFFFF;
// The largest size a RIFF header's 32-bit fields hold.
constexpr std::uint64_t LARGEST_RIFF_SIZE = std::numeric_limits<std::uint32_t>::max();
static_assert(CHUNK_HEADER_BYTES + FORM_TYPE_BYTES + CHUNK_HEADER_BYTES + DS64_BYTES + CHUNK_HEADER_BYTES +
                  EXTENSIBLE_FMT_BYTES + CHUNK_HEADER_BYTES + FACT_BYTES + CHUNK_HEADER_BYTES ==
              WAV_HEADER_CAPACITY);

// KSDATAFORMAT_SUBTYPE_PCM is {00000001-0000-0010-8000-00AA00389B71} and
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT the same with 00000003: the old format tag
// in the first field, then the fields every such subtype shares. The first
// three fields are stored low byte first, the last 8 bytes as written.
constexpr std::uint32_t SUBTYPE_PCM = 0x00000001;
constexpr std::uint32_t SUBTYPE_IEEE_FLOAT = 0x00000003;
constexpr std::uint16_t SUBTYPE_DATA2 = 0x0000;
constexpr std::uint16_t SUBTYPE_DATA3 = 0x0010;
constexpr unsigned char SUBTYPE_DATA4[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The speaker positions (ksmedia.h SPEAKER_*) and the usual layouts.
constexpr std::uint32_t FRONT_LEFT = 0x1;
constexpr std::uint32_t FRONT_RIGHT = 0x2;
constexpr std::uint32_t FRONT_CENTER = 0x4;
constexpr std::uint32_t LOW_FREQUENCY = 0x8;
constexpr std::uint32_t BACK_LEFT = 0x10;
constexpr std::uint32_t BACK_RIGHT = 0x20;
constexpr std::uint32_t SIDE_LEFT = 0x200;
constexpr std::uint32_t SIDE_RIGHT = 0x400;
constexpr std::uint32_t NO_ASSIGNMENT = 0;

std::uint32_t speaker_mask(std::uint16_t channels) {
  switch (channels) {
    case 1: return FRONT_CENTER;
    case 2: return FRONT_LEFT | FRONT_RIGHT;
    case 4: return FRONT_LEFT | FRONT_RIGHT | BACK_LEFT | BACK_RIGHT;                                 // quad
    case 6: return FRONT_LEFT | FRONT_RIGHT | FRONT_CENTER | LOW_FREQUENCY | BACK_LEFT | BACK_RIGHT;  // 5.1
    case 8:                                                                                           // 7.1
      return FRONT_LEFT | FRONT_RIGHT | FRONT_CENTER | LOW_FREQUENCY | BACK_LEFT | BACK_RIGHT | SIDE_LEFT | SIDE_RIGHT;
    default: return NO_ASSIGNMENT;
  }
}

constexpr unsigned BYTE_BITS = 8;
constexpr unsigned BYTE_MASK = 0xFF;

// Lays the fields out one after another, each low byte first.
class HeaderBuilder {
 public:
  explicit HeaderBuilder(WavFileHeader& header) : header_(header) {}

  void tag(std::string_view four_characters) { raw(four_characters.data(), four_characters.size()); }
  void raw(const void* bytes, std::size_t size) {
    std::memcpy(header_.bytes.data() + header_.size, bytes, size);
    header_.size += size;
  }
  void u16(std::uint16_t value) { little_endian(value, sizeof value); }
  void u32(std::uint32_t value) { little_endian(value, sizeof value); }
  void u64(std::uint64_t value) { little_endian(value, sizeof value); }

 private:
  void little_endian(std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
      header_.bytes[header_.size++] = static_cast<unsigned char>((value >> (BYTE_BITS * i)) & BYTE_MASK);
  }

  WavFileHeader& header_;
};

// What the header needs of either computation's settings.
struct Stream {
  SampleFormat format;
  std::uint16_t channels;
  std::uint32_t sample_rate;
  std::uint64_t frames;
};

// The legacy tone: one channel of 16 bits, duration x rate samples.
Stream stream_of(const ToneParameters& p) {
  return Stream{SampleFormat::s16, 1, p.sample_rate, std::uint64_t{p.duration} * p.sample_rate};
}
Stream stream_of(const IdealTone& t) { return Stream{t.format, t.channels, t.sample_rate, t.samples}; }

std::optional<WavFileHeader> header_of(const Stream& stream, WavContainer container) {
  const SampleFormatFacts& format = facts_of(stream.format);
  if (stream.channels == 0 || stream.sample_rate == 0) return std::nullopt;
  const std::uint32_t block_align = std::uint32_t{stream.channels} * format.bytes;
  if (block_align > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  const std::uint64_t byte_rate = std::uint64_t{stream.sample_rate} * block_align;
  if (byte_rate > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const std::optional<std::uint64_t> data_bytes = frame_data_bytes(stream.format, stream.channels, stream.frames);
  if (!data_bytes) return std::nullopt;

  const bool is_float = format.coding == SampleCoding::ieee_float;
  const bool extensible = format.bytes > 2 || is_float || stream.channels > 2;
  const std::uint32_t fmt_bytes = extensible ? EXTENSIBLE_FMT_BYTES : PCM_FMT_BYTES;
  WavFileHeader header;
  header.pad_after_data = *data_bytes % 2;
  // What a RIFF size counts besides the samples and the pad: "WAVE", every
  // chunk before the data, and the data chunk's own 8 bytes. RF64 adds ds64.
  const std::uint64_t riff_before_data = FORM_TYPE_BYTES + CHUNK_HEADER_BYTES + fmt_bytes +
                                         (is_float ? CHUNK_HEADER_BYTES + FACT_BYTES : 0) + CHUNK_HEADER_BYTES;
  const std::uint64_t rf64_before_data = riff_before_data + CHUNK_HEADER_BYTES + DS64_BYTES;
  if (*data_bytes > std::numeric_limits<std::uint64_t>::max() - rf64_before_data - header.pad_after_data) {
    return std::nullopt;
  }
  const std::uint64_t riff_size = riff_before_data + *data_bytes + header.pad_after_data;
  header.rf64 = container == WavContainer::rf64 || riff_size > LARGEST_RIFF_SIZE;

  HeaderBuilder out(header);
  if (header.rf64) {
    out.tag("RF64");
    out.u32(SIZE_IN_DS64);
    out.tag("WAVE");
    out.tag("ds64");
    out.u32(DS64_BYTES);
    out.u64(rf64_before_data + *data_bytes + header.pad_after_data);
    out.u64(*data_bytes);
    out.u64(stream.frames);
    out.u32(DS64_TABLE_LENGTH);
  } else {
    out.tag("RIFF");
    out.u32(static_cast<std::uint32_t>(riff_size));
    out.tag("WAVE");
  }
  out.tag("fmt ");
  out.u32(fmt_bytes);
  out.u16(extensible ? FORMAT_EXTENSIBLE : FORMAT_PCM);
  out.u16(stream.channels);
  out.u32(stream.sample_rate);
  out.u32(static_cast<std::uint32_t>(byte_rate));
  out.u16(static_cast<std::uint16_t>(block_align));
  const auto bits = static_cast<std::uint16_t>(BYTE_BITS * format.bytes);
  out.u16(bits);
  if (extensible) {
    out.u16(EXTENSION_BYTES);
    out.u16(bits);  // valid bits: every bit of the container is the sample's
    out.u32(speaker_mask(stream.channels));
    out.u32(is_float ? SUBTYPE_IEEE_FLOAT : SUBTYPE_PCM);
    out.u16(SUBTYPE_DATA2);
    out.u16(SUBTYPE_DATA3);
    out.raw(SUBTYPE_DATA4, sizeof SUBTYPE_DATA4);
  }
  if (is_float) {
    out.tag("fact");
    out.u32(FACT_BYTES);
    // A RIFF float file has at most 2^30 frames, so the count fits.
    out.u32(header.rf64 ? SIZE_IN_DS64 : static_cast<std::uint32_t>(stream.frames));
  }
  out.tag("data");
  out.u32(header.rf64 ? SIZE_IN_DS64 : static_cast<std::uint32_t>(*data_bytes));
  return header;
}

}  // namespace

std::optional<WavFileHeader> wav_file_header(const ToneSettings& settings, WavContainer container) {
  return std::visit([container](const auto& s) { return header_of(stream_of(s), container); }, settings);
}

std::optional<WavFileHeader> wav_file_header(const IdealTone& tone, WavContainer container) {
  return header_of(stream_of(tone), container);
}

std::optional<WavFileHeader> wav_file_header(const ToneParameters& parameters, WavContainer container) {
  return header_of(stream_of(parameters), container);
}

WavHeader wav_header(const ToneParameters& parameters) {
  // At most 2 x 30 x 44100 = 2646000 bytes of one channel at 4000 to 44100
  // samples a second: always the 44-byte RIFF header.
  const WavFileHeader header = wav_file_header(parameters).value();
  WavHeader legacy{};
  std::copy_n(header.bytes.begin(), WAV_HEADER_BYTES, legacy.begin());
  return legacy;
}
