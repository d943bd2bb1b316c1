// Placeholder until the own sine lands: the C library's.
#include "tone/extended_sine.h"
#include <cmath>
#include "tone/native_extended.h"
ExtendedBits extended_sine(const ExtendedBits& x) {
  return NativeExtended::from_double(0).from_bits(x).bits().significand == 0 ? ExtendedBits{} :
    [&] { NativeExtended v = NativeExtended::from_bits(x); v.value = sinl(v.value); return v.bits(); }();
}
