// SPDX-License-Identifier: MIT
// Searches the settings space for the tones whose quick test leaves the most
// work to the exact steps, and prints the slowest found. A tone's extra cost
// over the quick loop is the samples settled at the interval's ends times
// what one such check costs, plus the samples that take the extended sine
// times its cost; both costs are measured here first. Settings are drawn at
// random over the whole space, then each of the slowest is varied one
// setting at a time while that finds slower ones. Bounded by a time limit.
// Usage: tonegen_slow_tones [SECONDS]   (default 120)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "tone/block_writer.h"
#include "tone/sine_generator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t DURATION = 30;  // the longest tones cost the most
constexpr std::size_t KEPT = 12;

struct Tone {
  std::uint16_t rate = 0, frequency = 0, amplitude = 0, phase = 0;
  std::int16_t width = 16;
  double extra_ns = 0;  // for the whole tone
  double ends_share = 0, extended_share = 0;
};

ToneParameters parameters_of(const Tone& t, std::uint16_t duration) {
  ToneParameters p;
  p.file_name = "unused";
  p.sample_rate = t.rate;
  p.frequency = t.frequency;
  p.duration = duration;
  p.amplitude = t.amplitude;
  p.phase = t.phase;
  p.bit_width = t.width;
  return p;
}

struct Costs {
  double ends_ns;      // one sample settled at the interval's ends
  double extended_ns;  // one more for the extended sine
};

// The two costs, from the time of whole tones of the accurate path and of
// the two exact roundings at the ends.
Costs measure_costs() {
  const Tone largest{44100, 19997, 100, 0, 16};
  const SineGenerator generator(parameters_of(largest, DURATION));
  constexpr std::int32_t COUNT = 20000;
  volatile std::int32_t sink = 0;
  auto start = Clock::now();
  for (std::int32_t n = 0; n < COUNT; ++n) sink = sink + generator.accurate_sample(n * 61);
  const double extended = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / COUNT;
  start = Clock::now();
  for (std::int32_t n = 0; n < COUNT; ++n) {
    const double s = 0.5 + n * 0x1p-20;
    sink = sink + generator.sample_for_sine(Extended::from_double(s - 0x1p-28)) +
           generator.sample_for_sine(Extended::from_double(s + 0x1p-28));
  }
  const double ends = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / COUNT;
  return {ends, extended};
}

// Runs the whole tone and fills in its cost. (Its first seconds would not
// do: the program's pi drifts the phases, and some tones only slow down
// after a while.)
void evaluate(Tone& t, const Costs& costs, std::vector<std::int16_t>& block) {
  SineGenerator generator(parameters_of(t, DURATION));
  const std::int32_t total = DURATION * t.rate;
  for (std::int32_t left = total; left > 0; left -= BLOCK_SAMPLES) {
    generator.fill_block(block.data(), std::min(left, BLOCK_SAMPLES));
  }
  const auto& d = generator.decisions();
  t.ends_share = static_cast<double>(d.by_interval_ends) / static_cast<double>(d.samples);
  t.extended_share = static_cast<double>(d.by_extended_sine) / static_cast<double>(d.samples);
  t.extra_ns = static_cast<double>(d.by_interval_ends) * costs.ends_ns +
               static_cast<double>(d.by_extended_sine) * costs.extended_ns;
}

// Settings drawn over the whole space. Half the draws give a period of
// p / q samples with q below 48: such tones come back to the same few
// phases cycle after cycle, so a phase that lies near a rounding boundary
// recurs (the slow tones found so far are of this kind).
Tone random_tone(std::mt19937_64& random) {
  const std::int16_t widths[] = {8, 12, 16};
  Tone t;
  t.rate = static_cast<std::uint16_t>(4000 + random() % (44100 - 4000 + 1));
  t.frequency = static_cast<std::uint16_t>(4 + random() % (19997 - 4 + 1));
  if (random() % 2 == 0) {
    const auto q = static_cast<std::uint32_t>(1 + random() % 47);
    const std::uint32_t m = std::max<std::uint32_t>(1, t.frequency / q);
    const std::uint32_t p = std::max<std::uint32_t>(1, t.rate / m);
    if (q * m >= 4 && q * m <= 19997 && p * m >= 4000 && p * m <= 44100) {
      t.frequency = static_cast<std::uint16_t>(q * m);
      t.rate = static_cast<std::uint16_t>(p * m);
    }
  }
  // Amplitude is drawn from the upper half more often: a small peak leaves
  // few steps for the samples to fall near.
  t.amplitude = static_cast<std::uint16_t>(random() % 2 == 0 ? 100 : random() % 101);
  t.phase = static_cast<std::uint16_t>(random() % 361);
  t.width = widths[random() % 3];
  return t;
}

// A neighbour of t: one setting moved a little, or far.
Tone varied(const Tone& t, std::mt19937_64& random) {
  Tone v = t;
  const int step = static_cast<int>(random() % 2 == 0 ? 1 + random() % 3 : 1 + random() % 200);
  const int sign = random() % 2 == 0 ? 1 : -1;
  auto moved = [&](int value, int low, int high) { return std::clamp(value + sign * step, low, high); };
  switch (random() % 5) {
    case 0: v.rate = static_cast<std::uint16_t>(moved(v.rate, 4000, 44100)); break;
    case 1: v.frequency = static_cast<std::uint16_t>(moved(v.frequency, 4, 19997)); break;
    case 2: v.amplitude = static_cast<std::uint16_t>(moved(v.amplitude, 0, 100)); break;
    case 3: v.phase = static_cast<std::uint16_t>(moved(v.phase, 0, 360)); break;
    default: v.width = v.width == 16 ? 8 : static_cast<std::int16_t>(v.width + 4); break;
  }
  return v;
}

// Keeps the slowest tones, one per sample rate and frequency (the phase,
// amplitude and width that make it slowest), so that the list shows
// different tones rather than one tone's variants.
void keep(std::vector<Tone>& best, const Tone& t) {
  for (Tone& b : best) {
    if (b.rate == t.rate && b.frequency == t.frequency) {
      if (t.extra_ns > b.extra_ns) b = t;
      std::sort(best.begin(), best.end(), [](const Tone& x, const Tone& y) { return x.extra_ns > y.extra_ns; });
      return;
    }
  }
  best.push_back(t);
  std::sort(best.begin(), best.end(), [](const Tone& x, const Tone& y) { return x.extra_ns > y.extra_ns; });
  if (best.size() > KEPT) best.pop_back();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 120.0;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  const Costs costs = measure_costs();
  std::printf("cost of one sample settled at the ends %.1f ns, of one more taking the extended sine %.1f ns\n",
              costs.ends_ns, costs.extended_ns);

  std::vector<std::int16_t> block(BLOCK_SAMPLES);
  std::vector<Tone> best;
  // The slow tones known before this search, as seeds.
  Tone seeds[] = {{44096, 18656, 100, 90, 8}, {44055, 9405, 100, 90, 16}, {44100, 19997, 100, 0, 16}};
  for (Tone& t : seeds) {
    evaluate(t, costs, block);
    keep(best, t);
  }
  std::mt19937_64 random(0x510E70E5);
  long tried = 0;
  // Half the time drawing at random, then varying the slowest ones.
  const auto halfway = Clock::now() + (deadline - Clock::now()) / 2;
  while (Clock::now() < deadline) {
    Tone t = Clock::now() < halfway ? random_tone(random) : varied(best[random() % best.size()], random);
    evaluate(t, costs, block);
    keep(best, t);
    ++tried;
  }
  std::printf("%ld tones tried in %.0f s; the slowest, whole 30 s tones:\n", tried, seconds);
  std::printf("  rate  freq amp phase width   ends share  extended share  extra ms per tone\n");
  for (const Tone& t : best) {
    std::printf("%6u %5u %3u %5u %5d   %9.5f%%  %13.5f%%  %8.3f\n", t.rate, t.frequency, t.amplitude, t.phase, t.width,
                100 * t.ends_share, 100 * t.extended_share, t.extra_ns * 1e-6);
  }
  return 0;
}
