// Every tone of the shared corpus, written by the built program, must equal
// the MPFR computation of the same steps byte for byte. The same corpus is
// written on other platforms and compared with these files (see
// tests/corpus/make_corpus.sh), so this pins all of them to MPFR.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "mpfr_reference.h"

namespace {

struct CorpusTone {
  std::string name;
  ToneParameters parameters;
};

std::vector<CorpusTone> read_corpus() {
  std::ifstream in(TONEGEN_CORPUS);
  std::vector<CorpusTone> tones;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    CorpusTone t;
    int rate, frequency, duration, amplitude, phase, width;
    fields >> t.name >> rate >> frequency >> duration >> amplitude >> phase >> width;
    t.parameters.sample_rate = static_cast<std::uint16_t>(rate);
    t.parameters.frequency = static_cast<std::uint16_t>(frequency);
    t.parameters.duration = static_cast<std::uint16_t>(duration);
    t.parameters.amplitude = static_cast<std::uint16_t>(amplitude);
    t.parameters.phase = static_cast<std::uint16_t>(phase);
    t.parameters.bit_width = static_cast<std::int16_t>(width);
    tones.push_back(t);
  }
  return tones;
}

std::vector<unsigned char> little_endian_bytes(const std::vector<std::int16_t>& samples) {
  std::vector<unsigned char> bytes;
  for (std::int16_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    bytes.push_back(static_cast<unsigned char>(u & 0xFF));
    bytes.push_back(static_cast<unsigned char>(u >> 8));
  }
  return bytes;
}

// Runs the program with its answers on a pipe; returns its exit status.
int write_with_program(const std::string& file, const ToneParameters& p) {
  FILE* answers = popen((std::string(TONEGEN_BINARY) + " > /dev/null").c_str(), "w");
  if (answers == nullptr) return -1;
  std::fprintf(answers, "%s %d %d %d %d %d %d\n", file.c_str(), p.sample_rate, p.frequency, p.duration,
               p.amplitude, p.phase, p.bit_width);
  return pclose(answers);
}

TEST(CorpusTest, EveryToneEqualsTheMpfrComputation) {
  const std::vector<CorpusTone> tones = read_corpus();
  ASSERT_FALSE(tones.empty());
  char dir_template[] = "/tmp/tonegen-corpus-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  for (const CorpusTone& t : tones) {
    SCOPED_TRACE(t.name);
    const std::string file = std::string(dir_template) + "/" + t.name + ".raw";
    ASSERT_EQ(write_with_program(file, t.parameters), 0);
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> written((std::istreambuf_iterator<char>(in)), {});
    const std::vector<unsigned char> expected = little_endian_bytes(mpfr_reference::ReferenceTone(t.parameters).samples());
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "the file differs from the MPFR computation";
    std::remove(file.c_str());
  }
  rmdir(dir_template);
}

}  // namespace
