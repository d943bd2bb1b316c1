// SPDX-License-Identifier: MIT
// Nanoseconds per sample of encode_samples for each format and each encoding
// path this machine runs, on one block of BLOCK_SAMPLES frames of one, two
// and six channels: the cost the encoding adds to every written sample of
// the ideal tone. "ns_per_sample" counts frames x channels; the values are a
// full-scale ramp, so every byte varies.
// Also write_frames of a whole 30 s tone at 48000 Hz from a source that only
// counts, into a sink that discards the bytes: the writer's own cost.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tone/block_writer.h"
#include "tone/byte_sink.h"
#include "tone/sample_encoders.h"
#include "tone/sample_format.h"

namespace {

void encode(benchmark::State& state, EncodePath path, SampleFormat format, std::uint16_t channels) {
  const SampleFormatFacts& facts = facts_of(format);
  std::vector<std::int32_t> values(BLOCK_SAMPLES);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto span = static_cast<std::int64_t>(facts.full_scale) * 2 + 1;
    values[i] = static_cast<std::int32_t>(static_cast<std::int64_t>(i) * 7919 % span - facts.full_scale);
  }
  std::vector<unsigned char> out(values.size() * channels * facts.bytes);
  for (auto _ : state) {
    encode_samples_on(path, format, channels, values.data(), values.size(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(values.size() * channels),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A ramp through -64 .. 63, within every format's full scale: next to no
// work of its own. (A source that copied a prepared block would measure
// memmove, which this virtual machine's rep movsb makes slow for some
// address pairs.)
class RampSource {
 public:
  void fill_block(std::int32_t* values, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) values[i] = static_cast<std::int32_t>((next_ + i) & 0x7F) - 64;
    next_ += static_cast<std::uint32_t>(count);
  }

 private:
  std::uint32_t next_ = 0;
};

class DiscardingSink final : public ByteSink {
 public:
  std::size_t write(const void* data, std::size_t size) override {
    benchmark::DoNotOptimize(data);
    return size;
  }
};

void write(benchmark::State& state, SampleFormat format, std::uint16_t channels) {
  constexpr std::uint64_t FRAMES = 30 * 48000;
  const auto buffer = std::make_unique<FrameBlockBuffer>();
  DiscardingSink sink;
  for (auto _ : state) {
    RampSource source;
    benchmark::DoNotOptimize(write_frames(source, format, channels, FRAMES, sink, *buffer));
  }
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(FRAMES * channels),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void register_all() {
  for (const EncodePath path : supported_encode_paths()) {
    for (const SampleFormatFacts& f : SAMPLE_FORMATS) {
      for (const std::uint16_t channels : {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{6}}) {
        benchmark::RegisterBenchmark(("encode/" + std::string(encode_path_name(path)) + "/" + std::string(f.name) +
                                      "/" + std::to_string(channels) + "ch")
                                         .c_str(),
                                     encode, path, f.format, channels);
      }
    }
  }
  for (const SampleFormatFacts& f : SAMPLE_FORMATS) {
    for (const std::uint16_t channels : {std::uint16_t{1}, std::uint16_t{2}}) {
      benchmark::RegisterBenchmark(
          ("write_frames/" + std::string(f.name) + "/" + std::to_string(channels) + "ch").c_str(), write, f.format,
          channels);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
