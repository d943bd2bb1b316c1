#include "tone/wav_header.h"

#include <cstring>
#include <string_view>

namespace {

// Field values of the canonical PCM header (Microsoft's RIFF multimedia
// format description, WAVE_FORMAT_PCM).
constexpr std::uint32_t FMT_CHUNK_BYTES = 16;
constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t CHANNELS = 1;
constexpr std::uint16_t BITS_PER_SAMPLE = 16;
constexpr std::uint16_t BYTES_PER_FRAME = CHANNELS * BITS_PER_SAMPLE / 8;
// What the RIFF size counts besides the samples: "WAVE", the whole "fmt "
// chunk and the "data" chunk's own 8 bytes; the first 8 bytes ("RIFF" and
// the size itself) are not counted.
constexpr std::uint32_t RIFF_BYTES_BEFORE_DATA = WAV_HEADER_BYTES - 8;
static_assert(RIFF_BYTES_BEFORE_DATA == 36);

constexpr unsigned BYTE_BITS = 8;
constexpr unsigned BYTE_MASK = 0xFF;

// Lays the fields out one after another, each low byte first.
class HeaderBuilder {
 public:
  explicit HeaderBuilder(WavHeader& header) : header_(header) {}

  void tag(std::string_view four_characters) {
    std::memcpy(header_.data() + at_, four_characters.data(), four_characters.size());
    at_ += four_characters.size();
  }
  void u16(std::uint16_t value) { little_endian(value, sizeof value); }
  void u32(std::uint32_t value) { little_endian(value, sizeof value); }

 private:
  void little_endian(std::uint32_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
      header_[at_++] = static_cast<unsigned char>((value >> (BYTE_BITS * i)) & BYTE_MASK);
  }

  WavHeader& header_;
  std::size_t at_ = 0;
};

}  // namespace

WavHeader wav_header(const ToneParameters& parameters) {
  // At most 2 x 30 x 44100 = 2646000 bytes: far below 2^32 - 36, so neither
  // size can overflow its 32-bit field.
  const std::uint32_t data_bytes = std::uint32_t{BYTES_PER_FRAME} * parameters.duration * parameters.sample_rate;
  WavHeader header{};
  HeaderBuilder out(header);
  out.tag("RIFF");
  out.u32(RIFF_BYTES_BEFORE_DATA + data_bytes);
  out.tag("WAVE");
  out.tag("fmt ");
  out.u32(FMT_CHUNK_BYTES);
  out.u16(FORMAT_PCM);
  out.u16(CHANNELS);
  out.u32(parameters.sample_rate);
  out.u32(std::uint32_t{BYTES_PER_FRAME} * parameters.sample_rate);  // bytes per second
  out.u16(BYTES_PER_FRAME);                                          // block align
  out.u16(BITS_PER_SAMPLE);
  out.tag("data");
  out.u32(data_bytes);
  return header;
}
