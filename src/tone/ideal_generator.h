// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/big_int.h"
#include "numeric/vector_path.h"
#include "numeric/turn_phase.h"
#include "numeric/wide_real.h"
#include "tone/ideal_quick_samples.h"
#include "tone/tone_settings.h"

// The samples of the ideal tone, y_k = A sin(pi x_k) with x_k = 2 f k / R +
// phi / 180 and A = F a (tone/tone_settings.h), each rounded once from its
// exact value: to the nearest integer for the integer formats, to the
// nearest binary32 for f32, ties to even. The same settings give the same
// samples on every machine and every vector path, however the fast test
// decides them.
//
// A sample is an std::int32_t: the integer for the integer formats (u8 too
// is the signed value, -127 to 127; the byte encoder adds its offset), the
// binary32's bit pattern for f32 (an exact zero is +0).
class IdealGenerator {
 public:
  // `tone` must hold settings in their ranges (the driver checks them); in
  // the cycles form, samples below 2^60. `path` must be one of
  // supported_vector_paths().
  explicit IdealGenerator(const IdealTone& tone, VectorPath path = fastest_vector_path());

  // Stores the next `count` samples into values[0] .. values[count - 1] and
  // moves on by count: consecutive blocks join without a seam.
  void fill_block(std::int32_t* values, std::int32_t count);

  // Makes sample k the next one fill_block stores. Costs a division, not k
  // steps.
  void seek(std::uint64_t k);
  std::uint64_t next_sample() const { return next_; }

  // Sample k from the accurate path alone (the exact cases, then the wide
  // evaluation), without the fast test; fill_block gives the same values.
  std::int32_t accurate_sample(std::uint64_t k) const;

  // Sample k from the wide evaluation alone at `bits` (128, 256 or 512), and
  // whether that width decided it; for the tests, which hold each width to
  // the reference (the tones' samples are nearly all decided at 128 bits, so
  // the wider two would otherwise go unchecked).
  struct WideResult {
    std::int32_t sample = 0;
    bool decided = false;
  };
  WideResult wide_sample_at(std::uint64_t k, int bits) const;

  // How the samples fill_block stored so far were decided (for a tone
  // copied from its period, see period_samples_, every count but `samples`
  // is that of the one period computed). The samples at
  // the sixths of a half turn take their value computed once for the tone
  // whatever the fast test said (by_sixths); of the others, the fast test
  // alone decided those not counted in `settled`, and settled = by_repeat +
  // by_128_bits + by_256_bits + by_512_bits + undecided.
  struct Decisions {
    std::int64_t samples = 0;      // all samples stored by fill_block
    std::int64_t by_sixths = 0;    // x a multiple of 1/6: the sample computed once for the tone
    std::int64_t settled = 0;      // others left in doubt by the fast test
    std::int64_t by_repeat = 0;    // the same argument as a recent sample the wide evaluation decided
    std::int64_t by_128_bits = 0;  // decided by the 128-bit evaluation
    std::int64_t by_256_bits = 0;  // still in doubt at 128 bits, decided at 256
    std::int64_t by_512_bits = 0;  // still in doubt at 256 bits, decided at 512
    // Still in doubt at 512 bits: never seen; the sample is then the
    // rounding of the 512-bit value (see wide_sample_decided).
    std::int64_t undecided = 0;
  };
  const Decisions& decisions() const { return decisions_; }

 private:
  // How A is known: zero, the exact rational numerator / denominator (a
  // percent, or a whole multiple of 20 dB), or only as a wide value.
  enum class AmplitudeKind : std::uint8_t { zero, rational, wide };

  // The outcome of the wide evaluation at one width.
  struct WideOutcome {
    std::int32_t sample = 0;
    bool decided = false;
  };
  // The sample for the exact argument x, from the wide evaluation at one
  // width.
  template <int Bits>
  WideOutcome wide_sample(const TurnPhase::ExactArgument& x) const;
  // The same at 128 bits, else at 256, else at 512.
  WideOutcome wide_sample_decided(const TurnPhase::ExactArgument& x, Decisions* counts) const;
  template <int Bits>
  WideOutcome round_value(const WideValue<Bits>& v, int error_bits) const;
  template <int Bits>
  WideOutcome wide_amplitude_multiple(int halves) const;
  template <int Bits>
  const WideReal<Bits>& level() const;
  // A sample is a function of its turn numerator t alone, and a periodic
  // tone meets the same t again and again: the wide evaluation's recent
  // results, by t, so that each is computed once. Direct-mapped.
  struct RecentWide {
    static constexpr int SIZE = 64;
    std::uint64_t turn[SIZE] = {};
    std::int32_t sample[SIZE] = {};
    bool used[SIZE] = {};
    static int slot(std::uint64_t t) { return static_cast<int>((t * 0x9E3779B97F4A7C15) >> 58); }
  };
  // Decides a sample whose turn numerator is t by the exact cases and the
  // wide evaluation; counts into `counts` and remembers in `recent` when
  // given.
  std::int32_t settle(std::uint64_t t, Decisions* counts, RecentWide* recent) const;

  void fill_niven_samples();
  // fill_block's work where the tone is not copied from its period.
  void compute_block(std::int32_t* values, std::int32_t count);

  SampleFormat format_;
  std::int32_t full_scale_;
  TurnPhase phase_;
  VectorPath path_;
  IdealQuickTone quick_;
  AmplitudeKind amplitude_kind_ = AmplitudeKind::zero;
  std::uint64_t amplitude_numerator_ = 0;  // A = numerator / denominator for a rational A
  std::uint64_t amplitude_denominator_ = 1;
  WideReal<128> level_128_{};  // a for a wide A (A = F a), at each width
  WideReal<256> level_256_{};
  WideReal<512> level_512_{};
  // The sample at each sixth of a half turn, x = j / 6 for j = 0 .. 11:
  // exact where sin(pi x) is rational, from the wide evaluation where it is
  // +-sqrt(3)/2 (j = 2, 4, 8, 10).
  std::int32_t sixth_samples_[12] = {};
  // Places the run's sixths (below).
  void place_sixths(std::int32_t* run, std::int32_t size, std::uint64_t (&doubts)[IDEAL_QUICK_GROUPS]);
  // step_table_[i] = turn numerator of i samples, i = 0 .. IDEAL_QUICK_RUN.
  std::vector<std::uint64_t> step_table_;
  std::uint64_t next_ = 0;  // the next sample number
  std::uint64_t turn_ = 0;  // its turn numerator
  // The sixths of the tone, and the first at or after next_ with its 6x
  // modulo 12.
  TurnPhase::SixthsProgression sixths_;
  std::uint64_t next_sixth_ = 0;
  int next_sixth_value_ = 0;
  Decisions decisions_;
  RecentWide recent_;
  // A tone whose turn numerator comes round within PERIOD_LIMIT samples
  // (TurnPhase::period: 1 kHz at 48 kHz every 48) is that period over and
  // over: its samples computed once, then copied. Empty otherwise.
  static constexpr std::uint64_t PERIOD_LIMIT = 4096;
  std::uint64_t period_ = 0;
  std::vector<std::int32_t> period_samples_;  // whole periods, IDEAL_QUICK_RUN samples at least
};
