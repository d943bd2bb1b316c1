// SPDX-License-Identifier: MIT
// The ideal tone's samples against the independent MPFR reference
// (tests/support/mpfr_ideal_reference): a table of tones across every
// format, every sample on every vector path this machine has; the ties and
// exact zeros, also from a table written by hand; samples built to lie
// within 2^-40 of a rounding point; and the ends of a tone of nearly 2^40
// samples.

#include "tone/ideal_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mpfr_ideal_reference.h"
#include "numeric/vector_path.h"
#include "tone/block_writer.h"
#include "tone/byte_sink.h"

namespace {

// A case's test name: its own name field.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
  return std::string(info.param.name);
}

constexpr std::uint64_t MICRO = 1'000'000;

struct ToneCase {
  const char* name;
  std::uint32_t rate;
  std::uint64_t frequency_micro_hz;
  std::uint64_t cycles;
  std::uint32_t phase_micro_degrees;
  LevelUnit unit;
  std::uint64_t level_micro;
  SampleFormat format;
  std::uint64_t samples;
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

IdealTone tone_of(const ToneCase& c) {
  IdealTone t;
  t.sample_rate = c.rate;
  t.frequency_micro_hz = c.frequency_micro_hz;
  t.cycles = c.cycles;
  t.phase_micro_degrees = c.phase_micro_degrees;
  t.level_unit = c.unit;
  t.level_micro = c.level_micro;
  t.format = c.format;
  t.samples = c.samples;
  return t;
}

constexpr LevelUnit PCT = LevelUnit::percent;
constexpr LevelUnit DB = LevelUnit::decibel;

// Short tones, every sample checked.
const ToneCase TONES[] = {
    {"s16_largest_tone_start", 44100, 19997 * MICRO, 0, 0, PCT, 100 * MICRO, SampleFormat::s16, 3000},
    {"u8_440_half", 8000, 440 * MICRO, 0, 0, PCT, 50 * MICRO, SampleFormat::u8, 2000},
    {"s24_decimal_frequency_phase_dB", 48000, 1'000'123'456, 0, 12'345'678, DB, 3'010'300, SampleFormat::s24, 2000},
    {"s32_near_full_scale_last_phase", 96000, 12'345'678'901, 0, 359'999'999, PCT, 99'999'999, SampleFormat::s32, 2000},
    {"s32_full_scale", 44100, 997 * MICRO, 0, 0, PCT, 100 * MICRO, SampleFormat::s32, 3000},
    {"f32_0_dB", 44100, 440 * MICRO, 0, 0, DB, 0, SampleFormat::f32, 2000},
    {"f32_minus_200_dB", 44100, 1000 * MICRO, 0, 45 * MICRO, DB, 200 * MICRO, SampleFormat::f32, 1000},
    {"f32_minus_123_dB_at_a_million", 1'000'000, 250'000'500'000, 0, 7 * MICRO, DB, 123'456'789, SampleFormat::f32,
     2000},
    {"f32_percent", 22050, 3'333'333'333, 0, 300 * MICRO, PCT, 12'345'678, SampleFormat::f32, 2000},
    {"rate_1_nyquist", 1, 500'000, 0, 30 * MICRO, PCT, 100 * MICRO, SampleFormat::s16, 50},
    {"rate_2", 2, 1 * MICRO, 0, 90 * MICRO, PCT, 100 * MICRO, SampleFormat::s24, 20},
    {"slowest_frequency_at_a_million", 1'000'000, 1, 0, 0, DB, 6'020'600, SampleFormat::s32, 2000},
    {"s32_tiny_level", 44100, 1000 * MICRO, 0, 0, PCT, 1, SampleFormat::s32, 1000},
    {"cycles_s16", 0, 0, 7, 10'500'000, PCT, 50 * MICRO, SampleFormat::s16, 1000},
    {"cycles_u8_five_samples", 0, 0, 2, 0, PCT, 100 * MICRO, SampleFormat::u8, 5},
    {"cycles_s32_minus_20_dB", 0, 0, 1000, 0, DB, 20 * MICRO, SampleFormat::s32, 4410},
    {"cycles_f32_dB", 0, 0, 1001, 123 * MICRO, DB, 77'777'777, SampleFormat::f32, 3001},
    {"zero_level_s16", 44100, 1000 * MICRO, 0, 90 * MICRO, PCT, 0, SampleFormat::s16, 100},
    {"zero_level_f32", 44100, 1000 * MICRO, 0, 90 * MICRO, PCT, 0, SampleFormat::f32, 100},
    {"nyquist_zeros_f32", 48000, 24000 * MICRO, 0, 0, DB, 1, SampleFormat::f32, 300},
    {"quarter_rate_ties_s16", 44100, 11025 * MICRO, 0, 90 * MICRO, PCT, 50 * MICRO, SampleFormat::s16, 3000},
    {"sixth_rate_ties_u8", 6000, 500 * MICRO, 0, 0, PCT, 100 * MICRO, SampleFormat::u8, 600},
    {"sixths_irrational_level_s24", 12000, 1000 * MICRO, 0, 30 * MICRO, DB, 6'020'600, SampleFormat::s24, 600},
    // Sixths at every other sample (x = k/4), and at every third (x = k/18)
    // with a phase between: placed among the fast test's samples.
    {"sixths_every_other_sample_s24", 8000, 1000 * MICRO, 0, 0, PCT, 50 * MICRO, SampleFormat::s24, 3000},
    {"sixths_every_third_sample_f32", 36000, 1000 * MICRO, 0, 180 * MICRO, PCT, 50 * MICRO, SampleFormat::f32, 3000},
    {"sixths_every_third_sample_u8", 36000, 1000 * MICRO, 0, 190 * MICRO, PCT, 100 * MICRO, SampleFormat::u8, 3000},
    // A crest and a trough that linger at a half-integer A (50 %): every
    // sample within 2^-28 of the rounding point A, below it.
    {"crest_at_half_integer_u8", 1'000'000, 1, 0, 90 * MICRO, PCT, 50 * MICRO, SampleFormat::u8, 3000},
    {"trough_at_half_integer_s16", 1'000'000, 1, 0, 270 * MICRO, PCT, 50 * MICRO, SampleFormat::s16, 3000},
    {"crest_at_half_integer_s32", 1'000'000, 3, 0, 90 * MICRO, PCT, 50 * MICRO, SampleFormat::s32, 3000},
    // binary32 samples that stay near a zero of the tone, from either side
    // and in either half turn, crossing it at the last: each needs the fast
    // test's interval to shrink with it.
    {"f32_at_a_zero_rising", 1'000'000, 1, 0, 0, PCT, 100 * MICRO, SampleFormat::f32, 3000},
    {"f32_at_a_zero_falling", 1'000'000, 1, 0, 180 * MICRO, DB, 1, SampleFormat::f32, 3000},
    {"f32_at_a_zero_from_below", 1'000'000, 1, 0, 359'999'999, PCT, 33 * MICRO, SampleFormat::f32, 3000},
    // Every seventh sample near a zero (f just below R/7), in groups whose
    // values are large and cancel there: the second test decides them.
    {"f32_at_a_zero_every_seventh_sample", 1'000'000, 142'857'142'857, 0, 180 * MICRO, PCT, 100 * MICRO,
     SampleFormat::f32, 3000},
};

// Block sizes that do not divide the runs of the fast test, so that runs
// and blocks both end at every offset.
const std::int32_t BLOCK_SIZES[] = {1, 7, 1000, 1025, 4096};

std::vector<std::int32_t> reference_samples(const IdealTone& tone) {
  std::vector<std::int32_t> out(tone.samples);
  for (std::uint64_t k = 0; k < tone.samples; ++k) out[k] = mpfr_ideal_reference::sample(tone, k);
  return out;
}

std::vector<std::int32_t> generated(const IdealTone& tone, VectorPath path, std::int32_t block,
                                    IdealGenerator::Decisions* decisions = nullptr) {
  IdealGenerator generator(tone, path);
  std::vector<std::int32_t> out(tone.samples);
  for (std::uint64_t k = 0; k < tone.samples; k += static_cast<std::uint64_t>(block)) {
    const auto count = static_cast<std::int32_t>(std::min<std::uint64_t>(block, tone.samples - k));
    generator.fill_block(out.data() + k, count);
  }
  if (decisions != nullptr) *decisions = generator.decisions();
  return out;
}

std::string describe(const IdealTone& tone, std::uint64_t k, std::int32_t value) {
  std::ostringstream s;
  s << "sample " << k << ": " << value;
  if (tone.format == SampleFormat::f32) s << " (" << std::bit_cast<float>(value) << ")";
  return s.str();
}

void expect_same(const IdealTone& tone, const std::vector<std::int32_t>& got,
                 const std::vector<std::int32_t>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  int shown = 0;
  for (std::size_t k = 0; k < got.size() && shown < 5; ++k) {
    if (got[k] != expected[k]) {
      ADD_FAILURE() << "got " << describe(tone, k, got[k]) << ", expected " << describe(tone, k, expected[k]);
      ++shown;
    }
  }
}

class IdealToneTest : public testing::TestWithParam<ToneCase> {};

TEST_P(IdealToneTest, EverySampleMatchesMpfrOnEveryPath) {
  const IdealTone tone = tone_of(GetParam());
  const std::vector<std::int32_t> expected = reference_samples(tone);
  for (const VectorPath path : supported_vector_paths()) {
    for (const std::int32_t block : BLOCK_SIZES) {
      SCOPED_TRACE(testing::Message() << vector_path_name(path) << ", blocks of " << block);
      IdealGenerator::Decisions d;
      expect_same(tone, generated(tone, path, block, &d), expected);
      EXPECT_EQ(d.samples, static_cast<std::int64_t>(tone.samples));
      EXPECT_EQ(d.settled, d.by_repeat + d.by_128_bits + d.by_256_bits + d.by_512_bits + d.undecided);
      EXPECT_EQ(d.undecided, 0);
    }
  }
}

TEST_P(IdealToneTest, AccurateSampleMatchesMpfr) {
  const IdealTone tone = tone_of(GetParam());
  const IdealGenerator generator(tone);
  const std::uint64_t step = std::max<std::uint64_t>(1, tone.samples / 97);
  for (std::uint64_t k = 0; k < tone.samples; k += step) {
    const std::int32_t expected = mpfr_ideal_reference::sample(tone, k);
    const std::int32_t got = generator.accurate_sample(k);
    EXPECT_EQ(got, expected) << describe(tone, k, got) << ", expected " << describe(tone, k, expected);
  }
}

// Tones that keep meeting the fast test's worst case leave no sample to be
// settled one by one: crests that linger at a half-integer A (decided by
// the clamp at the double below A), and binary32 samples near a zero
// (decided by an interval relative to the sizes of the angle sum's
// products, or by the second test where those cancel).
TEST(IdealLingeringTest, CrestsAtAHalfIntegerAndFloatsNearAZeroLeaveNoSampleInDoubt) {
  for (const ToneCase& c : TONES) {
    const std::string name = c.name;
    if (name.find("at_half_integer") == std::string::npos && name.find("at_a_zero") == std::string::npos) continue;
    SCOPED_TRACE(c.name);
    const IdealTone tone = tone_of(c);
    for (const VectorPath path : supported_vector_paths()) {
      SCOPED_TRACE(vector_path_name(path));
      IdealGenerator::Decisions d;
      generated(tone, path, 1024, &d);
      EXPECT_EQ(d.settled, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tones, IdealToneTest, testing::ValuesIn(TONES), case_name<ToneCase>);

// Ties and exact values, written down from the definition rather than
// computed: y = A sin(pi x) with sin(pi x) in {0, +-1/2, +-1}.
struct ExactCase {
  const char* name;
  ToneCase tone;
  std::uint64_t k;
  std::int32_t expected;
};

constexpr std::int32_t f32_bits(float v) { return std::bit_cast<std::int32_t>(v); }

const ExactCase EXACT[] = {
    // 50 % of 32767 at a crest: 16383.5, to the even 16384; the trough -16384.
    {"s16_crest_half_tie", {"", 44100, 1000 * MICRO, 0, 90 * MICRO, PCT, 50 * MICRO, SampleFormat::s16, 1}, 0, 16384},
    {"s16_trough_half_tie",
     {"", 44100, 1000 * MICRO, 0, 270 * MICRO, PCT, 50 * MICRO, SampleFormat::s16, 1},
     0,
     -16384},
    // sin(pi/6) = 1/2 at full scale: 16383.5 again.
    {"s16_thirty_degrees_tie",
     {"", 44100, 1000 * MICRO, 0, 30 * MICRO, PCT, 100 * MICRO, SampleFormat::s16, 1},
     0,
     16384},
    // u8 at 50 %: 63.5 to 64; 127 * 0.3 = 38.1 at a crest.
    {"u8_crest_half_tie", {"", 8000, 1000 * MICRO, 0, 90 * MICRO, PCT, 50 * MICRO, SampleFormat::u8, 1}, 0, 64},
    {"u8_crest_thirty_percent", {"", 8000, 1000 * MICRO, 0, 90 * MICRO, PCT, 30 * MICRO, SampleFormat::u8, 1}, 0, 38},
    // 127 * 0.25 / 2 = 15.875 at 150 degrees (sin = 1/2): 16.
    {"u8_150_degrees", {"", 8000, 1000 * MICRO, 0, 150 * MICRO, PCT, 25 * MICRO, SampleFormat::u8, 1}, 0, 16},
    // s24: 8388607 / 2 = 4194303.5, to the even 4194304; at 210 degrees -.
    {"s24_210_degrees_tie",
     {"", 48000, 1000 * MICRO, 0, 210 * MICRO, PCT, 100 * MICRO, SampleFormat::s24, 1},
     0,
     -4194304},
    // s32: 2147483647 / 2 = 1073741823.5, to the even 1073741824.
    {"s32_330_degrees_tie",
     {"", 48000, 1000 * MICRO, 0, 330 * MICRO, PCT, 100 * MICRO, SampleFormat::s32, 1},
     0,
     -1073741824},
    // 0 dB is full scale exactly; -20 dB at a crest is 3276.7, so 3277.
    {"s16_0_dB_crest", {"", 44100, 1000 * MICRO, 0, 90 * MICRO, DB, 0, SampleFormat::s16, 1}, 0, 32767},
    {"s16_minus_20_dB_crest", {"", 44100, 1000 * MICRO, 0, 90 * MICRO, DB, 20 * MICRO, SampleFormat::s16, 1}, 0, 3277},
    // Zeros: sample 0 at phase 0 and 180, and after half a turn.
    {"s16_zero_at_phase_0", {"", 44100, 1000 * MICRO, 0, 0, PCT, 100 * MICRO, SampleFormat::s16, 1}, 0, 0},
    {"f32_zero_is_positive", {"", 44100, 1000 * MICRO, 0, 180 * MICRO, PCT, 100 * MICRO, SampleFormat::f32, 1}, 0, 0},
    {"f32_zero_after_half_turn", {"", 4, 1 * MICRO, 0, 0, PCT, 100 * MICRO, SampleFormat::f32, 3}, 2, 0},
    {"f32_zero_at_360", {"", 44100, 1000 * MICRO, 0, 360 * MICRO, DB, 1, SampleFormat::f32, 1}, 0, 0},
    // f32 crests: 1, -1, 0.5, and 10^-10 at -200 dB (the binary32 nearest).
    {"f32_crest", {"", 44100, 1000 * MICRO, 0, 90 * MICRO, PCT, 100 * MICRO, SampleFormat::f32, 1}, 0, f32_bits(1.0f)},
    {"f32_trough", {"", 44100, 1000 * MICRO, 0, 270 * MICRO, DB, 0, SampleFormat::f32, 1}, 0, f32_bits(-1.0f)},
    {"f32_half", {"", 44100, 1000 * MICRO, 0, 150 * MICRO, PCT, 100 * MICRO, SampleFormat::f32, 1}, 0, f32_bits(0.5f)},
    {"f32_minus_200_dB_crest",
     {"", 44100, 1000 * MICRO, 0, 90 * MICRO, DB, 200 * MICRO, SampleFormat::f32, 1},
     0,
     f32_bits(1e-10f)},
    // Quarter-rate tone at phase 90, 50 %: +-16383.5 every other sample.
    {"quarter_rate_sample_2",
     {"", 44100, 11025 * MICRO, 0, 90 * MICRO, PCT, 50 * MICRO, SampleFormat::s16, 3},
     2,
     -16384},
    // Cycles: 1 cycle in 4 samples, sample 1 at the crest.
    {"cycles_crest", {"", 0, 0, 1, 0, PCT, 50 * MICRO, SampleFormat::s16, 4}, 1, 16384},
};

class IdealExactTest : public testing::TestWithParam<ExactCase> {};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

TEST_P(IdealExactTest, TiesAndZerosComeOutAsWrittenOnEveryPath) {
  const ExactCase& c = GetParam();
  const IdealTone tone = tone_of(c.tone);
  // The table itself is checked against the reference.
  EXPECT_EQ(mpfr_ideal_reference::sample(tone, c.k), c.expected);
  EXPECT_EQ(IdealGenerator(tone).accurate_sample(c.k), c.expected);
  for (const VectorPath path : supported_vector_paths()) {
    SCOPED_TRACE(vector_path_name(path));
    IdealGenerator generator(tone, path);
    generator.seek(c.k);
    std::int32_t value = 0x5A5A5A5A;
    generator.fill_block(&value, 1);
    EXPECT_EQ(value, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Exact, IdealExactTest, testing::ValuesIn(EXACT), case_name<ExactCase>);

// Samples within 2^-40 of a rounding point, built by
// tests/data/find_ideal_hard_cases.py: the fast test must leave each in
// doubt, and the wide evaluation must decide it as MPFR does.
struct HardCase {
  SampleFormat format;
  LevelUnit unit;
  std::uint64_t level_micro, samples, cycles, k;
  double log2_distance;  // as the search measured it with mpmath
};

const HardCase HARD_CASES[] = {
#include "ideal_hard_cases.inc"
};

TEST(IdealHardCaseTest, SamplesNearRoundingPointsMatchMpfrOnEveryPath) {
  for (const HardCase& c : HARD_CASES) {
    IdealTone tone;
    tone.sample_rate = 44100;
    tone.cycles = c.cycles;
    tone.samples = c.samples;
    tone.level_unit = c.unit;
    tone.level_micro = c.level_micro;
    tone.format = c.format;
    SCOPED_TRACE(testing::Message() << "N " << c.samples << ", M " << c.cycles << ", k " << c.k);
    // The case is as hard as the search said.
    const double distance = std::log2(mpfr_ideal_reference::midpoint_distance(tone, c.k));
    EXPECT_LT(distance, -40);
    EXPECT_NEAR(distance, c.log2_distance, 0.01);
    const std::int32_t expected = mpfr_ideal_reference::sample(tone, c.k);
    EXPECT_EQ(IdealGenerator(tone).accurate_sample(c.k), expected);
    for (const VectorPath path : supported_vector_paths()) {
      SCOPED_TRACE(vector_path_name(path));
      IdealGenerator generator(tone, path);
      generator.seek(c.k);
      std::int32_t value = 0;
      generator.fill_block(&value, 1);
      EXPECT_EQ(value, expected);
      // Left to the wide evaluation, which decided it.
      EXPECT_EQ(generator.decisions().settled, 1);
      EXPECT_EQ(generator.decisions().by_128_bits, 1);
    }
  }
}

// Each width of the wide evaluation on its own decides the hard cases and
// a spread of the table's samples as MPFR does (the exact sixths aside,
// whose ties no width could decide).
TEST(IdealWideEvaluationTest, EachWidthDecidesAsMpfr) {
  std::vector<std::pair<IdealTone, std::uint64_t>> samples;
  for (const HardCase& c : HARD_CASES) {
    IdealTone tone;
    tone.sample_rate = 44100;
    tone.cycles = c.cycles;
    tone.samples = c.samples;
    tone.level_unit = c.unit;
    tone.level_micro = c.level_micro;
    tone.format = c.format;
    samples.emplace_back(tone, c.k);
  }
  for (const ToneCase& c : TONES) {
    const IdealTone tone = tone_of(c);
    for (std::uint64_t k = 1; k < tone.samples; k += 53) samples.emplace_back(tone, k);
  }
  int checked = 0;
  for (const auto& [tone, k] : samples) {
    if (tone.level_micro == 0 && tone.level_unit == LevelUnit::percent) continue;
    if (mpfr_ideal_reference::deciding_precision(tone, k) == 0) continue;  // an exact sample
    const std::int32_t expected = mpfr_ideal_reference::sample(tone, k);
    const IdealGenerator generator(tone);
    for (const int bits : {128, 256, 512}) {
      const IdealGenerator::WideResult r = generator.wide_sample_at(k, bits);
      EXPECT_TRUE(r.decided) << bits << " bits, sample " << k;
      EXPECT_EQ(r.sample, expected) << bits << " bits, sample " << k;
    }
    ++checked;
  }
  EXPECT_GT(checked, 500);
}

// The first and last samples of tones of nearly 2^40 samples, in both
// forms: the exact argument does not wear out.
const ToneCase LONG_TONES[] = {
    {"cycles_s32", 0, 0, 333'333'333'333, 123'456'789, DB, 1'234'567, SampleFormat::s32, (std::uint64_t{1} << 40) - 5},
    {"cycles_f32", 0, 0, 549'755'813'881, 0, PCT, 99'000'000, SampleFormat::f32, (std::uint64_t{1} << 40) + 3},
    {"frequency_s24", 1'000'000, 123'456'789'012, 0, 271'828'182, PCT, 100 * MICRO, SampleFormat::s24,
     (std::uint64_t{1} << 40) + 12345},
    {"frequency_f32", 48000, 19'999'999'999, 0, 1, DB, 60 * MICRO + 1, SampleFormat::f32, std::uint64_t{1} << 40},
    // Periodic tones, copied from their one period: every 48 samples, and
    // every 4096 (the longest period copied, computed over four runs).
    {"period_48_s24", 48000, 1000 * MICRO, 0, 45 * MICRO, PCT, 70 * MICRO, SampleFormat::s24,
     (std::uint64_t{1} << 40) + 7},
    {"period_4096_f32", 8192, 1 * MICRO, 0, 30 * MICRO, DB, 3 * MICRO, SampleFormat::f32, (std::uint64_t{1} << 40) + 1},
};

class IdealLongToneTest : public testing::TestWithParam<ToneCase> {};

TEST_P(IdealLongToneTest, FirstAndLastSamplesMatchMpfrOnEveryPath) {
  const IdealTone tone = tone_of(GetParam());
  constexpr std::uint64_t ENDS = 1500;
  std::vector<std::int32_t> expected;
  for (std::uint64_t k = 0; k < ENDS; ++k) expected.push_back(mpfr_ideal_reference::sample(tone, k));
  for (std::uint64_t k = tone.samples - ENDS; k < tone.samples; ++k) {
    expected.push_back(mpfr_ideal_reference::sample(tone, k));
  }
  for (const VectorPath path : supported_vector_paths()) {
    SCOPED_TRACE(vector_path_name(path));
    IdealGenerator generator(tone, path);
    std::vector<std::int32_t> got(2 * ENDS);
    generator.fill_block(got.data(), ENDS);
    generator.seek(tone.samples - ENDS);
    generator.fill_block(got.data() + ENDS, ENDS);
    EXPECT_EQ(generator.next_sample(), tone.samples);
    EXPECT_EQ(got, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(LongTones, IdealLongToneTest, testing::ValuesIn(LONG_TONES), case_name<ToneCase>);

struct NamedFormatBytes {
  const char* name;
  SampleFormat format;
  int bytes;
};
const NamedFormatBytes FORMAT_BYTES[] = {{"u8", SampleFormat::u8, 1},
                                         {"s16", SampleFormat::s16, 2},
                                         {"s24", SampleFormat::s24, 3},
                                         {"s32", SampleFormat::s32, 4},
                                         {"f32", SampleFormat::f32, 4}};

// Through the block writer: the generator is the writer's sample source,
// and the bytes of every format, over more than one block and with two
// channels, decode to the reference's samples.
class KeepingSink final : public ByteSink {
 public:
  std::size_t write(const void* data, std::size_t size) override {
    const auto* bytes = static_cast<const unsigned char*>(data);
    kept.insert(kept.end(), bytes, bytes + size);
    return size;
  }
  std::vector<unsigned char> kept;
};

TEST(IdealBlockWriterTest, WrittenBytesDecodeToTheReferenceSamples) {
  static_assert(SampleSource<IdealGenerator>);
  const auto buffer = std::make_unique<FrameBlockBuffer>();
  for (const NamedFormatBytes& f : FORMAT_BYTES) {
    SCOPED_TRACE(f.name);
    IdealTone tone = tone_of({"", 44100, 1234'567'891, 0, 45 * MICRO, DB, 1'000'000, f.format, 0});
    tone.samples = 2 * BLOCK_SAMPLES + 77;
    tone.channels = 2;
    KeepingSink sink;
    ASSERT_EQ(write_ideal_tone<IdealGenerator>(tone, sink, *buffer), WriteResult::complete);
    ASSERT_EQ(sink.kept.size(), tone.samples * 2 * f.bytes);
    for (std::uint64_t k = 0; k < tone.samples; k += 331) {
      // Frame k, its second channel, low byte first; u8 offset by 128.
      std::uint32_t code = 0;
      for (int b = f.bytes - 1; b >= 0; --b)
        code = (code << 8) | sink.kept[(2 * k + 1) * f.bytes + static_cast<std::size_t>(b)];
      std::int32_t value = 0;
      if (f.format == SampleFormat::u8) {
        value = static_cast<std::int32_t>(code) - 128;
      } else if (f.bytes == 2 || f.bytes == 3) {
        const int shift = 32 - 8 * f.bytes;  // sign-extend
        value = static_cast<std::int32_t>(code << shift) >> shift;
      } else {
        value = static_cast<std::int32_t>(code);
      }
      EXPECT_EQ(value, mpfr_ideal_reference::sample(tone, k)) << "frame " << k;
    }
  }
}

}  // namespace
