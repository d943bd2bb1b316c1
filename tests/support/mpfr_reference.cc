// SPDX-License-Identifier: MIT
#include "mpfr_reference.h"

#include <cstdint>
#include <mpfr.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>

#include "mpfr_values.h"
#include "tone/program_pi.h"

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

ReferenceTone::ReferenceTone(const ToneParameters& p) : state_(new State), parameters_(p) {
  State& st = *state_;
  Real t;
  mpfr_set_flt(st.twice_pi.get(), PI_FLOAT, MPFR_RNDN);
  mpfr_mul_ui(st.twice_pi.get(), st.twice_pi.get(), 2, MPFR_RNDN);

  mpfr_set_ui(t.get(), p.sample_rate, MPFR_RNDN);
  mpfr_div_ui(t.get(), t.get(), p.frequency, MPFR_RNDN);
  period_ = mpfr_get_flt(t.get(), MPFR_RNDN);
  mpfr_set_flt(st.period.get(), period_, MPFR_RNDN);

  mpfr_set_flt(st.phase_angle.get(), PI_FLOAT, MPFR_RNDN);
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

namespace {

// The first line of a tone's file: the format, and the build of this code
// that wrote it (the time this file was compiled), so that no other build
// takes it.
const std::string FILE_HEADER = "tonegen MPFR reference tone, format 1, built " __DATE__ " " __TIME__ "\n";
// Per sample: the sample (2 bytes), the argument's sign (1), exponent (4)
// and significand (8), each integer low byte first.
constexpr std::size_t RECORD_BYTES = 15;

std::filesystem::path file_of(const ToneParameters& p) {
  return std::filesystem::path(TONEGEN_REFERENCE_TONES) /
         ("tone_" + std::to_string(p.sample_rate) + "_" + std::to_string(p.frequency) + "_" +
          std::to_string(p.duration) + "_" + std::to_string(p.amplitude) + "_" + std::to_string(p.phase) + "_" +
          std::to_string(p.bit_width) + ".bin");
}

void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
std::uint64_t get(const char* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
  return value;
}

// Reads the file of a tone of `count` samples; false when there is none
// written by this build, or it is short.
bool read_tone(const std::filesystem::path& path, std::size_t count, std::vector<std::int16_t>& samples,
               std::vector<ExtendedParts>& arguments) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() != FILE_HEADER.size() + count * RECORD_BYTES ||
      bytes.compare(0, FILE_HEADER.size(), FILE_HEADER) != 0) {
    return false;
  }
  samples.resize(count);
  arguments.resize(count);
  const char* record = bytes.data() + FILE_HEADER.size();
  for (std::size_t n = 0; n < count; ++n, record += RECORD_BYTES) {
    samples[n] = static_cast<std::int16_t>(static_cast<std::uint16_t>(get(record, 2)));
    arguments[n] =
        ExtendedParts{get(record + 2, 1) != 0,
                      static_cast<std::int32_t>(static_cast<std::uint32_t>(get(record + 3, 4))), get(record + 7, 8)};
  }
  return true;
}

// Writes the file of a tone, whole or not at all: into a file of its own
// first, then renamed, so that a process reading at the same time sees
// either no file or the complete one. A failure leaves no file, which only
// costs the next process the computation.
void write_tone(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
                const std::vector<ExtendedParts>& arguments) {
  std::string bytes = FILE_HEADER;
  bytes.reserve(FILE_HEADER.size() + samples.size() * RECORD_BYTES);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    put(bytes, static_cast<std::uint16_t>(samples[n]), 2);
    put(bytes, arguments[n].negative ? 1 : 0, 1);
    put(bytes, static_cast<std::uint32_t>(arguments[n].exponent), 4);
    put(bytes, arguments[n].significand, 8);
  }
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  const std::filesystem::path partial = path.string() + "." + std::to_string(getpid()) + ".partial";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
      std::filesystem::remove(partial, error);
      return;
    }
  }
  std::filesystem::rename(partial, path, error);
  if (error) std::filesystem::remove(partial, error);
}

}  // namespace

void ReferenceTone::load_whole_tone() const {
  if (loaded_) return;
  loaded_ = true;
  const auto count = static_cast<std::size_t>(state_->total);
  const std::filesystem::path path = file();
  if (read_tone(path, count, samples_, arguments_)) return;
  samples_.clear();
  arguments_.clear();
  samples_.reserve(count);
  arguments_.reserve(count);
  for (std::int32_t n = 0; n < state_->total; ++n) {
    const SampleSteps s = steps(n);
    samples_.push_back(s.sample);
    arguments_.push_back(s.x);
  }
  write_tone(path, samples_, arguments_);
}

std::filesystem::path ReferenceTone::file() const { return file_of(parameters_); }

const std::vector<std::int16_t>& ReferenceTone::samples() const {
  load_whole_tone();
  return samples_;
}

const std::vector<ExtendedParts>& ReferenceTone::arguments() const {
  load_whole_tone();
  return arguments_;
}

}  // namespace mpfr_reference
