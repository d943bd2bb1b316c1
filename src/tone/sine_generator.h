#pragma once

#include <cstdint>

#include "tone/extended.h"
#include "tone/extended_sine.h"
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

  float peak_value() const { return peak; }
  float period_value() const { return period; }

 private:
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
};

extern template class BasicSineGenerator<Extended>;
using SineGenerator = BasicSineGenerator<Extended>;
