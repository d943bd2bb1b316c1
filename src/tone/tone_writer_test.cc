// SPDX-License-Identifier: MIT
#include "tone/tone_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "make_tone.h"
#include "mpfr_reference.h"

namespace {

class CollectingSink final : public ByteSink {
 public:
  std::size_t write(const void* data, std::size_t size) override {
    const auto* p = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return size;
  }
  std::vector<unsigned char> bytes;
};

// A generator for the seam: sample k is k + 1, so that every frame is told
// apart.
struct CountingGenerator {
  explicit CountingGenerator(const IdealTone&) {}
  void fill_block(std::int32_t* values, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) values[i] = ++next;
  }
  std::int32_t next = 0;
};

// The legacy settings give the dialog's file: the MPFR reference samples,
// low byte first, whatever generator stands at the ideal seam.
TEST(ToneWriterTest, LegacySettingsWriteTheDialogsSamples) {
  const ToneParameters parameters = make_tone(4000, 997, 2, 77, 45, 12);
  const auto buffer = std::make_unique<ToneBuffer>();
  CollectingSink sink;
  ASSERT_EQ(write_samples_through<CountingGenerator>(ToneSettings(parameters), sink, *buffer), WriteResult::complete);
  const mpfr_reference::ReferenceTone reference(parameters);
  std::vector<unsigned char> expected;
  for (const std::int16_t sample : reference.samples()) {
    const auto bits = static_cast<std::uint16_t>(sample);
    expected.push_back(static_cast<unsigned char>(bits & 0xFF));
    expected.push_back(static_cast<unsigned char>(bits >> 8));
  }
  EXPECT_EQ(sink.bytes, expected);
}

// The ideal tone goes through the generator, each frame its sample in every
// channel, in the tone's format.
TEST(ToneWriterTest, IdealSettingsWriteTheGeneratorsFrames) {
  IdealTone tone;
  tone.sample_rate = 48000;
  tone.frequency_micro_hz = 1'000'000'000;
  tone.format = SampleFormat::s16;
  tone.channels = 3;
  tone.samples = BLOCK_SAMPLES + 2;
  const auto buffer = std::make_unique<ToneBuffer>();
  CollectingSink sink;
  ASSERT_EQ(write_samples_through<CountingGenerator>(ToneSettings(tone), sink, *buffer), WriteResult::complete);
  ASSERT_EQ(sink.bytes.size(), tone.samples * tone.channels * 2);
  for (std::uint64_t k = 0; k < tone.samples; ++k) {
    for (std::uint64_t ch = 0; ch < tone.channels; ++ch) {
      const std::size_t at = static_cast<std::size_t>((k * tone.channels + ch) * 2);
      ASSERT_EQ(sink.bytes[at] | sink.bytes[at + 1] << 8, static_cast<int>(k + 1))
          << "frame " << k << ", channel " << ch;
    }
  }
}

}  // namespace
