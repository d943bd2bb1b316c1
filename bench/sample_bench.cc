// SPDX-License-Identifier: MIT
// Nanoseconds per sample: the accurate path (extended sine for every sample)
// of the largest tone (44100 Hz, 19997 Hz, 30 s, full scale), and the quick
// path with its rounding test for each vector path this machine supports,
// on the largest tone and on the slowest tone found (bench/slow_tones.cc),
// with the hardware's extended type where there is one and with the integer
// emulation. Also the quick sine alone on each vector path.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "numeric/quick_sine_paths.h"
#include "tone/block_writer.h"
#include "tone/program_pi.h"
#include "tone/sine_generator.h"

namespace {

struct NamedTone {
  const char* name;
  std::uint16_t sample_rate, frequency, duration, amplitude, phase;
  std::int16_t bit_width;
};

// The largest tone, and the slowest one bench/slow_tones found on
// 2026-12-21 in 260,000 tones (most work left to the exact steps: 0.30 %
// of its samples settled at the interval's ends, 0.15 % by the extended
// sine).
const NamedTone TONES[] = {
    {"largest", 44100, 19997, 30, 100, 0, 16},
    {"slowest", 44055, 9405, 30, 100, 179, 16},
};

ToneParameters parameters_of(const NamedTone& t) {
  ToneParameters p;
  p.file_name = "unused";
  p.sample_rate = t.sample_rate;
  p.frequency = t.frequency;
  p.duration = t.duration;
  p.amplitude = t.amplitude;
  p.phase = t.phase;
  p.bit_width = t.bit_width;
  return p;
}

benchmark::Counter per_sample(double samples) {
  return benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Ext>
void accurate_path(benchmark::State& state) {
  const ToneParameters p = parameters_of(TONES[0]);
  const BasicSineGenerator<Ext> generator(p);
  const std::int32_t total = p.duration * p.sample_rate;
  std::int32_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(generator.accurate_sample(n));
    n = (n + 7919) % total;  // spread over the whole argument range
  }
  state.counters["ns_per_sample"] = per_sample(static_cast<double>(state.iterations()));
}

template <class Ext>
void quick_path(benchmark::State& state, VectorPath path, const NamedTone& tone) {
  const ToneParameters p = parameters_of(tone);
  const std::int32_t total = p.duration * p.sample_rate;
  std::vector<std::int16_t> block(BLOCK_SAMPLES);
  std::int64_t samples = 0, by_interval_ends = 0, by_extended_sine = 0;
  for (auto _ : state) {
    BasicSineGenerator<Ext> generator(p, path);
    for (std::int32_t left = total; left > 0; left -= BLOCK_SAMPLES) {
      generator.fill_block(block.data(), std::min(left, BLOCK_SAMPLES));
      benchmark::DoNotOptimize(block.data());
    }
    samples += generator.decisions().samples;
    by_interval_ends += generator.decisions().by_interval_ends;
    by_extended_sine += generator.decisions().by_extended_sine;
  }
  state.counters["ns_per_sample"] = per_sample(static_cast<double>(samples));
  state.counters["interval_ends_share"] = static_cast<double>(by_interval_ends) / static_cast<double>(samples);
  state.counters["extended_sine_share"] = static_cast<double>(by_extended_sine) / static_cast<double>(samples);
}

// The quick sine alone over one block of the largest tone's arguments.
void quick_sine_only(benchmark::State& state, VectorPath path) {
  const double step = 2 * static_cast<double>(PI_FLOAT) * 19997 / 44100;
  std::vector<double> x(BLOCK_SAMPLES), out(BLOCK_SAMPLES);
  for (std::int32_t i = 0; i < BLOCK_SAMPLES; ++i) x[i] = (i * 80 + 7) * step;
  for (auto _ : state) {
    quick_sines(path, x.data(), out.data(), BLOCK_SAMPLES);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["ns_per_sample"] =
      per_sample(static_cast<double>(state.iterations()) * static_cast<double>(BLOCK_SAMPLES));
}

template <class Ext>
void register_vector_paths(const std::string& type) {
  for (const VectorPath path : supported_vector_paths()) {
    for (const NamedTone& tone : TONES) {
      benchmark::RegisterBenchmark(("quick_path<" + type + ">/" + vector_path_name(path) + "/" + tone.name).c_str(),
                                   [path, &tone](benchmark::State& s) { quick_path<Ext>(s, path, tone); })
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef TONEGEN_HAVE_NATIVE_EXTENDED
  benchmark::RegisterBenchmark("accurate_path<NativeExtended>", accurate_path<NativeExtended>);
  register_vector_paths<NativeExtended>("NativeExtended");
#endif
  benchmark::RegisterBenchmark("accurate_path<PortableExtended>", accurate_path<PortableExtended>);
  register_vector_paths<PortableExtended>("PortableExtended");
  for (const VectorPath path : supported_vector_paths()) {
    benchmark::RegisterBenchmark((std::string("quick_sine/") + vector_path_name(path)).c_str(),
                                 [path](benchmark::State& s) { quick_sine_only(s, path); });
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
