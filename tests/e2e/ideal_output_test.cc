// SPDX-License-Identifier: MIT
// The ideal tone's files as the built program writes them: every channel
// carries the mono samples, the WAV file of every format is its header, the
// raw samples and the pad, and other programs read it as such, and every
// vector path TONEGEN_VECTOR_PATH names writes the same bytes. The sample
// values themselves are checked against MPFR by the generator's own tests.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "numeric/vector_path.h"
#include "run_support.h"
#include "scratch_directory.h"

namespace {

using e2e::RunResult;
using Arguments = std::vector<std::string>;

constexpr int EXIT_USAGE = 2;

Arguments with(Arguments arguments, const Arguments& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

class IdealOutputTest : public testing::Test {
 protected:
  RunResult run(Arguments arguments, std::vector<std::string> environment = {}) {
    e2e::RunOptions options;
    options.address_space_limit = e2e::BOUNDED_MEMORY;
    options.arguments = std::move(arguments);
    options.environment = std::move(environment);
    return e2e::run_tonegen("", dir_.path(), options);
  }

  // Runs the program, which must succeed silently, and returns the file.
  std::string written(const Arguments& arguments, const std::string& name, std::vector<std::string> environment = {}) {
    const RunResult r = run(with(arguments, {name}), std::move(environment));
    EXPECT_TRUE(e2e::exited_with(r, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    const std::optional<std::string> bytes = e2e::read_file(dir_.path() / name);
    if (!bytes) ADD_FAILURE() << name << " was not written";
    return bytes.value_or("");
  }

  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

  ScratchDirectory dir_;
};

struct Format {
  const char* name;
  Arguments option;   // the options that choose it
  std::size_t bytes;  // of one sample
};

const Format FORMATS[] = {
    {"u8", {"-b", "8"}, 1}, {"s16", {"-b", "16"}, 2}, {"s24", {"--bits=24"}, 3},
    {"s32", {"-b32"}, 4},   {"f32", {"--float"}, 4},
};

// One block of 16384 frames and three more: a block edge inside the tone,
// and an odd length, which a WAV file of odd frames pads.
constexpr std::uint64_t FRAMES = 16384 + 3;

// A tone of FRAMES frames in `format` with `channels` channels, at a level
// and phase that leave few samples at full scale or zero.
Arguments tone_of(const Format& format, int channels) {
  return with({"-r", "48000", "-f", "997.5", "-a", "-3dB", "-p", "30", "-n", std::to_string(FRAMES), "-c",
               std::to_string(channels)},
              format.option);
}

TEST_F(IdealOutputTest, EveryChannelCarriesTheMonoSamples) {
  for (const Format& format : FORMATS) {
    SCOPED_TRACE(format.name);
    const std::string mono = written(tone_of(format, 1), "mono.raw");
    ASSERT_EQ(mono.size(), FRAMES * format.bytes);
    // Not one value repeated: a tone, with both signs.
    std::set<std::string> values;
    for (std::size_t i = 0; i < mono.size(); i += format.bytes) values.insert(mono.substr(i, format.bytes));
    EXPECT_GT(values.size(), 100u);

    for (const int channels : {2, 6, 8}) {
      SCOPED_TRACE(testing::Message() << channels << " channels");
      const std::string name = std::to_string(channels) + ".raw";
      const std::string frames = written(tone_of(format, channels), name);
      ASSERT_EQ(frames.size(), FRAMES * channels * format.bytes);
      std::size_t differing = 0;
      for (std::uint64_t i = 0; i < FRAMES; ++i) {
        const std::string_view sample = std::string_view(mono).substr(i * format.bytes, format.bytes);
        for (int ch = 0; ch < channels; ++ch) {
          differing += std::string_view(frames).substr((i * channels + ch) * format.bytes, format.bytes) != sample;
        }
      }
      EXPECT_EQ(differing, 0u);
      std::filesystem::remove(dir_.path() / name);
    }
  }
}

// ---- WAV of every format, read back ----

struct WavCase {
  const char* name;
  const Format& format;
  int channels;
  const char* type;     // --type
  std::size_t header;   // bytes before the samples
  const char* codec;    // ffprobe's codec_name
  const char* sndfile;  // libsndfile's SF_FORMAT_* code: container in the upper half, encoding in the lower
};

// The 44-byte PCM header for 8 and 16 bits of one or two channels, the
// 68-byte extensible one for more bits or channels, 80 bytes with float's
// fact chunk; RF64 adds its 36-byte ds64 chunk. libsndfile's codes: WAV
// 0x01, WAVEX 0x13, RF64 0x22; PCM_16 2, PCM_24 3, PCM_32 4, PCM_U8 5,
// FLOAT 6.
const WavCase WAV_CASES[] = {
    {"U8Mono", FORMATS[0], 1, "wav", 44, "pcm_u8", "0x00010005"},
    {"U8FivePointOne", FORMATS[0], 6, "wav", 68, "pcm_u8", "0x00130005"},
    {"S16Mono", FORMATS[1], 1, "wav", 44, "pcm_s16le", "0x00010002"},
    {"S16Stereo", FORMATS[1], 2, "wav", 44, "pcm_s16le", "0x00010002"},
    {"S24Mono", FORMATS[2], 1, "wav", 68, "pcm_s24le", "0x00130003"},
    {"S24Stereo", FORMATS[2], 2, "wav", 68, "pcm_s24le", "0x00130003"},
    {"S32SevenPointOne", FORMATS[3], 8, "wav", 68, "pcm_s32le", "0x00130004"},
    {"FloatMono", FORMATS[4], 1, "wav", 80, "pcm_f32le", "0x00130006"},
    {"FloatStereo", FORMATS[4], 2, "wav", 80, "pcm_f32le", "0x00130006"},
    {"Rf64S16Mono", FORMATS[1], 1, "rf64", 44 + 36, "pcm_s16le", "0x00220002"},
    {"Rf64S24Stereo", FORMATS[2], 2, "rf64", 68 + 36, "pcm_s24le", "0x00220003"},
    {"Rf64FloatMono", FORMATS[4], 1, "rf64", 80 + 36, "pcm_f32le", "0x00220006"},
};

void PrintTo(const WavCase& c, std::ostream* os) { *os << c.name; }

class IdealWavTest : public IdealOutputTest, public testing::WithParamInterface<WavCase> {};

// "key=value" or "key : value" lines; any other line lands under "", so
// that a stray message shows.
std::map<std::string, std::string> key_values(const std::string& text, char separator) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(text);
  const auto trimmed = [](const std::string& s) {
    const std::size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(' ') - first + 1);
  };
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(separator);
    if (at == std::string::npos) {
      fields[""] += line + "\n";
    } else {
      fields[trimmed(line.substr(0, at))] = trimmed(line.substr(at + 1));
    }
  }
  return fields;
}

TEST_P(IdealWavTest, HeaderThenTheRawSamplesAsOtherProgramsReadThem) {
  const WavCase& c = GetParam();
  const Arguments tone = tone_of(c.format, c.channels);
  const std::string raw = written(tone, "tone.raw");
  const std::string wav = written(with(tone, {"-t", c.type}), "tone.wav");
  ASSERT_EQ(raw.size(), FRAMES * c.channels * c.format.bytes);
  const std::size_t pad = raw.size() % 2;
  ASSERT_EQ(wav.size(), c.header + raw.size() + pad);
  EXPECT_EQ(wav.substr(0, 4), std::string(c.type) == "rf64" ? "RF64" : "RIFF");
  EXPECT_TRUE(e2e::same_bytes(std::string_view(wav).substr(c.header, raw.size()), raw));
  EXPECT_EQ(wav.substr(c.header + raw.size()), std::string(pad, '\0'));

  // ffprobe, with any warning about the file among the fields.
  const std::optional<std::string> probe = e2e::command_output(
      "ffprobe -v warning -show_entries stream=codec_name,sample_rate,channels,bits_per_sample,duration_ts "
      "-of default=noprint_wrappers=1 " +
      path("tone.wav") + " 2>&1");
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(key_values(*probe, '='), (std::map<std::string, std::string>{
                                         {"codec_name", c.codec},
                                         {"sample_rate", "48000"},
                                         {"channels", std::to_string(c.channels)},
                                         {"bits_per_sample", std::to_string(8 * c.format.bytes)},
                                         {"duration_ts", std::to_string(FRAMES)},
                                     }));

  // libsndfile: its summary below the dashes, and no chunk size it finds
  // wrong ("RIFF : 43 (should be 42)").
  const std::optional<std::string> info = e2e::command_output("sndfile-info " + path("tone.wav") + " 2>&1");
  ASSERT_TRUE(info.has_value());
  const std::size_t summary = info->find("\n----");
  ASSERT_NE(summary, std::string::npos) << *info;
  const std::map<std::string, std::string> fields = key_values(info->substr(summary), ':');
  EXPECT_EQ(fields.at("Sample Rate"), "48000");
  EXPECT_EQ(fields.at("Frames"), std::to_string(FRAMES));
  EXPECT_EQ(fields.at("Channels"), std::to_string(c.channels));
  EXPECT_EQ(fields.at("Format"), c.sndfile);
  EXPECT_EQ(info->find("(should be"), std::string::npos) << *info;
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, IdealWavTest, testing::ValuesIn(WAV_CASES),
                         [](const testing::TestParamInfo<WavCase>& tested) { return std::string(tested.param.name); });

// A WAV file whose RIFF sizes would pass 32 bits opens RF64 by itself: 2^30
// samples of 32 bits are 4 GiB of data. Only the header is read, through a
// pipe that the reader closes, so that nothing of that size is written.
TEST_F(IdealOutputTest, WavPast4GiBOpensRf64ByItself) {
  struct Case {
    std::uint64_t samples;
    const char* container;
  };
  // 2^30 - 16 samples: 2^32 - 64 bytes of data, a RIFF size of 2^32 - 28.
  const Case cases[] = {{(std::uint64_t{1} << 30) - 16, "RIFF"}, {std::uint64_t{1} << 30, "RF64"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    const std::optional<std::string> head = e2e::command_output(
        std::string(TONEGEN_BINARY) + " -r 1000000 -b 32 -t wav -n " + std::to_string(c.samples) + " - | head -c 4");
    EXPECT_EQ(head, c.container);
  }
}

// ---- TONEGEN_VECTOR_PATH ----

std::string vector_path(VectorPath path) { return std::string("TONEGEN_VECTOR_PATH=") + vector_path_name(path); }

TEST_F(IdealOutputTest, EveryVectorPathWritesTheSameBytes) {
  const Arguments computations[] = {
      {"-r", "44100", "-f", "997", "-d", "1", "-b", "24", "-c", "2"},
      {"--legacy", "-r", "44100", "-f", "19997", "-d", "1"},
  };
  for (const Arguments& arguments : computations) {
    SCOPED_TRACE(arguments.front());
    const std::string fastest = written(arguments, "fastest.raw");
    // Empty is as if unset.
    EXPECT_TRUE(e2e::same_bytes(written(arguments, "empty.raw", {"TONEGEN_VECTOR_PATH="}), fastest));
    for (const VectorPath path : supported_vector_paths()) {
      SCOPED_TRACE(vector_path_name(path));
      EXPECT_TRUE(e2e::same_bytes(written(arguments, "forced.raw", {vector_path(path)}), fastest));
    }
  }
}

TEST_F(IdealOutputTest, VectorPathThisMachineLacksIsRefused) {
  std::string supported;
  const auto paths = supported_vector_paths();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) supported += i + 1 == paths.size() ? " or " : ", ";
    supported += vector_path_name(paths[i]);
  }
  std::vector<std::string> lacking = {"avx1024", "SSE2", "neon"};
  for (const VectorPath path : {VectorPath::avx2, VectorPath::avx512}) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) lacking.push_back(vector_path_name(path));
  }
  for (const std::string& name : lacking) {
    SCOPED_TRACE(name);
    const RunResult r = run({"-n", "100", "x.raw"}, {"TONEGEN_VECTOR_PATH=" + name});
    EXPECT_TRUE(e2e::exited_with(r, EXIT_USAGE));
    EXPECT_EQ(r.err, "tonegen: TONEGEN_VECTOR_PATH=" + name + ": not supported here; use " + supported + "\n");
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{});
  }
}

}  // namespace
