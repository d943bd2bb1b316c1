// SPDX-License-Identifier: MIT
#pragma once

// `Extended` is the arithmetic type of the sample computation: the hardware's
// own format where it has a 64-bit significand, otherwise (or when the build
// asks for it with TONEGEN_PORTABLE_EXTENDED) the integer emulation, which
// gives the same results bit for bit on every host.

#include "numeric/native_extended.h"
#include "numeric/portable_extended.h"

#ifndef TONEGEN_PORTABLE_EXTENDED
#define TONEGEN_PORTABLE_EXTENDED 0
#endif

#if defined(TONEGEN_HAVE_NATIVE_EXTENDED) && !TONEGEN_PORTABLE_EXTENDED
using Extended = NativeExtended;
#else
using Extended = PortableExtended;
#endif
