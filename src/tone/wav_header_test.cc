// The WAV header against bytes written out by hand from the RIFF layout:
// each field's value in hexadecimal, low byte first.

#include "tone/wav_header.h"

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
