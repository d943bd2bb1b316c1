#pragma once
#include "tone/extended_bits.h"
// sin(x) rounded to the nearest 64-bit-significand value.
ExtendedBits extended_sine(const ExtendedBits& x);
