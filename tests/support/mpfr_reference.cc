#include "mpfr_reference.h"

#include <cstdint>
#include <mpfr.h>

namespace mpfr_reference {
namespace {

constexpr mpfr_prec_t EXTENDED_PRECISION = 64;

// A 64-bit MPFR variable that frees itself.
struct Real {
  Real() { mpfr_init2(v, EXTENDED_PRECISION); }
  ~Real() { mpfr_clear(v); }
  Real(const Real&) = delete;
  Real& operator=(const Real&) = delete;
  mpfr_t v;
};

void set_parts(mpfr_t out, const ExtendedParts& b) {
  mpfr_set_uj(out, b.significand, MPFR_RNDN);  // exact: 64 bits fit
  mpfr_mul_2si(out, out, b.exponent - 63, MPFR_RNDN);
  if (b.negative) mpfr_neg(out, out, MPFR_RNDN);
}

ExtendedParts get_parts(const mpfr_t in) {
  if (mpfr_zero_p(in)) return ExtendedParts{};
  Real scaled;
  mpfr_abs(scaled.v, in, MPFR_RNDN);
  // MPFR's exponent puts the leading bit at 2^(exp - 1).
  const auto exponent = static_cast<std::int32_t>(mpfr_get_exp(in) - 1);
  mpfr_mul_2si(scaled.v, scaled.v, 63 - exponent, MPFR_RNDN);
  return ExtendedParts{mpfr_sgn(in) < 0, exponent, static_cast<std::uint64_t>(mpfr_get_uj(scaled.v, MPFR_RNDN))};
}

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
  set_parts(in.v, x);
  mpfr_sin(out.v, in.v, MPFR_RNDN);
  return get_parts(out.v);
}

bool near_rounding_boundary(float peak, const ExtendedParts& s, double relative) {
  constexpr mpfr_prec_t WIDE = 256;
  mpfr_t product, scaled;
  mpfr_inits2(WIDE, product, scaled, static_cast<mpfr_ptr>(nullptr));
  Real s64, rounded;
  set_parts(s64.v, s);
  mpfr_mul_d(product, s64.v, peak, MPFR_RNDN);  // exact: 64 + 24 bits
  std::int16_t samples[2];
  const double factors[2] = {1.0 - relative, 1.0 + relative};
  for (int i = 0; i < 2; ++i) {
    mpfr_mul_d(scaled, product, factors[i], MPFR_RNDN);
    mpfr_set(rounded.v, scaled, MPFR_RNDN);  // to 64 bits, as the product step does
    Real as_float;
    mpfr_set_flt(as_float.v, mpfr_get_flt(rounded.v, MPFR_RNDN), MPFR_RNDN);
    samples[i] = static_cast<std::int16_t>(mpfr_get_si(as_float.v, MPFR_RNDZ));
  }
  mpfr_clears(product, scaled, static_cast<mpfr_ptr>(nullptr));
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
  mpfr_set_flt(st.twice_pi.v, pi_value, MPFR_RNDN);
  mpfr_mul_ui(st.twice_pi.v, st.twice_pi.v, 2, MPFR_RNDN);

  mpfr_set_ui(t.v, p.sample_rate, MPFR_RNDN);
  mpfr_div_ui(t.v, t.v, p.frequency, MPFR_RNDN);
  period_ = mpfr_get_flt(t.v, MPFR_RNDN);
  mpfr_set_flt(st.period.v, period_, MPFR_RNDN);

  mpfr_set_flt(st.phase_angle.v, pi_value, MPFR_RNDN);
  mpfr_mul_ui(st.phase_angle.v, st.phase_angle.v, p.phase, MPFR_RNDN);
  mpfr_div_ui(st.phase_angle.v, st.phase_angle.v, 180, MPFR_RNDN);

  mpfr_set_si(t.v, full_scale_of(p.bit_width) * p.amplitude, MPFR_RNDN);
  mpfr_div_ui(t.v, t.v, 100, MPFR_RNDN);
  peak_ = mpfr_get_flt(t.v, MPFR_RNDN);
  mpfr_set_flt(st.peak.v, peak_, MPFR_RNDN);

  st.total = static_cast<std::int32_t>(p.duration) * p.sample_rate;
}

ReferenceTone::~ReferenceTone() { delete state_; }

ExtendedParts ReferenceTone::argument(std::int32_t n) const {
  Real x;
  mpfr_mul_si(x.v, state_->twice_pi.v, n, MPFR_RNDN);
  mpfr_div(x.v, x.v, state_->period.v, MPFR_RNDN);
  mpfr_add(x.v, x.v, state_->phase_angle.v, MPFR_RNDN);
  return get_parts(x.v);
}

SampleSteps ReferenceTone::steps(std::int32_t n) const {
  SampleSteps out;
  out.x = argument(n);
  Real x, s, v;
  set_parts(x.v, out.x);
  mpfr_sin(s.v, x.v, MPFR_RNDN);
  out.s = get_parts(s.v);
  mpfr_mul(v.v, state_->peak.v, s.v, MPFR_RNDN);
  out.v = mpfr_get_flt(v.v, MPFR_RNDN);
  Real vf;
  mpfr_set_flt(vf.v, out.v, MPFR_RNDN);
  out.sample = static_cast<std::int16_t>(mpfr_get_si(vf.v, MPFR_RNDZ));
  return out;
}

std::vector<std::int16_t> ReferenceTone::samples() const {
  std::vector<std::int16_t> out;
  out.reserve(static_cast<std::size_t>(state_->total));
  for (std::int32_t n = 0; n < state_->total; ++n) out.push_back(steps(n).sample);
  return out;
}

}  // namespace mpfr_reference
