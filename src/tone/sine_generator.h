#pragma once

#include <cstdint>

#include "tone/extended.h"
#include "tone/tone_parameters.h"

// Largest sample magnitude for each bit width. Every sample is still stored
// in 16 bits; the width only scales the tone down.
std::int32_t full_scale_for(std::int16_t bit_width);

// Turns the dialog's settings into the tone's samples, one after another.
// The order of operations and every rounding point are fixed, because each
// one can change a written sample: the same settings must give the same
// samples on every machine. `Ext` is the extended format used for the
// arithmetic (see tone/extended.h); both kinds give identical samples.
template <class Ext>
class BasicSineGenerator {
 public:
  explicit BasicSineGenerator(const ToneParameters& parameters);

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

  // How often the quick test (in next_sample and fill_block) could not
  // decide a sample from the quick sine alone.
  struct Fallbacks {
    std::int64_t samples = 0;       // samples computed so far
    std::int64_t exact_ends = 0;    // settled by the rounding steps at both ends of the error interval
    std::int64_t accurate = 0;      // needed the extended sine
  };
  const Fallbacks& fallbacks() const { return fallback_counts; }

  float peak_value() const { return peak; }
  float period_value() const { return period; }

 private:
  // Decides a sample the quick test left in doubt.
  std::int16_t settle(std::int32_t n, double quick_sine);

  float peak;                  // largest sample magnitude
  float period;                // samples per cycle
  float pi_value;              // the program's value of pi, a float below pi
  std::int32_t phase_degrees;  // start phase, 0 to 360
  std::int32_t sample_index = 0;

  // Values that do not change from sample to sample, computed once with the
  // same roundings the per-sample formula would apply.
  Ext twice_pi;
  Ext period_ext;
  Ext phase_angle;
  Ext peak_ext;
  double peak_double;
  double step_double;   // 2 pi / period
  double phase_double;  // the phase angle
  Fallbacks fallback_counts;
};

#ifdef TONEGEN_HAVE_NATIVE_EXTENDED
extern template class BasicSineGenerator<NativeExtended>;
#endif
extern template class BasicSineGenerator<PortableExtended>;
using SineGenerator = BasicSineGenerator<Extended>;
