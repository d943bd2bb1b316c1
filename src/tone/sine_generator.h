// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "numeric/extended.h"
#include "numeric/vector_path.h"
#include "tone/quick_samples.h"
#include "tone/tone_parameters.h"

// Largest sample magnitude for each bit width. Every sample is still stored
// in 16 bits; the width only scales the tone down.
std::int32_t full_scale_for(std::int16_t bit_width);

// Turns the dialog's settings into the tone's samples, one after another.
// The order of operations and every rounding point are fixed, because each
// one can change a written sample: the same settings must give the same
// samples on every machine. `Ext` is the extended format used for the
// arithmetic (see numeric/extended.h); both kinds give identical samples.
template <class Ext>
class BasicSineGenerator {
 public:
  // `path` picks the vector code of the quick test; it must be one of
  // supported_vector_paths(). Every path gives the same samples and the same
  // decisions.
  explicit BasicSineGenerator(const ToneParameters& parameters, VectorPath path = fastest_vector_path());

  // The next sample; advances the running sample number, which carries on
  // across blocks so that consecutive blocks join without a phase jump.
  std::int16_t next_sample();

  // Stores the next `count` samples into buffer[0] .. buffer[count - 1].
  void fill_block(std::int16_t* buffer, std::int32_t count);

  // The argument of the sine for sample n, in radians.
  Ext argument(std::int32_t n) const;

  // Sample n computed with the extended sine alone. next_sample gives the
  // same value, faster, taking this path only where its quick sine leaves
  // the sample in doubt.
  std::int16_t accurate_sample(std::int32_t n) const;

  // The written sample for a sine value s, through the fixed roundings.
  std::int16_t sample_for_sine(const Ext& s) const;

  // Which path decided the samples computed so far (by next_sample and
  // fill_block). The quick test alone decided the samples not counted in
  // by_interval_ends; by_extended_sine is a part of by_interval_ends.
  struct Decisions {
    std::int64_t samples = 0;           // all samples computed so far
    std::int64_t by_interval_ends = 0;  // the quick test left them in doubt: the exact roundings at both ends ran
    std::int64_t by_extended_sine = 0;  // only the extended sine could decide
  };
  const Decisions& decisions() const { return decision_counts_; }

  float peak_value() const { return peak_; }
  float period_value() const { return period_; }

 private:
  // Decides a sample the quick test left in doubt.
  std::int16_t settle(std::int32_t n);

  float peak_;    // largest sample magnitude
  float period_;  // samples per cycle
  std::int32_t sample_index_ = 0;

  // Values that do not change from sample to sample, computed once with the
  // same roundings the per-sample formula would apply.
  Ext twice_pi_;
  Ext period_ext_;
  Ext phase_angle_;
  Ext peak_ext_;
  QuickTone quick_;
  VectorPath path_;
  Decisions decision_counts_;
};

#ifdef TONEGEN_HAVE_NATIVE_EXTENDED
extern template class BasicSineGenerator<NativeExtended>;
#endif
extern template class BasicSineGenerator<PortableExtended>;
using SineGenerator = BasicSineGenerator<Extended>;
