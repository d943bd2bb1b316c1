// SPDX-License-Identifier: MIT
// libFuzzer target of the whole dialog: arbitrary bytes as the answers on
// standard input, run in-process through run_session, with the tone written
// to a real file in a private temporary directory.
//
// Every run is checked against a small model of the dialog written here from
// the documented reading rules (not from the dialog's own code): the answers
// it settles, the exact text it prints, how it ends, and the file it leaves.
// A broken check prints what failed and traps, which libFuzzer reports as a
// crash with the input that caused it.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/session.h"
#include "driver/output_file.h"
#include "tone/tone_parameters.h"

namespace {

// ---------------------------------------------------------------------------
// What the dialog is expected to do, restated independently.

constexpr std::string_view NAME_PROMPT = " File name : ";
constexpr std::string_view WORKING = " One moment ...";
constexpr std::string_view DONE = "\n Done !\n";
constexpr std::string_view NO_MEMORY = "insufficient memory.\n";
constexpr std::string_view WRITE_FAILED = " Error : write file failed.\n";

// Longest name the program takes; a longer one is refused, not cut, and the
// program holds only one byte more of it.
constexpr std::size_t LONGEST_NAME = 127;
constexpr std::size_t KEPT_NAME = LONGEST_NAME + 1;

// One numeric question: its prompt, the values it takes and its default.
struct Question {
  std::string_view prompt;
  std::int64_t lowest;
  std::int64_t highest;
  bool choices_only;  // only `lowest` and `highest` themselves are taken
  std::int64_t fallback;
};

// In the order they are asked: sample rate, frequency, duration, amplitude,
// phase, bit width.
constexpr Question QUESTIONS[] = {
    {" Sample rate (4000 - 44100) : ", 4000, 44100, false, 11025},
    {" Frequency (4 - 19997 Hz) : ", 4, 19997, false, 1000},
    {" Duration (0 - 30 sec.) : ", 0, 30, false, 10},
    {" Amplitude (0 - 100 %) : ", 0, 100, false, 100},
    {" Phase (0 - 360 Degree) : ", 0, 360, false, 0},
    {" Bit wide (8, 12 or 16) : ", 8, 12, true, 16},
};
constexpr std::size_t QUESTION_COUNT = std::size(QUESTIONS);
enum QuestionIndex : std::size_t { RATE, FREQUENCY, DURATION, AMPLITUDE, PHASE, BIT_WIDTH };

// Largest sample magnitude for each bit width the dialog can settle on.
struct Scale {
  std::int64_t bit_width;
  std::int32_t full_scale;
};
constexpr Scale FULL_SCALES[] = {{8, 127}, {12, 2047}, {16, 32767}};

constexpr std::size_t BYTES_PER_SAMPLE = 2;
constexpr int BITS_PER_BYTE = 8;
constexpr std::int64_t DECIMAL_BASE = 10;

// More significant digits than this and a number is certainly above every
// accepted value (the largest, 44100, has five), so it is judged without
// being converted: no count of digits can overflow the model.
constexpr std::size_t MAX_SIGNIFICANT_DIGITS = 9;

// The blanks the dialog skips: the C locale's white space.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads answers from the raw input the way the dialog is documented to.
class AnswerModel {
 public:
  explicit AnswerModel(std::string_view input) : rest_(input) {}

  // One word after any blanks, up to the next blank, the end, or just after
  // a NUL byte (no file name holds one); empty when the input ends first.
  std::string word() {
    skip_blanks();
    std::size_t length = 0;
    while (length < rest_.size() && !is_blank(rest_[length])) {
      if (rest_[length++] == '\0') break;
    }
    std::string taken(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return taken;
  }

  // The value the question settles on: after any blanks, an optional sign
  // (taken even when no digit follows) and the digits; the typed number if
  // the question takes it, else its default.
  std::int64_t answer(const Question& question) {
    skip_blanks();
    bool negative = false;
    if (!rest_.empty() && (rest_.front() == '+' || rest_.front() == '-')) {
      negative = rest_.front() == '-';
      rest_.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < rest_.size() && is_digit(rest_[digits])) ++digits;
    std::string_view number = rest_.substr(0, digits);
    rest_.remove_prefix(digits);
    if (number.empty()) return question.fallback;

    while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
    if (number.size() > MAX_SIGNIFICANT_DIGITS) return question.fallback;
    std::int64_t value = 0;
    for (const char digit : number) value = value * DECIMAL_BASE + (digit - '0');
    if (negative) value = -value;

    const bool taken = question.choices_only ? value == question.lowest || value == question.highest
                                             : value >= question.lowest && value <= question.highest;
    return taken ? value : question.fallback;
  }

 private:
  void skip_blanks() {
    while (!rest_.empty() && is_blank(rest_.front())) rest_.remove_prefix(1);
  }

  std::string_view rest_;
};

// ---------------------------------------------------------------------------
// Checks.

// Reports a broken invariant with the input's settled values and stops the
// run as a crash, so that libFuzzer keeps the input.
void require(bool holds, const char* what, const SessionResult& result) {
  if (holds) return;
  const ToneParameters& p = result.parameters;
  std::fprintf(stderr,
               "dialog_fuzzer: %s\n  status %d, name \"%s\" (%zu bytes kept),\n"
               "  rate %u, frequency %u, duration %u, amplitude %u, phase %u, bit width %d\n",
               what, result.exit_status, p.file_name.c_str(), p.file_name.size(), unsigned{p.sample_rate},
               unsigned{p.frequency}, unsigned{p.duration}, unsigned{p.amplitude}, unsigned{p.phase}, int{p.bit_width});
  __builtin_trap();
}

// ---------------------------------------------------------------------------
// The output file.

// A directory of this process's own holding the one file every run writes;
// made when first needed, removed with its file when the process exits.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    directory_ = std::string(base && *base ? base : "/tmp") + "/tonegen-fuzz.XXXXXX";
    if (mkdtemp(directory_.data()) == nullptr) {
      std::perror("dialog_fuzzer: mkdtemp");
      std::abort();
    }
    file_ = directory_ + "/tone.raw";
  }
  ~ScratchDirectory() {
    unlink(file_.c_str());
    rmdir(directory_.c_str());
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& file() const { return file_; }

 private:
  std::string directory_;
  std::string file_;
};

const std::string& output_path() {
  static const ScratchDirectory scratch;
  return scratch.file();
}

// Ignores the typed name: whatever the input says, the tone goes to the
// fixed file, so the fuzzer never writes outside its directory.
std::unique_ptr<OutputSink> open_fixed_file(const std::string&) {
  std::optional<OutputFile> file = OutputFile::open(output_path());
  if (!file || !file->truncate()) return nullptr;
  return std::make_unique<OutputFile>(std::move(*file));
}

// The whole output file, read in large requests: a long tone has 2.6 MB,
// and reading it byte by byte through a stream iterator costs more under the
// sanitizers than generating it.
std::vector<unsigned char> read_output_file() {
  std::vector<unsigned char> bytes;
  std::ifstream file(output_path(), std::ios::binary | std::ios::ate);
  if (!file) return bytes;
  bytes.resize(static_cast<std::size_t>(file.tellg()));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) bytes.clear();
  return bytes;
}

std::int32_t full_scale_of(std::int64_t bit_width) {
  for (const Scale& scale : FULL_SCALES) {
    if (scale.bit_width == bit_width) return scale.full_scale;
  }
  return -1;  // no such width: every sample check then fails
}

// The file after a complete run: exactly the tone's length, every sample a
// signed 16-bit value (low byte first) within the width's full scale.
// Coverage of this loop tells the fuzzer nothing about the program, and its
// comparison tracing would cost more than generating the tone, so it is left
// uninstrumented.
__attribute__((no_sanitize("coverage"))) void check_tone_file(const std::vector<std::int64_t>& settled,
                                                              const SessionResult& result) {
  const std::vector<unsigned char> bytes = read_output_file();
  const std::int64_t samples = settled[DURATION] * settled[RATE];
  require(bytes.size() == static_cast<std::size_t>(samples) * BYTES_PER_SAMPLE,
          "file length is not 2 x duration x sample rate", result);
  const std::int32_t limit = full_scale_of(settled[BIT_WIDTH]);
  const unsigned char* const data = bytes.data();
  const std::size_t length = bytes.size();
  for (std::size_t at = 0; at < length; at += BYTES_PER_SAMPLE) {
    const auto bits = static_cast<std::uint16_t>(data[at] | data[at + 1] << BITS_PER_BYTE);
    // Two's complement: C++20 defines this conversion as modulo 2^16.
    const std::int32_t sample = static_cast<std::int16_t>(bits);
    if (sample < -limit || sample > limit) {
      std::fprintf(stderr, "dialog_fuzzer: sample %zu is %d, full scale %d\n", at / BYTES_PER_SAMPLE, sample, limit);
      require(false, "sample beyond full scale", result);
    }
  }
}

// True when `value` is one the question can settle on: an accepted value
// or the default (which, for the bit width, is not among the choices).
bool within(std::int64_t value, const Question& question) {
  if (question.choices_only) {
    return value == question.lowest || value == question.highest || value == question.fallback;
  }
  return value >= question.lowest && value <= question.highest;
}

}  // namespace

// One run of the dialog on `data` as its whole standard input. Returns 0;
// a broken invariant traps instead.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream in(input);
  std::ostringstream out;
  const SessionResult result = run_session(in, out, {.open_output = open_fixed_file});
  const std::string shown = out.str();
  const ToneParameters& p = result.parameters;

  require(result.exit_status == EXIT_COMPLETE || result.exit_status == EXIT_ABNORMAL, "exit status is neither 0 nor 3",
          result);
  require(shown.starts_with(NAME_PROMPT), "output does not begin with the name prompt", result);

  AnswerModel model(input);
  const std::string name = model.word();
  require(p.file_name == name.substr(0, KEPT_NAME), "kept name differs from the first word of the input", result);
  const bool name_refused = name.empty() || name.size() > LONGEST_NAME || name.find('\0') != std::string::npos;

  // Nothing is asked after the name unless the file was opened and the
  // buffer reserved; the message shows the whole word as typed, however
  // much of it was kept.
  const std::string refusal = std::string(NAME_PROMPT) + "Can not open " + name + ".\n";
  if (name_refused) {
    require(result.exit_status == EXIT_ABNORMAL, "a name that must be refused was accepted", result);
    require(shown == refusal, "a refused name has a wrong message", result);
    return 0;
  }
  // The fixed file opens whenever the name is acceptable (a refusal here
  // would mean a wrong name test or leaked descriptors), and the buffer is
  // there.
  require(!shown.starts_with(refusal) && !shown.starts_with(std::string(NAME_PROMPT) + std::string(NO_MEMORY)),
          "an acceptable name was refused", result);

  std::vector<std::int64_t> settled;
  std::string transcript(NAME_PROMPT);
  for (const Question& question : QUESTIONS) {
    settled.push_back(model.answer(question));
    transcript += question.prompt;
  }
  transcript += WORKING;

  const std::int64_t got[QUESTION_COUNT] = {p.sample_rate, p.frequency, p.duration, p.amplitude, p.phase, p.bit_width};
  for (std::size_t i = 0; i < QUESTION_COUNT; ++i) {
    require(within(got[i], QUESTIONS[i]), "a settled value lies outside its accepted values", result);
    if (got[i] != settled[i]) {
      std::fprintf(stderr, "dialog_fuzzer: %.*s settled %lld, expected %lld\n",
                   static_cast<int>(QUESTIONS[i].prompt.size()), QUESTIONS[i].prompt.data(),
                   static_cast<long long>(got[i]), static_cast<long long>(settled[i]));
      require(false, "a settled value differs from the reading rules", result);
    }
  }

  if (result.exit_status == EXIT_ABNORMAL) {
    require(shown == transcript + std::string(WRITE_FAILED), "a stop after the numbers is not a failed write", result);
    return 0;
  }

  require(shown == transcript + std::string(DONE), "output of a complete run is not the prompts", result);
  check_tone_file(settled, result);
  return 0;
}
