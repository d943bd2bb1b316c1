// SPDX-License-Identifier: MIT
// Nanoseconds per sample of the ideal tone: the generator's fill_block on
// each vector path this machine supports, for each format, on tones of
// 1,323,000 samples (the largest 16-bit tone's length): the largest tone
// (44100 Hz, 19997 Hz, full scale); ties at every other sample (50 %, a
// quarter of the rate, phase 90: a period of four samples, computed once and
// copied); a crest that lingers at a rounding point (50 % of an odd full
// scale is a half-integer, and at 1 uHz and 1 MHz every sample near the
// first crest lies within the fast test's slack of it: the clamp of
// ideal_generator.cc keeps them from being settled one by one); a tone that
// stays near its zero (1 uHz at 1 MHz); and one with a sample near a zero
// every seventh (just below a seventh of 1 MHz, phase 180: the float samples
// there go through the second test), and every third (just above a third of
// 952276 Hz, the slowest float tone of bench/ideal_slow_tones.cc). And the accurate path alone, the
// 128-bit evaluation for every sample.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tone/ideal_generator.h"

namespace {

constexpr std::uint64_t MICRO = 1'000'000;

struct NamedTone {
  const char* name;
  std::uint32_t rate;
  std::uint64_t frequency_micro_hz;
  std::uint32_t phase_micro_degrees;
  std::uint64_t level_micro;  // percent times 10^6
};

const NamedTone TONES[] = {
    {"largest", 44100, 19997 * MICRO, 0, 100 * MICRO},
    {"ties", 44100, 11025 * MICRO, 90 * MICRO, 50 * MICRO},
    {"crest", 1'000'000, 1, 90 * MICRO, 50 * MICRO},
    {"zero", 1'000'000, 1, 0, 100 * MICRO},
    {"seventh", 1'000'000, 142'857'142'857, 180 * MICRO, 100 * MICRO},
    {"third", 952'276, 317'425'333'333, 360 * MICRO, 100 * MICRO},
};

struct NamedFormat {
  const char* name;
  SampleFormat format;
};
const NamedFormat FORMATS[] = {{"u8", SampleFormat::u8},
                               {"s16", SampleFormat::s16},
                               {"s24", SampleFormat::s24},
                               {"s32", SampleFormat::s32},
                               {"f32", SampleFormat::f32}};

constexpr std::uint64_t SAMPLES = 1'323'000;
// Samples per fill_block call, as a block writer might ask for them.
constexpr std::int32_t BLOCK = 16384;

IdealTone tone_of(const NamedTone& t, SampleFormat format) {
  IdealTone tone;
  tone.sample_rate = t.rate;
  tone.frequency_micro_hz = t.frequency_micro_hz;
  tone.phase_micro_degrees = t.phase_micro_degrees;
  tone.level_unit = LevelUnit::percent;
  tone.level_micro = t.level_micro;
  tone.format = format;
  tone.samples = SAMPLES;
  return tone;
}

benchmark::Counter per_sample(double samples) {
  return benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void whole_tone(benchmark::State& state, VectorPath path, const NamedTone& named, SampleFormat format) {
  const IdealTone tone = tone_of(named, format);
  std::vector<std::int32_t> block(BLOCK);
  IdealGenerator::Decisions total;
  for (auto _ : state) {
    IdealGenerator generator(tone, path);
    for (std::uint64_t left = tone.samples; left > 0;) {
      const auto count = static_cast<std::int32_t>(std::min<std::uint64_t>(left, BLOCK));
      generator.fill_block(block.data(), count);
      benchmark::DoNotOptimize(block.data());
      left -= static_cast<std::uint64_t>(count);
    }
    const IdealGenerator::Decisions& d = generator.decisions();
    total.samples += d.samples;
    total.settled += d.settled;
    total.by_128_bits += d.by_128_bits + d.by_256_bits + d.by_512_bits;
  }
  const auto samples = static_cast<double>(total.samples);
  state.counters["ns_per_sample"] = per_sample(samples);
  state.counters["settled_share"] = static_cast<double>(total.settled) / samples;
  state.counters["wide_share"] = static_cast<double>(total.by_128_bits) / samples;
}

void accurate_path(benchmark::State& state, SampleFormat format) {
  const IdealTone tone = tone_of(TONES[0], format);
  const IdealGenerator generator(tone);
  std::uint64_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(generator.accurate_sample(k));
    k = (k + 7919) % tone.samples;  // spread over the whole tone
  }
  state.counters["ns_per_sample"] = per_sample(static_cast<double>(state.iterations()));
}

}  // namespace

int main(int argc, char** argv) {
  for (const VectorPath path : supported_vector_paths()) {
    for (const NamedTone& tone : TONES) {
      for (const NamedFormat& format : FORMATS) {
        benchmark::RegisterBenchmark(
            (std::string("ideal/") + vector_path_name(path) + "/" + tone.name + "/" + format.name).c_str(),
            [path, &tone, &format](benchmark::State& s) { whole_tone(s, path, tone, format.format); })
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  for (const NamedFormat& format : FORMATS) {
    benchmark::RegisterBenchmark((std::string("ideal_accurate/") + format.name).c_str(),
                                 [&format](benchmark::State& s) { accurate_path(s, format.format); });
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
