// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

// The seven answers of the dialog. The driver fills and range-tests every
// field before anything below it reads them, so the tone code may rely on the
// ranges noted here.
struct ToneParameters {
  std::string file_name;          // from the dialog: at most MAX_FILE_NAME characters, no white
                                  // space; empty from the command line, which keeps FILE itself
  std::uint16_t sample_rate = 0;  // samples per second, 4000 to 44100
  std::uint16_t frequency = 0;    // Hz, 4 to 19997
  std::uint16_t duration = 0;     // whole seconds, 0 to 30
  std::uint16_t amplitude = 0;    // percent of full scale, 0 to 100
  std::uint16_t phase = 0;        // whole degrees, 0 to 360
  std::int16_t bit_width = 16;    // 8, 12 or 16
};

// Longest file name the program accepts. Longer names are refused whole
// rather than cut, so a file is never created under a name nobody typed.
inline constexpr std::size_t MAX_FILE_NAME = 127;
