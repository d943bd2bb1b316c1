// SPDX-License-Identifier: MIT
// Writes the MPFR reference of one whole tone into the build tree, unless
// this build already wrote it: the setup of the ctest fixture
// tonegen_mpfr_tones (tests/CMakeLists.txt). The tone's six settings are the
// arguments, in the order the dialog asks for them.

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "make_tone.h"
#include "mpfr_reference.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s RATE FREQUENCY DURATION AMPLITUDE PHASE BIT-WIDTH\n", argv[0]);
    return 2;
  }
  int settings[6];
  for (int i = 0; i < 6; ++i) settings[i] = std::atoi(argv[i + 1]);
  const mpfr_reference::ReferenceTone tone(
      make_tone(static_cast<std::uint16_t>(settings[0]), static_cast<std::uint16_t>(settings[1]),
                static_cast<std::uint16_t>(settings[2]), static_cast<std::uint16_t>(settings[3]),
                static_cast<std::uint16_t>(settings[4]), static_cast<std::int16_t>(settings[5])));
  const std::size_t count = tone.samples().size();
  if (!std::filesystem::exists(tone.file())) {
    std::fprintf(stderr, "%s: could not write %s\n", argv[0], tone.file().c_str());
    return 1;
  }
  std::printf("%zu samples in %s\n", count, tone.file().c_str());
  return 0;
}
