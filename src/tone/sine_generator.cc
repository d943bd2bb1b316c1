#include "tone/sine_generator.h"

namespace {

// The decimal 3.1415926 is the program's pi. As a double its bits are
// 0x400921FB4D12D84A; rounded to a float they are 0x40490FDA, a value a
// little below pi. The tone's zero crossings drift slowly because of it, and
// files written before depend on that drift, so it is not replaced by a more
// exact pi.
constexpr double PI_DECIMAL = 0x1.921fb4d12d84ap+1;
static_assert(PI_DECIMAL == 3.1415926);
constexpr float PI_FLOAT = static_cast<float>(PI_DECIMAL);
static_assert(PI_FLOAT == 0x1.921fb4p+1f);

constexpr std::int32_t PERCENT = 100;
constexpr std::int32_t HALF_TURN_DEGREES = 180;

}  // namespace

std::int32_t full_scale_for(std::int16_t bit_width) {
  switch (bit_width) {
    case 8: return 127;
    case 12: return 2047;
    default: return 32767;
  }
}

template <class Ext>
BasicSineGenerator<Ext>::BasicSineGenerator(const ToneParameters& p)
    : pi_value(PI_FLOAT), phase_degrees(p.phase) {
  // Full scale times percent is at most 32767 * 100, exact as an integer and
  // as a float.
  const float scaled = static_cast<float>(full_scale_for(p.bit_width) * p.amplitude);
  // Rounding point: the quotient is rounded to 64 bits, then to a float.
  peak = (Ext::from_float(scaled) / Ext::from_int(PERCENT)).to_float();
  // Rounding point: as above; 11025 / 1000 becomes 11.0249996185302734375.
  period = (Ext::from_int(p.sample_rate) / Ext::from_int(p.frequency)).to_float();

  // Exact: doubling a float.
  twice_pi = Ext::from_int(2) * Ext::from_float(pi_value);
  period_ext = Ext::from_float(period);
  // The product of a 9-bit integer and a 24-bit float is exact; the quotient
  // by 180 is a rounding point.
  phase_angle = (Ext::from_int(phase_degrees) * Ext::from_float(pi_value)) / Ext::from_int(HALF_TURN_DEGREES);
  peak_ext = Ext::from_float(peak);
}

template <class Ext>
Ext BasicSineGenerator<Ext>::argument(std::int32_t n) const {
  // Exact: a 25-bit value times an integer below 2^31 fits 64 bits.
  const Ext turn_product = twice_pi * Ext::from_int(n);
  // Rounding point: the angle within the cycles so far.
  const Ext cycle_angle = turn_product / period_ext;
  // Rounding point: the sum.
  return cycle_angle + phase_angle;
}

template <class Ext>
std::int16_t BasicSineGenerator<Ext>::next_sample() {
  const Ext x = argument(sample_index);
  // Rounding point: the sine, rounded to 64 bits.
  const Ext s = Ext::from_bits(extended_sine(x.bits()));
  // Rounding points: the product is rounded to 64 bits and then to a float.
  // A sine a hair below 1 thus still gives `peak` itself at the crest.
  const float v = (peak_ext * s).to_float();
  ++sample_index;
  // Truncation toward zero, not rounding. |v| <= peak <= 32767, so the value
  // always fits 16 bits.
  return static_cast<std::int16_t>(static_cast<std::int32_t>(v));
}

template <class Ext>
void BasicSineGenerator<Ext>::fill_block(std::int16_t* buffer, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) buffer[i] = next_sample();
}

template class BasicSineGenerator<Extended>;
