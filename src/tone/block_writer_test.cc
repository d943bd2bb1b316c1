#include "tone/block_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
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

}  // namespace
