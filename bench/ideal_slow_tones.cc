// SPDX-License-Identifier: MIT
// Searches the settings of the ideal tone for the tones its generator takes
// longest over, and prints the slowest found for each format beside the
// largest tone of that format (44100 Hz, 19997 Hz, full scale), all of the
// largest tone's length (1,323,000 samples): the cost is linear in the
// length, so the ratio is what a search has to find. A tone costs more where
// the fast tests leave samples in doubt: near rounding points that the tone
// keeps meeting (ties, crests at a half-integer A), near the zeros for
// binary32, at levels and phases that line up with the rate. So settings
// are drawn half from such lined-up values (rates that divide, frequencies
// R/n and tiny ones, phases at multiples of 15 degrees, round levels) and
// half at random over the whole space; each tone is timed once, and the
// slowest of each format are timed again five times (the least taken) and
// varied one setting at a time while that finds slower ones. Bounded by a
// time limit. Measures the generator alone (fill_block), on the fastest
// vector path or the one TONEGEN_VECTOR_PATH names.
// Usage: tonegen_ideal_slow_tones [SECONDS]   (default 60)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tone/ideal_generator.h"
#include "tone/sample_format.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t MICRO = 1'000'000;
constexpr std::uint64_t SAMPLES = 1'323'000;  // the largest 16-bit tone's length
constexpr std::int32_t BLOCK = 1024;
constexpr std::size_t KEPT = 8;

const SampleFormat FORMATS[] = {SampleFormat::u8, SampleFormat::s16, SampleFormat::s24, SampleFormat::s32,
                                SampleFormat::f32};
const char* format_name(SampleFormat f) {
  switch (f) {
    case SampleFormat::u8: return "-b 8";
    case SampleFormat::s16: return "-b 16";
    case SampleFormat::s24: return "-b 24";
    case SampleFormat::s32: return "-b 32";
    case SampleFormat::f32: return "--float";
  }
  return "?";
}

struct Candidate {
  IdealTone tone;
  double ms = 0;
  IdealGenerator::Decisions decisions;
};

// The whole tone through fill_block, in ms.
double time_tone(const IdealTone& tone, VectorPath path, IdealGenerator::Decisions* decisions) {
  static std::vector<std::int32_t> block(BLOCK);
  const auto start = Clock::now();
  IdealGenerator generator(tone, path);
  for (std::uint64_t left = tone.samples; left > 0;) {
    const auto count = static_cast<std::int32_t>(std::min<std::uint64_t>(left, BLOCK));
    generator.fill_block(block.data(), count);
    left -= static_cast<std::uint64_t>(count);
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (decisions != nullptr) *decisions = generator.decisions();
  return ms;
}

double least_of_five(const IdealTone& tone, VectorPath path, IdealGenerator::Decisions* decisions) {
  double least = time_tone(tone, path, decisions);
  for (int i = 1; i < 5; ++i) least = std::min(least, time_tone(tone, path, nullptr));
  return least;
}

class Draw {
 public:
  explicit Draw(std::uint64_t seed) : random_(seed) {}
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random_); }
  bool coin() { return below(2) == 0; }

  std::uint32_t rate() {
    static const std::uint32_t COMMON[] = {1, 2, 3, 8000, 11025, 22050, 44100, 48000, 96000, 192000, 1'000'000};
    if (coin()) return COMMON[below(std::size(COMMON))];
    return static_cast<std::uint32_t>(1 + below(1'000'000));
  }
  // In micro-Hz, above 0 and at most R/2.
  std::uint64_t frequency(std::uint32_t rate) {
    const std::uint64_t most = std::uint64_t{rate} * MICRO / 2;
    switch (below(4)) {
      case 0: return std::max<std::uint64_t>(1, std::uint64_t{rate} * MICRO / (2 + below(64)));  // R/n
      case 1: return 1 + below(std::min<std::uint64_t>(most, 1000));                            // tiny
      case 2: return most - below(std::min<std::uint64_t>(most, 1000));                         // near R/2
      default: return 1 + below(most);
    }
  }
  std::uint32_t phase() {
    if (coin()) return static_cast<std::uint32_t>(15 * MICRO * below(25));
    return static_cast<std::uint32_t>(below(360 * MICRO + 1));
  }
  void level(IdealTone& t) {
    static const std::uint64_t PERCENTS[] = {100, 50, 25, 75, 10, 1};
    switch (below(4)) {
      case 0:
        t.level_unit = LevelUnit::percent;
        t.level_micro = PERCENTS[below(std::size(PERCENTS))] * MICRO;
        break;
      case 1:
        t.level_unit = LevelUnit::percent;
        t.level_micro = below(100 * MICRO + 1);
        break;
      case 2:
        t.level_unit = LevelUnit::decibel;
        t.level_micro = coin() ? 20 * MICRO * below(11) : 6'020'600 * (1 + below(3));
        break;
      default:
        t.level_unit = LevelUnit::decibel;
        t.level_micro = below(200 * MICRO + 1);
        break;
    }
  }
  IdealTone tone(SampleFormat format) {
    IdealTone t;
    t.format = format;
    t.samples = SAMPLES;
    t.sample_rate = rate();
    t.frequency_micro_hz = frequency(t.sample_rate);
    t.phase_micro_degrees = phase();
    level(t);
    return t;
  }
  // The tone with one setting drawn again.
  IdealTone vary(IdealTone t) {
    switch (below(4)) {
      case 0:
        t.sample_rate = rate();
        t.frequency_micro_hz = std::min(t.frequency_micro_hz, std::uint64_t{t.sample_rate} * MICRO / 2);
        if (t.frequency_micro_hz == 0) t.frequency_micro_hz = 1;
        break;
      case 1: t.frequency_micro_hz = frequency(t.sample_rate); break;
      case 2: t.phase_micro_degrees = phase(); break;
      default: level(t); break;
    }
    return t;
  }

 private:
  std::mt19937_64 random_;
};

std::string describe(const IdealTone& t) {
  char text[200];
  const bool decibels = t.level_unit == LevelUnit::decibel;
  std::snprintf(text, sizeof text, "-r %u -f %llu.%06llu -p %u.%06u -a %s%llu.%06llu%s %s -n %llu", t.sample_rate,
                static_cast<unsigned long long>(t.frequency_micro_hz / MICRO),
                static_cast<unsigned long long>(t.frequency_micro_hz % MICRO),
                static_cast<unsigned>(t.phase_micro_degrees / MICRO),
                static_cast<unsigned>(t.phase_micro_degrees % MICRO), decibels ? "-" : "",
                static_cast<unsigned long long>(t.level_micro / MICRO),
                static_cast<unsigned long long>(t.level_micro % MICRO), decibels ? "dB" : "", format_name(t.format),
                static_cast<unsigned long long>(t.samples));
  return text;
}

void keep(std::vector<Candidate>& kept, Candidate c) {
  kept.push_back(c);
  std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.ms > b.ms; });
  if (kept.size() > KEPT) kept.pop_back();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  VectorPath path = fastest_vector_path();
  if (const char* name = std::getenv("TONEGEN_VECTOR_PATH")) {
    if (const auto named = supported_vector_path_named(name)) path = *named;
  }
  std::printf("vector path %s, %.0f s, tones of %llu samples\n", vector_path_name(path), seconds,
              static_cast<unsigned long long>(SAMPLES));
  Draw draw(20261221);
  const auto budget = std::chrono::duration<double>(seconds / std::size(FORMATS));
  for (const SampleFormat format : FORMATS) {
    IdealTone largest;
    largest.sample_rate = 44100;
    largest.frequency_micro_hz = 19997 * MICRO;
    largest.format = format;
    largest.samples = SAMPLES;
    const double largest_ms = least_of_five(largest, path, nullptr);
    std::vector<Candidate> kept;
    const auto end = Clock::now() + budget;
    const auto half = Clock::now() + budget / 2;
    // Drawn at random in the first half, varied from the slowest in the second.
    while (Clock::now() < end) {
      Candidate c;
      c.tone = Clock::now() < half || kept.empty() ? draw.tone(format) : draw.vary(kept[draw.below(kept.size())].tone);
      c.ms = time_tone(c.tone, path, &c.decisions);
      if (kept.size() < KEPT || c.ms > kept.back().ms) {
        c.ms = least_of_five(c.tone, path, &c.decisions);
        keep(kept, c);
      }
    }
    std::printf("\n%s: largest tone %.3f ms\n", format_name(format), largest_ms);
    for (const Candidate& c : kept) {
      const IdealGenerator::Decisions& d = c.decisions;
      std::printf("  %.3f ms  %.2fx  settled %lld (wide %lld), sixths %lld:  %s\n", c.ms, c.ms / largest_ms,
                  static_cast<long long>(d.settled), static_cast<long long>(d.by_128_bits + d.by_256_bits + d.by_512_bits),
                  static_cast<long long>(d.by_sixths), describe(c.tone).c_str());
    }
  }
  return 0;
}
