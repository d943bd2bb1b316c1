// SPDX-License-Identifier: MIT
#pragma once

// TONEGEN_VECTOR_PATH: the vector code the quick tests of both computations
// run in this process, for the program's tests and benchmarks. The samples
// are the same on every path; only the speed differs.

#include <optional>
#include <string>

inline constexpr char VECTOR_PATH_VARIABLE[] = "TONEGEN_VECTOR_PATH";

// Makes every generator made afterwards take the path named by `value`, the
// variable's value (see vector_path_name: "sse2", "avx2", "avx512", or
// "portable" off x86-64); nullptr or empty leaves the fastest. A name this
// machine has no path for is refused: the message, naming the paths it
// has, and nothing is changed.
std::optional<std::string> choose_vector_path(const char* value);
