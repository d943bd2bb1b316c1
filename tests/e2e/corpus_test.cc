// SPDX-License-Identifier: MIT
// Every tone of the shared corpus, written by the built program, must equal
// the MPFR computation byte for byte: the legacy tones (tones.txt, through
// the dialog) the MPFR computation of the same steps, the ideal tones
// (ideal_tones.txt, through the command line) MPFR's correctly rounded
// samples. The same corpus is written on other platforms and compared with
// these files (see tests/corpus/make_corpus.sh), so this pins all of them to
// MPFR.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "driver/command_line.h"
#include "make_tone.h"
#include "mpfr_ideal_reference.h"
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

struct IdealCorpusTone {
  std::string name;
  std::vector<std::string> options;
};

std::vector<IdealCorpusTone> read_ideal_corpus() {
  std::ifstream in(TONEGEN_IDEAL_CORPUS);
  std::vector<IdealCorpusTone> tones;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    IdealCorpusTone t;
    fields >> t.name;
    for (std::string word; fields >> word;) t.options.push_back(word);
    tones.push_back(t);
  }
  return tones;
}

void PrintTo(const IdealCorpusTone& t, std::ostream* os) {
  *os << t.name << ":";
  for (const std::string& o : t.options) *os << " " << o;
}

// The settings the options stand for, as the program's parser reads them
// (its own unit tests pin that reading to the options' text).
IdealTone ideal_tone_of(const IdealCorpusTone& t) {
  std::vector<std::string> words = {"tonegen"};
  words.insert(words.end(), t.options.begin(), t.options.end());
  words.push_back("unused.raw");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const CommandLine command = parse_command_line(static_cast<int>(words.size()), argv.data());
  EXPECT_EQ(command.action, CommandLine::Action::write_tone) << command.error;
  const IdealTone* tone = std::get_if<IdealTone>(&command.settings);
  EXPECT_NE(tone, nullptr);
  return tone != nullptr ? *tone : IdealTone{};
}

// Sample `index` of a raw file of `format`, low byte first: the signed
// integer (u8 less its offset of 128), or the binary32's bits for f32.
std::int32_t decoded_sample(const std::string& bytes, std::size_t index, SampleFormat format) {
  const std::size_t width = format == SampleFormat::u8    ? 1
                            : format == SampleFormat::s16 ? 2
                            : format == SampleFormat::s24 ? 3
                                                          : 4;
  std::uint32_t u = 0;
  for (std::size_t b = 0; b < width; ++b)
    u |= std::uint32_t{static_cast<unsigned char>(bytes[index * width + b])} << (8 * b);
  switch (format) {
    case SampleFormat::u8: return static_cast<std::int32_t>(u) - 128;
    case SampleFormat::s16: return static_cast<std::int16_t>(static_cast<std::uint16_t>(u));
    case SampleFormat::s24: return static_cast<std::int32_t>(u << 8) >> 8;
    case SampleFormat::s32:
    case SampleFormat::f32: return static_cast<std::int32_t>(u);
  }
  return 0;
}

class IdealCorpusTest : public testing::TestWithParam<IdealCorpusTone> {};

TEST_P(IdealCorpusTest, ToneEqualsTheMpfrComputation) {
  const IdealCorpusTone& t = GetParam();
  const IdealTone tone = ideal_tone_of(t);
  ScratchDirectory dir;
  RunOptions options;
  options.address_space_limit = BOUNDED_MEMORY;
  options.arguments = t.options;
  options.arguments.insert(options.arguments.end(), {"-t", "raw", "tone.raw"});
  const RunResult run = run_tonegen("", dir.path(), options);
  ASSERT_TRUE(exited_with(run, 0)) << run.err;
  const std::string bytes = read_file(dir.path() / "tone.raw").value_or("");
  const std::size_t channels = tone.channels;
  ASSERT_EQ(bytes.size(), tone.samples * channels *
                              (tone.format == SampleFormat::u8    ? 1
                               : tone.format == SampleFormat::s16 ? 2
                               : tone.format == SampleFormat::s24 ? 3
                                                                  : 4));
  // Every sample of a tone up to MPFR_CHECKED_SAMPLES long; of a longer one
  // (the largest tone, 1,323,000 samples) an evenly spread subset of that
  // many and its last samples, so that the check stays within seconds under
  // the sanitizers. The whole file is still compared byte for byte across
  // platforms.
  constexpr std::uint64_t MPFR_CHECKED_SAMPLES = 100'000;
  const std::uint64_t stride = tone.samples / MPFR_CHECKED_SAMPLES + 1;
  const std::uint64_t tail = tone.samples > MPFR_CHECKED_SAMPLES ? tone.samples - MPFR_CHECKED_SAMPLES / 100 : 0;
  std::uint64_t mismatches = 0;
  for (std::uint64_t k = 0; k < tone.samples; k += k >= tail ? 1 : stride) {
    const std::int32_t expected = mpfr_ideal_reference::sample(tone, k);
    for (std::size_t c = 0; c < channels; ++c) {
      const std::int32_t got = decoded_sample(bytes, k * channels + c, tone.format);
      if (got != expected && ++mismatches <= 5) {
        ADD_FAILURE() << "sample " << k << " channel " << c << ": " << got << ", MPFR gives " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

std::string ideal_tone_name(const testing::TestParamInfo<IdealCorpusTone>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, IdealCorpusTest, testing::ValuesIn(read_ideal_corpus()), ideal_tone_name);

TEST(CorpusFileTest, HoldsIdealTones) {
  EXPECT_FALSE(read_ideal_corpus().empty()) << "no tone in " << TONEGEN_IDEAL_CORPUS;
}

}  // namespace
}  // namespace e2e
