// SPDX-License-Identifier: MIT
#include "tone/sine_generator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "numeric/vector_path.h"

#include "mpfr_reference.h"
#include "make_tone.h"

namespace {

template <class Ext>
std::vector<std::int16_t> first_samples(const ToneParameters& p, std::size_t count,
                                        VectorPath path = fastest_vector_path()) {
  BasicSineGenerator<Ext> generator(p, path);
  std::vector<std::int16_t> out(count);
  generator.fill_block(out.data(), static_cast<std::int32_t>(count));
  return out;
}

template <class Ext>
class SineGeneratorTest : public testing::Test {};

#ifdef TONEGEN_HAVE_NATIVE_EXTENDED
using ExtendedTypes = testing::Types<NativeExtended, PortableExtended>;
#else
using ExtendedTypes = testing::Types<PortableExtended>;
#endif
TYPED_TEST_SUITE(SineGeneratorTest, ExtendedTypes);

// Known samples at the start of a tone, worked out by hand from the rounding
// rules: crests reach full scale, truncation rather than rounding, and the
// program's pi a little below the true one.
struct KnownStart {
  const char* name;
  ToneParameters parameters;
  std::vector<std::int16_t> expected;
};

const KnownStart KNOWN_STARTS[] = {
    {"QuarterCycleFullScale", make_tone(4000, 1000, 1, 100, 0, 16), {0, 32767, 0, -32767, 0, 32767, 0, -32767}},
    {"EighthCycleEightBit", make_tone(4000, 500, 1, 100, 0, 8), {0, 89, 127, 89, 0, -89, -127, -89}},
    {"Phase90Width16", make_tone(4000, 1000, 1, 100, 90, 16), {32767}},
    {"Phase90Width12", make_tone(4000, 1000, 1, 100, 90, 12), {2047}},
    {"Phase90Width8", make_tone(4000, 1000, 1, 100, 90, 8), {127}},
    {"Phase180", make_tone(4000, 1000, 1, 100, 180, 16), {0}},
    {"Phase360TinyNegativeTruncatesToZero", make_tone(4000, 1000, 1, 100, 360, 16), {0}},
    {"Phase270", make_tone(4000, 1000, 1, 100, 270, 16), {-32767}},
    {"HalfAmplitudeEightBitCrest", make_tone(4000, 1000, 1, 50, 90, 8), {63}},
    {"HalfAmplitudeEightBitTrough", make_tone(4000, 1000, 1, 50, 270, 8), {-63}},
    {"SilentAtZeroAmplitude", make_tone(44100, 19997, 1, 0, 45, 16), std::vector<std::int16_t>(64, 0)},
};

TYPED_TEST(SineGeneratorTest, KnownStartsOfTones) {
  for (const KnownStart& c : KNOWN_STARTS) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_samples<TypeParam>(c.parameters, c.expected.size()), c.expected);
  }
}

TYPED_TEST(SineGeneratorTest, PreparedValuesAreRoundedToFloats) {
  // 11025 / 1000 as a float, not 11.025; 127 * 50 / 100 is exact.
  EXPECT_EQ(BasicSineGenerator<TypeParam>(make_tone(11025, 1000, 1, 100, 0, 16)).period_value(),
            11.0249996185302734375f);
  EXPECT_EQ(BasicSineGenerator<TypeParam>(make_tone(4000, 1000, 1, 50, 0, 8)).peak_value(), 63.5f);
}

// The program's pi lies below pi, so the nominal zero crossings of a
// 1000 Hz tone at 4000 samples a second drift away from zero after a while.
TYPED_TEST(SineGeneratorTest, ZeroCrossingsDriftOnlyAfterSample404) {
  const std::vector<std::int16_t> s = first_samples<TypeParam>(make_tone(4000, 1000, 1, 100, 0, 16), 409);
  for (std::size_t n = 0; n <= 404; n += 2) {
    SCOPED_TRACE(n);
    EXPECT_EQ(s[n], 0);
  }
  EXPECT_EQ(s[406], 1);
  EXPECT_EQ(s[408], -1);
}

// Blocks of any length, on every path: lengths that leave part of a vector
// and part of a chunk of the quick test unused.
TYPED_TEST(SineGeneratorTest, BlocksJoinWithoutPhaseJump) {
  const ToneParameters p = make_tone(11025, 997, 1, 73, 33, 16);
  for (const VectorPath path : supported_vector_paths()) {
    SCOPED_TRACE(vector_path_name(path));
    const std::vector<std::int16_t> whole = first_samples<TypeParam>(p, 1000, path);
    BasicSineGenerator<TypeParam> generator(p, path);
    std::vector<std::int16_t> split(1000);
    generator.fill_block(split.data(), 1);
    generator.fill_block(split.data() + 1, 0);
    generator.fill_block(split.data() + 1, 600);
    generator.fill_block(split.data() + 601, 399);
    EXPECT_EQ(split, whole);
  }
}

// The MPFR computation of a whole tone: each tone is read once per process
// (computed once per build, see mpfr_reference.h) and shared by the tests
// and both extended types.
struct ToneReference {
  explicit ToneReference(const ToneParameters& p) : tone(p), samples(tone.samples()), arguments(tone.arguments()) {}
  mpfr_reference::ReferenceTone tone;
  const std::vector<std::int16_t>& samples;
  const std::vector<ExtendedParts>& arguments;
};

const ToneReference& reference_of(const ToneParameters& p) {
  using Key = std::tuple<int, int, int, int, int, int>;
  static std::map<Key, std::unique_ptr<ToneReference>> computed;
  std::unique_ptr<ToneReference>& slot =
      computed[Key{p.sample_rate, p.frequency, p.duration, p.amplitude, p.phase, p.bit_width}];
  if (!slot) slot = std::make_unique<ToneReference>(p);
  return *slot;
}

std::string describe(const ToneParameters& p) {
  return std::to_string(p.sample_rate) + " Hz, " + std::to_string(p.frequency) + " Hz, " + std::to_string(p.duration) +
         " s, " + std::to_string(p.amplitude) + " %, " + std::to_string(p.phase) + " deg, " +
         std::to_string(p.bit_width) + " bit";
}

// Whole tones compared sample by sample with the MPFR computation of the
// same steps. A sine only 53 bits good would still pass most of these, so
// the argument of every sample is compared bit for bit as well.
const ToneParameters WHOLE_TONES[] = {
    make_tone(11025, 1000, 10, 100, 0, 16),   // the defaults
    make_tone(44100, 19997, 30, 100, 0, 16),  // the largest tone
    make_tone(8000, 440, 2, 100, 90, 12),    make_tone(22050, 1234, 2, 50, 271, 8),
    make_tone(44100, 4, 1, 37, 359, 16),     make_tone(4000, 19997, 3, 99, 1, 16),
};

TYPED_TEST(SineGeneratorTest, WholeTonesMatchMpfrSampleBySample) {
  for (const ToneParameters& p : WHOLE_TONES) {
    SCOPED_TRACE(describe(p));
    const ToneReference& reference = reference_of(p);
    const std::vector<std::int16_t>& expected = reference.samples;
    BasicSineGenerator<TypeParam> generator(p);
    EXPECT_EQ(generator.peak_value(), reference.tone.peak());
    EXPECT_EQ(generator.period_value(), reference.tone.period());
    std::vector<std::int16_t> actual(expected.size());
    generator.fill_block(actual.data(), static_cast<std::int32_t>(actual.size()));
    std::size_t mismatches = 0;
    for (std::size_t n = 0; n < expected.size(); ++n) {
      if (actual[n] != expected[n] && ++mismatches <= 5) {
        ADD_FAILURE() << "sample " << n << ": written " << actual[n] << ", MPFR gives " << expected[n];
      }
      const auto i = static_cast<std::int32_t>(n);
      const ExtendedParts argument = generator.argument(i).parts();
      if (!(argument == reference.arguments[n]) && ++mismatches <= 5) {
        ADD_FAILURE() << "sample " << n << ": the extended argument is " << testing::PrintToString(argument)
                      << ", MPFR's " << testing::PrintToString(reference.arguments[n]);
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

// Tones where the quick test leaves the most samples in doubt (found with
// bench/slow_tones on 2026-12-21): many samples settled at the interval's
// ends, or taking the extended sine.
const ToneParameters SLOW_TONES[] = {
    make_tone(44096, 18656, 30, 100, 90, 8),   make_tone(44055, 9405, 30, 100, 90, 16),
    make_tone(44055, 9405, 30, 100, 179, 16),  // the slowest found
    make_tone(42084, 10020, 30, 100, 313, 16), make_tone(30072, 3580, 30, 100, 150, 16),
};

// The quick path of fill_block and next_sample, on every vector path this
// machine runs, must give exactly what the extended sine alone gives, sample
// for sample.
TYPED_TEST(SineGeneratorTest, QuickPathEqualsAccuratePathOnWholeAndSlowTones) {
  std::vector<ToneParameters> tones(std::begin(WHOLE_TONES), std::end(WHOLE_TONES));
  tones.insert(tones.end(), std::begin(SLOW_TONES), std::end(SLOW_TONES));
  for (const ToneParameters& p : tones) {
    SCOPED_TRACE(describe(p));
    const auto total = static_cast<std::int32_t>(p.duration) * p.sample_rate;
    const BasicSineGenerator<TypeParam> accurate(p);
    std::vector<std::int16_t> expected(static_cast<std::size_t>(total));
    for (std::int32_t n = 0; n < total; ++n) expected[n] = accurate.accurate_sample(n);
    for (const VectorPath path : supported_vector_paths()) {
      SCOPED_TRACE(vector_path_name(path));
      BasicSineGenerator<TypeParam> block_wise(p, path);
      BasicSineGenerator<TypeParam> one_by_one(p, path);
      std::vector<std::int16_t> block(static_cast<std::size_t>(total));
      block_wise.fill_block(block.data(), total);
      std::size_t mismatches = 0;
      for (std::int32_t n = 0; n < total; ++n) {
        const std::int16_t single = one_by_one.next_sample();
        if ((block[n] != expected[n] || single != expected[n]) && ++mismatches <= 5) {
          ADD_FAILURE() << "sample " << n << ": fill_block " << block[n] << ", next_sample " << single
                        << ", extended sine alone " << expected[n];
        }
      }
      EXPECT_EQ(mismatches, 0u);
      EXPECT_EQ(block_wise.decisions().samples, total);
    }
  }
}

// Samples whose product lies so close to a rounding boundary that a change
// of one part in 2^30 moves the written sample (found with MPFR): the quick
// sine cannot decide them, so they must take the extended sine and still
// come out right.
// The samples of the largest tone's first SEARCHED that lie within 2^-30
// of a rounding boundary; computed once per process.
constexpr std::int32_t SEARCHED = 300000;
const std::vector<std::int32_t>& largest_tone_near_boundaries() {
  static const std::vector<std::int32_t> hard = [] {
    const ToneReference& reference = reference_of(WHOLE_TONES[1]);
    std::vector<std::int32_t> found;
    for (std::int32_t n = 0; n < SEARCHED; ++n) {
      const mpfr_reference::SampleSteps steps = reference.tone.steps(n);
      if (mpfr_reference::near_rounding_boundary(reference.tone.peak(), steps.s, 0x1p-30)) found.push_back(n);
    }
    return found;
  }();
  return hard;
}

TYPED_TEST(SineGeneratorTest, SamplesAtRoundingBoundariesTakeTheAccuratePath) {
  const ToneParameters& p = WHOLE_TONES[1];
  const ToneReference& reference = reference_of(p);
  const std::vector<std::int32_t>& hard = largest_tone_near_boundaries();
  ASSERT_FALSE(hard.empty());

  for (const VectorPath path : supported_vector_paths()) {
    SCOPED_TRACE(vector_path_name(path));
    BasicSineGenerator<TypeParam> generator(p, path);
    std::vector<std::int16_t> skipped(SEARCHED);
    std::int32_t next = 0;
    for (const std::int32_t n : hard) {
      generator.fill_block(skipped.data(), n - next);
      const std::int64_t extended_before = generator.decisions().by_extended_sine;
      EXPECT_EQ(generator.next_sample(), reference.samples[n])
          << "sample " << n << " next to a rounding boundary: written sample against MPFR's";
      EXPECT_EQ(generator.decisions().by_extended_sine, extended_before + 1)
          << "sample " << n << " next to a rounding boundary did not take the extended sine";
      next = n + 1;
    }
  }
}

}  // namespace
