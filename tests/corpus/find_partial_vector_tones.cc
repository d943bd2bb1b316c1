// SPDX-License-Identifier: MIT
// Finds tones for the corpus whose last partial vector holds a sample in
// doubt (the quick test's two ends give different samples) while no other
// lane of its chunk does: a quick path that forgot to look at the lanes of
// its last, partly used vector would then write the low end's sample there,
// and for the tones kept here that is not the true sample.
//
// The samples come in chunks of 256 inside blocks of 16384 (see
// SineGenerator::fill_block), so only a tone's last chunk can end in a
// partly used vector: of its c samples, the last c mod N on a path of N
// lanes (2: SSE2 and the portable baseline, 4: AVX2, 8: AVX-512). For each
// width the search walks tones in a fixed pseudo-random order and prints the
// first few that qualify, as lines of tones.txt. The quick test's ends come
// from the baseline path, whose decisions every path shares; the true
// samples from the extended sine alone (accurate_sample). The corpus test
// then checks every kept tone against MPFR, independently of this program.
//
// Run: build/default/tests/find_partial_vector_tones > tests/corpus/partial_vector_tones.out

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tone/block_writer.h"
#include "tone/quick_samples.h"
#include "tone/sine_generator.h"
#include "tone/tone_parameters.h"

namespace {

// The generator's chunk (see fill_block).
constexpr std::int32_t CHUNK = 256;
constexpr int WIDTHS[] = {2, 4, 8};
constexpr int WANTED_PER_WIDTH = 3;
constexpr int MOST_TRIES = 2'000'000;

// The quick test's constants as SineGenerator's constructor makes them
// (sine_generator.cc): its pi as a float, and the slack of the interval.
constexpr float PI_FLOAT = 0x1.921fb4p+1f;
constexpr double VALUE_SLACK_SCALE = 0x1p-27;
constexpr double VALUE_SLACK_FLOOR = 0x1p-36;

// splitmix64: the same walk on every platform and library.
std::uint64_t next_random(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

std::uint16_t pick(std::uint64_t& state, int lowest, int highest) {
  return static_cast<std::uint16_t>(lowest + static_cast<int>(next_random(state) % (highest - lowest + 1)));
}

struct Finding {
  bool qualifies = false;
  std::int32_t sample = 0;  // the first sample a forgetful path would get wrong
};

// Whether `tone`'s last chunk ends in a partly used vector of `lanes` lanes
// that alone holds samples in doubt, one of them with a true sample other
// than the low end's.
Finding examine(const ToneParameters& tone, int lanes) {
  const std::int32_t total = static_cast<std::int32_t>(tone.sample_rate) * tone.duration;
  const std::int32_t in_last_block = total % BLOCK_SAMPLES != 0 ? total % BLOCK_SAMPLES : BLOCK_SAMPLES;
  const std::int32_t c = in_last_block % CHUNK;
  if (total == 0 || c % lanes == 0) return {};
  const std::int32_t first = total - c;
  const std::int32_t partial_start = c - c % lanes;

  const SineGenerator generator(tone, VectorPath::baseline);
  QuickTone quick{};
  quick.step = (2.0 * static_cast<double>(PI_FLOAT)) / static_cast<double>(generator.period_value());
  quick.phase = generator.argument(0).to_double();
  quick.peak = generator.peak_value();
  quick.slack = quick.peak * VALUE_SLACK_SCALE + VALUE_SLACK_FLOOR;
  std::vector<std::int16_t> low(static_cast<std::size_t>(c)), high(static_cast<std::size_t>(c));
  if (!quick_samples(VectorPath::baseline, quick, first, c, low.data(), high.data())) return {};
  Finding finding;
  for (std::int32_t j = 0; j < c; ++j) {
    if (low[j] == high[j]) continue;
    if (j < partial_start) return {};  // a full vector's doubt is seen either way
    if (!finding.qualifies && generator.accurate_sample(first + j) != low[j]) finding = {true, first + j};
  }
  return finding;
}

}  // namespace

int main() {
  std::printf("# lanes  first-wrong-sample  name rate frequency duration amplitude phase bit-width\n");
  for (const int lanes : WIDTHS) {
    std::uint64_t state = static_cast<std::uint64_t>(lanes);
    int found = 0;
    for (int tries = 0; tries < MOST_TRIES && found < WANTED_PER_WIDTH; ++tries) {
      ToneParameters tone;
      tone.sample_rate = pick(state, 4000, 44100);
      tone.frequency = pick(state, 4, 19997);
      tone.duration = pick(state, 1, 2);
      tone.amplitude = pick(state, 1, 100);
      tone.phase = pick(state, 0, 360);
      const std::int16_t widths[] = {8, 12, 16};
      tone.bit_width = widths[next_random(state) % 3];
      const Finding finding = examine(tone, lanes);
      if (!finding.qualifies) continue;
      ++found;
      std::printf("%d %d  partial-%d-lanes-%d %u %u %u %u %u %d\n", lanes, finding.sample, lanes, found,
                  tone.sample_rate, tone.frequency, tone.duration, tone.amplitude, tone.phase, tone.bit_width);
    }
  }
  // The tone first met by hand, for comparison: 26758 samples, its last
  // chunk of 134 ends in 6 lanes of a vector of 8.
  ToneParameters known;
  known.sample_rate = 26758;
  known.frequency = 16893;
  known.duration = 1;
  known.amplitude = 99;
  known.phase = 278;
  known.bit_width = 16;
  for (const int lanes : WIDTHS) {
    const Finding finding = examine(known, lanes);
    std::printf("# 26758 16893 1 99 278 16 with %d lanes: %s", lanes, finding.qualifies ? "qualifies" : "no");
    if (finding.qualifies) std::printf(", sample %d", finding.sample);
    std::printf("\n");
  }
  return 0;
}
