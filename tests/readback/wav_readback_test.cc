// SPDX-License-Identifier: MIT
// WAV files of every sample format read back by other programs: ffprobe and
// ffmpeg, libsndfile's sndfile-info and sndfile-convert, and sox. Each file
// is what the program writes for a tone, made here from the tone layer
// alone: the header of wav_file_header, a few frames of known samples
// encoded by encode_samples, and the pad byte of an odd length. The readers
// must see the format, rate, channels, bits and frame count the header
// states, complain about nothing, and decode exactly the samples given.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tone/sample_format.h"
#include "tone/tone_settings.h"
#include "tone/wav_header.h"

namespace {

// ---- Running the readers ----

// Every reader is stopped after this long: a reader that hangs fails the
// test instead of holding it up.
constexpr const char* READER_TIME_LIMIT = "timeout 20 ";

struct CommandResult {
  int status = -1;  // as from pclose: 0 when the command exited 0
  std::string out;
};

// Runs `command` through the shell, bounded in time, and returns its
// standard output.
CommandResult run(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((READER_TIME_LIMIT + command).c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.out.append(chunk, n);
  result.status = ::pclose(pipe);
  return result;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "key=value" lines, as ffprobe's default writer prints them; every other
// line lands under "" so that a stray message shows.
std::map<std::string, std::string> key_values(const std::string& text, char separator) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(separator);
    if (at == std::string::npos) {
      fields[""] += line + "\n";
      continue;
    }
    auto trimmed = [](std::string s) {
      const std::size_t first = s.find_first_not_of(' ');
      const std::size_t last = s.find_last_not_of(' ');
      return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
    };
    fields[trimmed(line.substr(0, at))] = trimmed(line.substr(at + 1));
  }
  return fields;
}

// 32-bit words, low byte first, as the readers decode to.
std::vector<std::uint32_t> words_of(const std::string& bytes) {
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t w = 0;
    for (std::size_t b = 4; b-- > 0;) w = w << 8 | static_cast<unsigned char>(bytes[i + b]);
    words.push_back(w);
  }
  return words;
}

// ---- The files ----

// Known samples of each format: 0, +-full scale, +-1 and one more; for
// float the binary32 bits of 0, +-1, 0.5, 2^-24 and -1/6.
std::vector<std::int32_t> samples_of(SampleFormat format) {
  switch (format) {
    case SampleFormat::u8: return {0, 127, -127, 1, -1, 100, -64};
    case SampleFormat::s16: return {0, 32767, -32767, 1, -1, 0x1234, -0x1234};
    case SampleFormat::s24: return {0, 8388607, -8388607, 1, -1, 0x123456, -256};
    case SampleFormat::s32: return {0, 2147483647, -2147483647, 1, -1, 0x12345678, -65536};
    case SampleFormat::f32:
      return {0,          0x3F800000, static_cast<std::int32_t>(0xBF800000),
              0x3F000000, 0x33800000, static_cast<std::int32_t>(0xBE2AAAAB)};
  }
  return {};
}

// What a reader decoding to 32 bits gives for a sample: the integer formats
// scaled to 32 bits (value x 2^(32 - bits), u8 from value + 128 back to
// value), float unchanged.
std::uint32_t decoded_word(SampleFormat format, std::int32_t value) {
  const unsigned bits = 8 * facts_of(format).bytes;
  if (format == SampleFormat::f32) return static_cast<std::uint32_t>(value);
  return static_cast<std::uint32_t>(value) << (32 - bits);
}

struct ReadbackCase {
  const char* name;
  SampleFormat format;
  std::uint16_t channels;
  std::uint32_t rate;
  WavContainer container;
  // What the readers call the stream.
  const char* ffmpeg_codec;
  const char* ffmpeg_layout;   // from the speaker mask; "unknown" without one
  const char* sndfile_format;  // libsndfile's SF_FORMAT_* code of container and encoding
  const char* sox_encoding;
};

constexpr WavContainer RIFF = WavContainer::riff_while_it_fits;
constexpr WavContainer RF64 = WavContainer::rf64;

// libsndfile's codes: container WAV 0x01, WAVEX 0x13, RF64 0x22 in the upper
// half; PCM_16 2, PCM_24 3, PCM_32 4, PCM_U8 5, FLOAT 6 in the lower.
const ReadbackCase CASES[] = {
    // The plain PCM header has no speaker mask: ffmpeg knows no layout.
    {"U8Mono", SampleFormat::u8, 1, 8000, RIFF, "pcm_u8", "unknown", "0x00010005", "Unsigned Integer PCM"},
    {"U8ThreeChannels", SampleFormat::u8, 3, 11025, RIFF, "pcm_u8", "unknown", "0x00130005", "Unsigned Integer PCM"},
    {"S16Mono", SampleFormat::s16, 1, 44100, RIFF, "pcm_s16le", "unknown", "0x00010002", "Signed Integer PCM"},
    {"S16Stereo", SampleFormat::s16, 2, 48000, RIFF, "pcm_s16le", "unknown", "0x00010002", "Signed Integer PCM"},
    {"S16FivePointOne", SampleFormat::s16, 6, 48000, RIFF, "pcm_s16le", "5.1", "0x00130002", "Signed Integer PCM"},
    {"S24Mono", SampleFormat::s24, 1, 96000, RIFF, "pcm_s24le", "mono", "0x00130003", "Signed Integer PCM"},
    {"S24Stereo", SampleFormat::s24, 2, 48000, RIFF, "pcm_s24le", "stereo", "0x00130003", "Signed Integer PCM"},
    {"S32Quad", SampleFormat::s32, 4, 192000, RIFF, "pcm_s32le", "quad", "0x00130004", "Signed Integer PCM"},
    {"FloatMono", SampleFormat::f32, 1, 44100, RIFF, "pcm_f32le", "mono", "0x00130006", "Floating Point PCM"},
    {"FloatSevenPointOne", SampleFormat::f32, 8, 48000, RIFF, "pcm_f32le", "7.1", "0x00130006", "Floating Point PCM"},
    {"Rf64S24Stereo", SampleFormat::s24, 2, 48000, RF64, "pcm_s24le", "stereo", "0x00220003", "Signed Integer PCM"},
    {"Rf64FloatMono", SampleFormat::f32, 1, 44100, RF64, "pcm_f32le", "mono", "0x00220006", "Floating Point PCM"},
};

// A scratch directory for one test, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tonegen-readback.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class WavReadbackTest : public testing::TestWithParam<ReadbackCase> {
 protected:
  void SetUp() override {
    const ReadbackCase& c = GetParam();
    ASSERT_FALSE(dir_.path().empty());
    samples_ = samples_of(c.format);
    IdealTone tone;
    tone.sample_rate = c.rate;
    tone.frequency_micro_hz = 1'000'000'000;
    tone.format = c.format;
    tone.channels = c.channels;
    tone.samples = samples_.size();
    const std::optional<WavFileHeader> header = wav_file_header(tone, c.container);
    ASSERT_TRUE(header.has_value());
    const std::size_t frame_bytes = std::size_t{c.channels} * facts_of(c.format).bytes;
    std::string bytes(reinterpret_cast<const char*>(header->bytes.data()), header->size);
    std::string data(samples_.size() * frame_bytes, '\0');
    encode_samples(c.format, c.channels, samples_.data(), samples_.size(),
                   reinterpret_cast<unsigned char*>(data.data()));
    bytes += data + std::string(header->pad_after_data, '\0');
    file_ = (dir_.path() / "tone.wav").string();
    std::ofstream(file_, std::ios::binary) << bytes;
    ASSERT_EQ(std::filesystem::file_size(file_), bytes.size());
  }

  // The decoded words a reader must give: each frame's sample in every
  // channel.
  std::vector<std::uint32_t> expected_words() const {
    std::vector<std::uint32_t> words;
    for (const std::int32_t value : samples_) {
      for (std::uint16_t ch = 0; ch < GetParam().channels; ++ch)
        words.push_back(decoded_word(GetParam().format, value));
    }
    return words;
  }

  bool is_float() const { return GetParam().format == SampleFormat::f32; }
  std::string bits() const { return std::to_string(8 * facts_of(GetParam().format).bytes); }
  std::string path(const char* name) const { return (dir_.path() / name).string(); }

  ScratchDirectory dir_;
  std::vector<std::int32_t> samples_;
  std::string file_;
};

TEST_P(WavReadbackTest, FfprobeSeesTheStreamAndFfmpegDecodesTheSamples) {
  const ReadbackCase& c = GetParam();
  // -v warning: any warning about the file comes out with the fields.
  const CommandResult probe =
      run("ffprobe -v warning -show_entries stream=codec_name,sample_rate,channels,channel_layout,bits_per_sample,"
          "duration_ts -of default=noprint_wrappers=1 " +
          file_ + " 2>&1");
  ASSERT_EQ(probe.status, 0) << probe.out;
  const std::map<std::string, std::string> fields = key_values(probe.out, '=');
  EXPECT_EQ(fields, (std::map<std::string, std::string>{{"codec_name", c.ffmpeg_codec},
                                                        {"sample_rate", std::to_string(c.rate)},
                                                        {"channels", std::to_string(c.channels)},
                                                        {"channel_layout", c.ffmpeg_layout},
                                                        {"bits_per_sample", bits()},
                                                        {"duration_ts", std::to_string(samples_.size())}}));

  const std::string raw = is_float() ? "-f f32le -c:a pcm_f32le" : "-f s32le -c:a pcm_s32le";
  const std::string decoded = path("ffmpeg.raw");
  const CommandResult decode = run("ffmpeg -v warning -nostdin -i " + file_ + " " + raw + " " + decoded + " 2>&1");
  ASSERT_EQ(decode.status, 0) << decode.out;
  // Where the file names no layout, ffmpeg says which one it takes.
  const bool unknown_layout = std::string(c.ffmpeg_layout) == "unknown";
  if (unknown_layout) {
    EXPECT_EQ(decode.out.rfind("Guessed Channel Layout for Input Stream #0.0 : ", 0), 0u) << decode.out;
    EXPECT_EQ(std::count(decode.out.begin(), decode.out.end(), '\n'), 1) << decode.out;
  } else {
    EXPECT_EQ(decode.out, "");
  }
  EXPECT_EQ(words_of(read_file(decoded)), expected_words());
}

TEST_P(WavReadbackTest, LibsndfileSeesTheStreamAndDecodesTheSamples) {
  const ReadbackCase& c = GetParam();
  const CommandResult info = run("sndfile-info " + file_ + " 2>&1");
  ASSERT_EQ(info.status, 0) << info.out;
  // Below the dashes, libsndfile's summary of what it opened.
  const std::size_t summary = info.out.find("\n----");
  ASSERT_NE(summary, std::string::npos) << info.out;
  const std::map<std::string, std::string> fields = key_values(info.out.substr(summary), ':');
  EXPECT_EQ(fields.at("Sample Rate"), std::to_string(c.rate));
  EXPECT_EQ(fields.at("Frames"), std::to_string(samples_.size()));
  EXPECT_EQ(fields.at("Channels"), std::to_string(c.channels));
  EXPECT_EQ(fields.at("Format"), c.sndfile_format);
  // Its log of the chunks marks each size that disagrees with the file:
  // "RIFF : 43 (should be 42)".
  EXPECT_EQ(info.out.find("(should be"), std::string::npos) << info.out;

  const std::string decoded = path("sndfile.raw");
  const CommandResult convert = run(std::string("sndfile-convert ") + (is_float() ? "-float32" : "-pcm32") +
                                    " -endian=little " + file_ + " " + decoded + " 2>&1");
  ASSERT_EQ(convert.status, 0) << convert.out;
  EXPECT_EQ(words_of(read_file(decoded)), expected_words());
}

TEST_P(WavReadbackTest, SoxSeesTheStreamAndDecodesTheIntegerSamples) {
  const ReadbackCase& c = GetParam();
  // sox 14.4.2 reads the extensible fmt of float, then looks for its
  // extension once more and warns that it is missing; nothing else may
  // come on standard error.
  const std::string float_warning = "sox WARN wav: wave header missing extended part of fmt chunk\n";
  const std::string warnings = path("sox.err");
  const CommandResult info = run("sox --info " + file_ + " 2>" + warnings);
  ASSERT_EQ(info.status, 0) << info.out;
  EXPECT_EQ(read_file(warnings), is_float() ? float_warning : "");
  const std::map<std::string, std::string> fields = key_values(info.out, ':');
  EXPECT_EQ(fields.at("Channels"), std::to_string(c.channels));
  EXPECT_EQ(fields.at("Sample Rate"), std::to_string(c.rate));
  EXPECT_EQ(fields.at("Sample Encoding"), bits() + "-bit " + c.sox_encoding);
  EXPECT_NE(fields.at("Duration").find(" = " + std::to_string(samples_.size()) + " samples"), std::string::npos)
      << fields.at("Duration");
  // sox computes in 32-bit integers: the integer formats come out exact,
  // float would be rounded, so only they are compared.
  if (is_float()) return;
  const std::string decoded = path("sox.raw");
  const CommandResult convert = run("sox " + file_ + " -t s32 -L " + decoded + " 2>&1");
  ASSERT_EQ(convert.status, 0) << convert.out;
  EXPECT_EQ(convert.out, "");
  EXPECT_EQ(words_of(read_file(decoded)), expected_words());
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, WavReadbackTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<ReadbackCase>& tested) {
                           return std::string(tested.param.name);
                         });

}  // namespace
