// Nanoseconds per sample of the largest tone (44100 Hz, 19997 Hz, 30 s,
// full scale): the accurate path (extended sine for every sample) and the
// quick path with its rounding test, each with the hardware's extended type
// where there is one and with the integer emulation.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tone/block_writer.h"
#include "tone/sine_generator.h"

namespace {

ToneParameters largest_tone() {
  ToneParameters p;
  p.file_name = "unused";
  p.sample_rate = 44100;
  p.frequency = 19997;
  p.duration = 30;
  p.amplitude = 100;
  p.phase = 0;
  p.bit_width = 16;
  return p;
}

const std::int32_t TOTAL = 30 * 44100;

template <class Ext>
void accurate_path(benchmark::State& state) {
  const BasicSineGenerator<Ext> generator(largest_tone());
  std::int32_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(generator.accurate_sample(n));
    n = (n + 7919) % TOTAL;  // spread over the whole argument range
  }
  state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Ext>
void quick_path(benchmark::State& state) {
  std::vector<std::int16_t> block(BLOCK_SAMPLES);
  std::int64_t samples = 0, by_interval_ends = 0, by_extended_sine = 0;
  for (auto _ : state) {
    BasicSineGenerator<Ext> generator(largest_tone());
    for (std::int32_t left = TOTAL; left > 0; left -= BLOCK_SAMPLES) {
      generator.fill_block(block.data(), std::min(left, BLOCK_SAMPLES));
      benchmark::DoNotOptimize(block.data());
    }
    samples += generator.decisions().samples;
    by_interval_ends += generator.decisions().by_interval_ends;
    by_extended_sine += generator.decisions().by_extended_sine;
  }
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["interval_ends_share"] = static_cast<double>(by_interval_ends) / static_cast<double>(samples);
  state.counters["extended_sine_share"] = static_cast<double>(by_extended_sine) / static_cast<double>(samples);
}

#ifdef TONEGEN_HAVE_NATIVE_EXTENDED
BENCHMARK(accurate_path<NativeExtended>);
BENCHMARK(quick_path<NativeExtended>)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(accurate_path<PortableExtended>);
BENCHMARK(quick_path<PortableExtended>)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
