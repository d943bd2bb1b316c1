// SPDX-License-Identifier: MIT
#pragma once

// What the unit tests ask of the system where POSIX systems and Windows
// spell it differently: the environment, and the flags of a descriptor a
// test opens for itself.

#include <fcntl.h>

#include <cstdlib>

#ifdef _WIN32
// Not inherited by programs the test would start; bytes unchanged.
inline constexpr int TEST_OPEN_FLAGS = _O_NOINHERIT | _O_BINARY;

inline int set_environment(const char* name, const char* value) { return ::_putenv_s(name, value); }
// An empty value removes the variable.
inline int unset_environment(const char* name) { return ::_putenv_s(name, ""); }
#else
// Not inherited by programs the test would start.
inline constexpr int TEST_OPEN_FLAGS = O_CLOEXEC;

inline int set_environment(const char* name, const char* value) { return ::setenv(name, value, 1); }
inline int unset_environment(const char* name) { return ::unsetenv(name); }
#endif
