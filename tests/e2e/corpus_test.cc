// Every tone of the shared corpus, written by the built program, must equal
// the MPFR computation of the same steps byte for byte. The same corpus is
// written on other platforms and compared with these files (see
// tests/corpus/make_corpus.sh), so this pins all of them to MPFR.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "make_tone.h"
#include "run_support.h"
#include "scratch_directory.h"

namespace e2e {
namespace {

struct CorpusTone {
  std::string name;
  std::string answers;  // the six numbers as the program reads them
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
    t.answers = line.substr(t.name.size());
    t.parameters = make_tone(static_cast<std::uint16_t>(rate), static_cast<std::uint16_t>(frequency),
                             static_cast<std::uint16_t>(duration), static_cast<std::uint16_t>(amplitude),
                             static_cast<std::uint16_t>(phase), static_cast<std::int16_t>(width));
    tones.push_back(t);
  }
  return tones;
}

// Names the tone in failure messages instead of dumping its fields.
void PrintTo(const CorpusTone& t, std::ostream* os) { *os << t.name << ":" << t.answers; }

class CorpusTest : public testing::TestWithParam<CorpusTone> {};

TEST_P(CorpusTest, ToneEqualsTheMpfrComputation) {
  const CorpusTone& t = GetParam();
  ScratchDirectory dir;
  const RunResult run = run_tonegen("tone.raw " + t.answers + "\n", dir.path());
  ASSERT_TRUE(exited_with(run, 0));
  EXPECT_TRUE(same_bytes(read_file(dir.path() / "tone.raw").value_or(""), reference_bytes(t.parameters)));
}

// One test per line of the corpus, named after its tone (a test name takes
// letters, digits and underscores only).
std::string tone_name(const testing::TestParamInfo<CorpusTone>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTest, testing::ValuesIn(read_corpus()), tone_name);

// An empty corpus would instantiate no test at all and pass unseen.
TEST(CorpusFileTest, HoldsTones) { EXPECT_FALSE(read_corpus().empty()) << "no tone in " << TONEGEN_CORPUS; }

}  // namespace
}  // namespace e2e
