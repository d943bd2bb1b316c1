// SPDX-License-Identifier: MIT
#include "tone/sine_generator.h"

#include "numeric/extended_sine.h"
#include "numeric/quick_sine.h"
#include "tone/program_pi.h"

#include <algorithm>
#include <cstring>

namespace {

// The rounding test of next_sample works from x~, the argument in plain
// doubles, n * (2 pi / period) + phase angle. Against the extended x it is
// off by at most: 2^-31 for the quotient's rounding to a double times n
// (relative 2^-53 of a cycle angle below 2^22; the largest tone reaches
// 3.77e6), 2^-31 for the product and 2^-31 for the sum (half an ulp below
// 2^22), a trifle for the phase angle as a double, and 2^-43 for each of the
// extended roundings of the exact formula: under 2^-29.4. (The AVX2 and
// AVX-512 paths fuse the product and the sum, one rounding fewer.)
constexpr double ARGUMENT_ERROR = 0x1p-29;
// The phase angle is below 2 pi: half an ulp of it as a double is 2^-51.
static_assert(3 * 0x1p-31 + 0x1p-51 + 2 * 0x1p-43 <= ARGUMENT_ERROR);
// So the quick sine s~ of x~ is within QUICK_SINE_ERROR + ARGUMENT_ERROR of
// sin(x), and the extended sine s* within 2^-64 of it: s* lies in
// [s~ - SINE_SLACK, s~ + SINE_SLACK], even after these two ends are rounded
// to doubles (at most 2^-54 each).
constexpr double SINE_SLACK = 0x1p-28;
static_assert(QUICK_SINE_ERROR + ARGUMENT_ERROR + 0x1p-64 + 0x1p-54 < SINE_SLACK);
// The first test works on the double product v~ = peak * s~. The exact
// product v* = peak * s*, rounded to 64 bits, lies within peak * SINE_SLACK
// + 2^-39 (rounding v~, |v~| < 2^15) + 2^-50 (rounding v*) of v~. The
// interval [v~ - slack, v~ + slack], each end rounded to a double (2^-39
// more), holds v* when slack is at least peak * SINE_SLACK + 2^-37.9:
// slack = peak * VALUE_SLACK_SCALE + VALUE_SLACK_FLOOR is, with room for
// its own rounding (relative 2^-53). Where a path fuses peak * s~ -+ slack
// into one rounding, the end is closer still.
constexpr double VALUE_SLACK_SCALE = 2 * SINE_SLACK;
constexpr double VALUE_SLACK_FLOOR = 0x1p-36;
static_assert(VALUE_SLACK_SCALE >= SINE_SLACK * (1 + 0x1p-50));
static_assert(0x1p-39 + 0x1p-50 + 0x1p-39 < VALUE_SLACK_FLOOR);
// Both ends then take the written sample's own roundings (to a float, then
// truncation), so the test asks exactly whether the rounding steps inside
// the interval; the ends are not widened by a float's half ulp.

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
BasicSineGenerator<Ext>::BasicSineGenerator(const ToneParameters& p, VectorPath path) : path_(path) {
  // Full scale times percent is at most 32767 * 100, exact as an integer and
  // as a float.
  const float scaled = static_cast<float>(full_scale_for(p.bit_width) * p.amplitude);
  // Rounding point: the quotient is rounded to 64 bits, then to a float.
  peak_ = (Ext::from_float(scaled) / Ext::from_int(PERCENT)).to_float();
  // Rounding point: as above; 11025 / 1000 becomes 11.0249996185302734375.
  period_ = (Ext::from_int(p.sample_rate) / Ext::from_int(p.frequency)).to_float();

  // Exact: doubling a float.
  twice_pi_ = Ext::from_int(2) * Ext::from_float(PI_FLOAT);
  period_ext_ = Ext::from_float(period_);
  // The product of a 9-bit integer and a 24-bit float is exact; the quotient
  // by 180 is a rounding point.
  phase_angle_ = (Ext::from_int(p.phase) * Ext::from_float(PI_FLOAT)) / Ext::from_int(HALF_TURN_DEGREES);
  peak_ext_ = Ext::from_float(peak_);
  // Only for the quick test: the errors of the quick argument are bounded by
  // ARGUMENT_ERROR, the slack's rounding is covered by VALUE_SLACK_FLOOR.
  quick_.step = (2.0 * static_cast<double>(PI_FLOAT)) / static_cast<double>(period_);
  quick_.phase = phase_angle_.to_double();
  quick_.peak = peak_;
  quick_.slack = quick_.peak * VALUE_SLACK_SCALE + VALUE_SLACK_FLOOR;
}

template <class Ext>
Ext BasicSineGenerator<Ext>::argument(std::int32_t n) const {
  // Exact: twice a float keeps its 24-bit significand, and 24 bits times an
  // integer below 2^31 fit the 64 bits.
  const Ext turn_product = twice_pi_ * Ext::from_int(n);
  // Rounding point: the angle within the cycles so far.
  const Ext cycle_angle = turn_product / period_ext_;
  // Rounding point: the sum.
  return cycle_angle + phase_angle_;
}

template <class Ext>
std::int16_t BasicSineGenerator<Ext>::sample_for_sine(const Ext& s) const {
  // Rounding points: the product is rounded to 64 bits and then to a float.
  // A sine a hair below 1 thus still gives `peak` itself at the crest.
  const float v = (peak_ext_ * s).to_float();
  // Truncation toward zero, not rounding. |v| <= peak <= 32767, so the value
  // always fits 16 bits.
  return static_cast<std::int16_t>(static_cast<std::int32_t>(v));
}

template <class Ext>
std::int16_t BasicSineGenerator<Ext>::accurate_sample(std::int32_t n) const {
  // Rounding point: the sine, rounded to 64 bits.
  return sample_for_sine(Ext::from_parts(extended_sine(argument(n).parts())));
}

// The rounding test, first part (quick_samples): the quick sine s~ of the
// quick argument, v~ = peak * s~, and the written samples of both ends of
// v~ +- slack. Where the two agree they are the sample; elsewhere settle()
// decides.
//
// The written sample is a non-decreasing function of the sine: rounding and
// truncation never reverse an order. If both ends of an interval holding the
// true value give the same sample, so does the true value.

template <class Ext>
std::int16_t BasicSineGenerator<Ext>::settle(std::int32_t n) {
  // Near a step of the written sample: the exact rounding steps at both ends
  // of the sine's interval. The quick sine is computed again in scalar code:
  // the bits the baseline path had, and on the fused paths a value within
  // the same bound, which is all the ends need.
  ++decision_counts_.by_interval_ends;
  const double quick_value = quick_sine(static_cast<double>(n) * quick_.step + quick_.phase);
  const std::int16_t below = sample_for_sine(Ext::from_double(quick_value - SINE_SLACK));
  if (below == sample_for_sine(Ext::from_double(quick_value + SINE_SLACK))) return below;

  // The product lies too close to a rounding boundary to tell: only the
  // extended sine decides.
  ++decision_counts_.by_extended_sine;
  return accurate_sample(n);
}

template <class Ext>
std::int16_t BasicSineGenerator<Ext>::next_sample() {
  const std::int32_t n = sample_index_++;
  ++decision_counts_.samples;
  std::int16_t low = 0;
  std::int16_t high = 0;
  quick_samples(path_, quick_, n, 1, &low, &high);
  return low == high ? low : settle(n);
}

template <class Ext>
void BasicSineGenerator<Ext>::fill_block(std::int16_t* buffer, std::int32_t count) {
  // The same as `count` calls of next_sample, arranged for speed: a chunk of
  // quick samples in vector code, the low ends straight into the buffer,
  // then the few samples in doubt settled one by one. The chunk keeps the
  // scratch space small and fixed; it is short enough that most chunks hold
  // no sample in doubt at all and need no scan (in the largest tone, one in
  // two thousand samples is in doubt).
  constexpr std::int32_t CHUNK = 256;
  // The two ends are compared a 64-bit word (four samples) at a time: in
  // nearly every word they agree.
  constexpr std::int32_t WORD = sizeof(std::uint64_t) / sizeof(std::int16_t);
  static_assert(CHUNK % WORD == 0);
  std::int16_t high[CHUNK];
  for (std::int32_t start = 0; start < count; start += CHUNK) {
    const std::int32_t size = std::min(CHUNK, count - start);
    const std::int32_t first = sample_index_;
    std::int16_t* const low = buffer + start;
    sample_index_ += size;
    decision_counts_.samples += size;
    if (!quick_samples(path_, quick_, first, size, low, high)) continue;
    std::int32_t i = 0;
    for (; i + WORD <= size; i += WORD) {
      std::uint64_t low_word, high_word;
      std::memcpy(&low_word, low + i, sizeof low_word);
      std::memcpy(&high_word, high + i, sizeof high_word);
      if (low_word == high_word) continue;
      for (std::int32_t j = i; j < i + WORD; ++j) {
        if (low[j] != high[j]) low[j] = settle(first + j);
      }
    }
    for (; i < size; ++i) {
      if (low[i] != high[i]) low[i] = settle(first + i);
    }
  }
}

// Both kinds are built where the hardware has the format, so that tests and
// the benchmark can set them side by side.
#ifdef TONEGEN_HAVE_NATIVE_EXTENDED
template class BasicSineGenerator<NativeExtended>;
#endif
template class BasicSineGenerator<PortableExtended>;
