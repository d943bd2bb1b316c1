#include "mpfr_reference.h"

#include <cstdint>
#include <mpfr.h>

#include "mpfr_values.h"

namespace mpfr_reference {

using mpfr_values::get_parts;
using mpfr_values::Real;
using mpfr_values::set_parts;

namespace {

std::int32_t full_scale_of(std::int16_t bit_width) {
  switch (bit_width) {
    case 8: return 127;
    case 12: return 2047;
    default: return 32767;
  }
}

}  // namespace

ExtendedParts sine(const ExtendedParts& x) {
  Real in, out;
  set_parts(in.get(), x);
  mpfr_sin(out.get(), in.get(), MPFR_RNDN);
  return get_parts(out.get());
}

bool near_rounding_boundary(float peak, const ExtendedParts& s, double relative) {
  constexpr mpfr_prec_t WIDE = 256;
  Real product(WIDE), scaled(WIDE);
  Real s64, rounded;
  set_parts(s64.get(), s);
  mpfr_mul_d(product.get(), s64.get(), peak, MPFR_RNDN);  // exact: 64 + 24 bits
  std::int16_t samples[2];
  const double factors[2] = {1.0 - relative, 1.0 + relative};
  for (int i = 0; i < 2; ++i) {
    mpfr_mul_d(scaled.get(), product.get(), factors[i], MPFR_RNDN);
    mpfr_set(rounded.get(), scaled.get(), MPFR_RNDN);  // to 64 bits, as the product step does
    Real as_float;
    mpfr_set_flt(as_float.get(), mpfr_get_flt(rounded.get(), MPFR_RNDN), MPFR_RNDN);
    samples[i] = static_cast<std::int16_t>(mpfr_get_si(as_float.get(), MPFR_RNDZ));
  }
  return samples[0] != samples[1];
}

struct ReferenceTone::State {
  Real twice_pi, period, phase_angle, peak;
  std::int32_t total = 0;
};

ReferenceTone::ReferenceTone(const ToneParameters& p) : state_(new State) {
  State& st = *state_;
  Real t;
  // 3.1415926 as a double, then rounded to a float: 0x40490FDA.
  const float pi_value = static_cast<float>(3.1415926);
  mpfr_set_flt(st.twice_pi.get(), pi_value, MPFR_RNDN);
  mpfr_mul_ui(st.twice_pi.get(), st.twice_pi.get(), 2, MPFR_RNDN);

  mpfr_set_ui(t.get(), p.sample_rate, MPFR_RNDN);
  mpfr_div_ui(t.get(), t.get(), p.frequency, MPFR_RNDN);
  period_ = mpfr_get_flt(t.get(), MPFR_RNDN);
  mpfr_set_flt(st.period.get(), period_, MPFR_RNDN);

  mpfr_set_flt(st.phase_angle.get(), pi_value, MPFR_RNDN);
  mpfr_mul_ui(st.phase_angle.get(), st.phase_angle.get(), p.phase, MPFR_RNDN);
  mpfr_div_ui(st.phase_angle.get(), st.phase_angle.get(), 180, MPFR_RNDN);

  mpfr_set_si(t.get(), full_scale_of(p.bit_width) * p.amplitude, MPFR_RNDN);
  mpfr_div_ui(t.get(), t.get(), 100, MPFR_RNDN);
  peak_ = mpfr_get_flt(t.get(), MPFR_RNDN);
  mpfr_set_flt(st.peak.get(), peak_, MPFR_RNDN);

  st.total = static_cast<std::int32_t>(p.duration) * p.sample_rate;
}

ReferenceTone::~ReferenceTone() { delete state_; }

ExtendedParts ReferenceTone::argument(std::int32_t n) const {
  Real x;
  mpfr_mul_si(x.get(), state_->twice_pi.get(), n, MPFR_RNDN);
  mpfr_div(x.get(), x.get(), state_->period.get(), MPFR_RNDN);
  mpfr_add(x.get(), x.get(), state_->phase_angle.get(), MPFR_RNDN);
  return get_parts(x.get());
}

SampleSteps ReferenceTone::steps(std::int32_t n) const {
  SampleSteps out;
  out.x = argument(n);
  Real x, s, v;
  set_parts(x.get(), out.x);
  mpfr_sin(s.get(), x.get(), MPFR_RNDN);
  out.s = get_parts(s.get());
  mpfr_mul(v.get(), state_->peak.get(), s.get(), MPFR_RNDN);
  out.v = mpfr_get_flt(v.get(), MPFR_RNDN);
  Real vf;
  mpfr_set_flt(vf.get(), out.v, MPFR_RNDN);
  out.sample = static_cast<std::int16_t>(mpfr_get_si(vf.get(), MPFR_RNDZ));
  return out;
}

std::vector<std::int16_t> ReferenceTone::samples() const {
  std::vector<std::int16_t> out;
  out.reserve(static_cast<std::size_t>(state_->total));
  for (std::int32_t n = 0; n < state_->total; ++n) out.push_back(steps(n).sample);
  return out;
}

}  // namespace mpfr_reference
