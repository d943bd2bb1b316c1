// SPDX-License-Identifier: MIT
#include "tone/sample_encoders.h"

#include <utility>

#include "tone/sample_format.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define TONEGEN_ENCODE_X86 1
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace {

constexpr unsigned BYTE_BITS = 8;

// What u8 adds to a sample to store it: half its 256 codes, so that zero
// sits in the middle.
constexpr std::uint32_t U8_ZERO_CODE = 128;
static_assert(U8_ZERO_CODE == std::uint32_t{1} << (BYTE_BITS * facts_of(SampleFormat::u8).bytes - 1));

// ---- The portable path ----

// The code of a sample as the file holds it, in the low bytes of the word;
// the bits above are cut when the bytes are stored.
template <std::uint32_t Offset>
inline std::uint32_t code_of(std::int32_t value) {
  // Unsigned arithmetic: value + 128 wraps as the 8-bit code must, and the
  // conversion of a negative int32 is two's complement by definition.
  return static_cast<std::uint32_t>(value) + Offset;
}

// The low bytes of `code`, low byte first, by shifts: the same bytes on
// either byte order.
template <std::size_t... B>
inline void put_bytes(unsigned char* out, std::uint32_t code, std::index_sequence<B...>) {
  ((out[B] = static_cast<unsigned char>(code >> (BYTE_BITS * B))), ...);
}

// One and two channels with the count known to the compiler, which then
// unrolls the channels and vectorizes the loop where it can; any other count
// in a loop of its own.
template <std::size_t Bytes, std::uint32_t Offset, std::size_t Channels>
void encode_portable_fixed(const std::int32_t* values, std::size_t count, unsigned char* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t code = code_of<Offset>(values[i]);
    for (std::size_t c = 0; c < Channels; ++c) {
      put_bytes(out + (i * Channels + c) * Bytes, code, std::make_index_sequence<Bytes>{});
    }
  }
}

template <std::size_t Bytes, std::uint32_t Offset>
void encode_portable(std::uint16_t channels, const std::int32_t* values, std::size_t count, unsigned char* out) {
  if (channels == 1) return encode_portable_fixed<Bytes, Offset, 1>(values, count, out);
  if (channels == 2) return encode_portable_fixed<Bytes, Offset, 2>(values, count, out);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t code = code_of<Offset>(values[i]);
    for (std::uint16_t c = 0; c < channels; ++c, out += Bytes) put_bytes(out, code, std::make_index_sequence<Bytes>{});
  }
}

void encode_portable(SampleFormat format, std::uint16_t channels, const std::int32_t* values, std::size_t count,
                     unsigned char* out) {
  switch (format) {
    case SampleFormat::u8: encode_portable<1, U8_ZERO_CODE>(channels, values, count, out); return;
    case SampleFormat::s16: encode_portable<2, 0>(channels, values, count, out); return;
    case SampleFormat::s24: encode_portable<3, 0>(channels, values, count, out); return;
    // binary32 bits go out exactly as a 32-bit integer's: the generator
    // already made them the pattern.
    case SampleFormat::s32:
    case SampleFormat::f32: encode_portable<4, 0>(channels, values, count, out); return;
  }
}

// ---- The x86-64 paths ----
// Each kernel encodes whole steps of frames and returns how many frames it
// did; the portable loop does the rest. x86-64 stores a vector's lanes low
// byte first, the file's order. The packs saturate, which changes nothing
// for values within +-full scale, the only ones the generator hands over.

#ifdef TONEGEN_ENCODE_X86

inline __m128i load4(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// A vector's lanes each repeated next to itself: its low half, its high half.
struct Doubled {
  __m128i low;
  __m128i high;
};

// One channel's frames go out as they are; two channels repeat each lane.
template <int Channels, class Double>
inline void store_frames(unsigned char* out, __m128i lanes, Double doubled_lanes) {
  if constexpr (Channels == 1) {
    store16(out, lanes);
  } else {
    const Doubled doubled = doubled_lanes(lanes);
    store16(out, doubled.low);
    store16(out + sizeof(__m128i), doubled.high);
  }
}

// u8: 16 frames a step. Values within +-127 pack to int8 exactly; flipping
// the top bit adds 128 modulo 256.
template <int Channels>
std::size_t u8_sse2(const std::int32_t* v, std::size_t count, unsigned char* out) {
  constexpr std::size_t STEP = 16;
  const __m128i zero_code = _mm_set1_epi8(static_cast<char>(U8_ZERO_CODE));
  std::size_t i = 0;
  for (; i + STEP <= count; i += STEP) {
    const __m128i low = _mm_packs_epi32(load4(v + i), load4(v + i + 4));
    const __m128i high = _mm_packs_epi32(load4(v + i + 8), load4(v + i + 12));
    const __m128i codes = _mm_xor_si128(_mm_packs_epi16(low, high), zero_code);
    store_frames<Channels>(out + i * Channels, codes, [](__m128i b) {
      return Doubled{_mm_unpacklo_epi8(b, b), _mm_unpackhi_epi8(b, b)};
    });
  }
  return i;
}

// s16: 8 frames a step.
template <int Channels>
std::size_t s16_sse2(const std::int32_t* v, std::size_t count, unsigned char* out) {
  constexpr std::size_t STEP = 8;
  std::size_t i = 0;
  for (; i + STEP <= count; i += STEP) {
    const __m128i samples = _mm_packs_epi32(load4(v + i), load4(v + i + 4));
    store_frames<Channels>(out + i * 2 * Channels, samples, [](__m128i s) {
      return Doubled{_mm_unpacklo_epi16(s, s), _mm_unpackhi_epi16(s, s)};
    });
  }
  return i;
}

// s32 and f32: 4 frames a step, the int32 lanes as they are.
template <int Channels>
std::size_t s32_sse2(const std::int32_t* v, std::size_t count, unsigned char* out) {
  constexpr std::size_t STEP = 4;
  std::size_t i = 0;
  for (; i + STEP <= count; i += STEP) {
    store_frames<Channels>(out + i * 4 * Channels, load4(v + i), [](__m128i s) {
      return Doubled{_mm_unpacklo_epi32(s, s), _mm_unpackhi_epi32(s, s)};
    });
  }
  return i;
}

// Four runs of 12 bytes, each in bytes 0..11 of its register with zeros
// above, as 48 bytes one after another.
inline void store_four_runs_of_12(unsigned char* out, __m128i r0, __m128i r1, __m128i r2, __m128i r3) {
  store16(out, _mm_or_si128(r0, _mm_slli_si128(r1, 12)));
  store16(out + 16, _mm_or_si128(_mm_srli_si128(r1, 4), _mm_slli_si128(r2, 8)));
  store16(out + 32, _mm_or_si128(_mm_srli_si128(r2, 8), _mm_slli_si128(r3, 4)));
}

// s24: the shuffle keeps the low three bytes of each lane (a mask byte with
// its top bit set gives zero). One channel: 16 frames a step, four vectors
// of four samples; two channels: 8 frames a step, each sample twice.
template <int Channels>
__attribute__((target("ssse3"))) std::size_t s24_ssse3(const std::int32_t* v, std::size_t count, unsigned char* out) {
  constexpr char NONE = -1;
  std::size_t i = 0;
  if constexpr (Channels == 1) {
    constexpr std::size_t STEP = 16;
    const __m128i low3 = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, NONE, NONE, NONE, NONE);
    for (; i + STEP <= count; i += STEP) {
      store_four_runs_of_12(out + i * 3, _mm_shuffle_epi8(load4(v + i), low3), _mm_shuffle_epi8(load4(v + i + 4), low3),
                            _mm_shuffle_epi8(load4(v + i + 8), low3), _mm_shuffle_epi8(load4(v + i + 12), low3));
    }
  } else {
    constexpr std::size_t STEP = 8;
    const __m128i first_two = _mm_setr_epi8(0, 1, 2, 0, 1, 2, 4, 5, 6, 4, 5, 6, NONE, NONE, NONE, NONE);
    const __m128i last_two = _mm_setr_epi8(8, 9, 10, 8, 9, 10, 12, 13, 14, 12, 13, 14, NONE, NONE, NONE, NONE);
    for (; i + STEP <= count; i += STEP) {
      const __m128i a = load4(v + i);
      const __m128i b = load4(v + i + 4);
      store_four_runs_of_12(out + i * 6, _mm_shuffle_epi8(a, first_two), _mm_shuffle_epi8(a, last_two),
                            _mm_shuffle_epi8(b, first_two), _mm_shuffle_epi8(b, last_two));
    }
  }
  return i;
}

// Three to MANY_CHANNELS channels: a frame is its code repeated, so the code
// is spread over two vectors stored from the frame's start; what they write
// past the frame, the next frame's stores overwrite. The loop stops while
// two vectors of bytes are still left in `out`, so nothing past it is
// touched.
constexpr std::uint16_t MANY_CHANNELS = 8;
constexpr std::size_t MANY_STORE_BYTES = 2 * sizeof(__m128i);
static_assert(MANY_CHANNELS * MAX_SAMPLE_BYTES <= MANY_STORE_BYTES);

inline void store_spread(unsigned char* out, __m128i first, __m128i second) {
  store16(out, first);
  store16(out + sizeof(__m128i), second);
}

// u8, s16, s32, f32: a width that divides 16 repeats the same in both vectors.
template <std::size_t Bytes, std::uint32_t Offset>
std::size_t many_channels_sse2(std::uint16_t channels, const std::int32_t* v, std::size_t count, unsigned char* out) {
  const std::size_t frame_bytes = std::size_t{channels} * Bytes;
  std::size_t i = 0;
  for (; (count - i) * frame_bytes >= MANY_STORE_BYTES; ++i, out += frame_bytes) {
    const std::uint32_t code = code_of<Offset>(v[i]);
    __m128i spread;
    if constexpr (Bytes == 1) spread = _mm_set1_epi8(static_cast<char>(code));
    if constexpr (Bytes == 2) spread = _mm_set1_epi16(static_cast<short>(code));
    if constexpr (Bytes == 4) spread = _mm_set1_epi32(static_cast<int>(code));
    store_spread(out, spread, spread);
  }
  return i;
}

// s24: the shuffle repeats the low three bytes; byte k of the run is byte
// k mod 3 of the code, so the second vector starts at byte 16 mod 3 = 1.
__attribute__((target("ssse3"))) std::size_t many_channels_s24_ssse3(std::uint16_t channels, const std::int32_t* v,
                                                                     std::size_t count, unsigned char* out) {
  const __m128i first = _mm_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0);
  const __m128i second = _mm_setr_epi8(1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1);
  const std::size_t frame_bytes = std::size_t{channels} * 3;
  std::size_t i = 0;
  for (; (count - i) * frame_bytes >= MANY_STORE_BYTES; ++i, out += frame_bytes) {
    const __m128i code = _mm_cvtsi32_si128(v[i]);
    store_spread(out, _mm_shuffle_epi8(code, first), _mm_shuffle_epi8(code, second));
  }
  return i;
}

std::size_t many_channels(EncodePath path, SampleFormat format, std::uint16_t channels, const std::int32_t* values,
                          std::size_t count, unsigned char* out) {
  switch (format) {
    case SampleFormat::u8: return many_channels_sse2<1, U8_ZERO_CODE>(channels, values, count, out);
    case SampleFormat::s16: return many_channels_sse2<2, 0>(channels, values, count, out);
    case SampleFormat::s24:
      return path == EncodePath::ssse3 ? many_channels_s24_ssse3(channels, values, count, out) : 0;
    case SampleFormat::s32:
    case SampleFormat::f32: return many_channels_sse2<4, 0>(channels, values, count, out);
  }
  return 0;
}

template <int Channels>
std::size_t encode_vectors(EncodePath path, SampleFormat format, const std::int32_t* values, std::size_t count,
                           unsigned char* out) {
  switch (format) {
    case SampleFormat::u8: return u8_sse2<Channels>(values, count, out);
    case SampleFormat::s16: return s16_sse2<Channels>(values, count, out);
    case SampleFormat::s24: return path == EncodePath::ssse3 ? s24_ssse3<Channels>(values, count, out) : 0;
    case SampleFormat::s32:
    case SampleFormat::f32: return s32_sse2<Channels>(values, count, out);
  }
  return 0;
}

#endif  // TONEGEN_ENCODE_X86

struct Support {
  EncodePath paths[3] = {EncodePath::portable};
  std::size_t count = 1;
};

Support find_support() {
  Support s;
#ifdef TONEGEN_ENCODE_X86
  s.paths[s.count++] = EncodePath::sse2;  // every x86-64 machine has it
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) s.paths[s.count++] = EncodePath::ssse3;
#endif
  return s;
}

const Support& support() {
  static const Support s = find_support();
  return s;
}

}  // namespace

const char* encode_path_name(EncodePath path) {
  switch (path) {
    case EncodePath::sse2: return "sse2";
    case EncodePath::ssse3: return "ssse3";
    case EncodePath::portable: break;
  }
  return "portable";
}

std::span<const EncodePath> supported_encode_paths() { return {support().paths, support().count}; }

EncodePath fastest_encode_path() { return supported_encode_paths().back(); }

void encode_samples_on(EncodePath path, SampleFormat format, std::uint16_t channels, const std::int32_t* values,
                       std::size_t count, unsigned char* out) {
  std::size_t done = 0;
#ifdef TONEGEN_ENCODE_X86
  if (path != EncodePath::portable) {
    if (channels == 1) {
      done = encode_vectors<1>(path, format, values, count, out);
    } else if (channels == 2) {
      done = encode_vectors<2>(path, format, values, count, out);
    } else if (channels <= MANY_CHANNELS) {
      done = many_channels(path, format, channels, values, count, out);
    }
  }
#else
  (void)path;
#endif
  const std::size_t frame_bytes = std::size_t{channels} * facts_of(format).bytes;
  encode_portable(format, channels, values + done, count - done, out + done * frame_bytes);
}
