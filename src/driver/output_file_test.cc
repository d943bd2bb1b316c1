// SPDX-License-Identifier: MIT
#include "driver/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "scratch_directory.h"
#include "test_platform.h"

namespace {

std::string content_of(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The command line prints the system's reason, so a failure leaves it.
TEST(OutputFileTest, FailuresKeepTheSystemsReason) {
  const ScratchDirectory dir;
  errno = 0;
  EXPECT_FALSE(OutputFile::open((dir.path() / "missing" / "x.raw").string()).has_value());
  EXPECT_EQ(errno, ENOENT);

  std::optional<OutputFile> full = OutputFile::open("/dev/full");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->error(), 0);
  const char block[] = "samples";
  EXPECT_EQ(full->write(block, sizeof block), 0u);
  EXPECT_EQ(full->error(), ENOSPC);
  EXPECT_TRUE(full->close());
  // The first failure is the one kept.
  EXPECT_EQ(full->error(), ENOSPC);
}

TEST(OutputFileTest, TruncateEmptiesAnExistingFileOpenLeavesIt) {
  const ScratchDirectory dir;
  const std::filesystem::path path = dir.path() / "tone.raw";
  std::ofstream(path) << "an earlier tone";
  std::optional<OutputFile> file = OutputFile::open(path.string());
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(std::filesystem::file_size(path), 15u) << "open alone must leave the content";
  ASSERT_TRUE(file->truncate());
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  // A line feed among the bytes: a file opened in text mode (Windows) would
  // gain a carriage return before it.
  EXPECT_EQ(file->write("a\nb", 3), 3u);
  EXPECT_TRUE(file->close());
  EXPECT_EQ(content_of(path), "a\nb");
}

// A standard stream (standard output by default) pointed at `path` (as
// `>> path` would) while the object lives; the test's own output is flushed
// first and goes on afterwards.
class StandardOutputOnFile {
 public:
  explicit StandardOutputOnFile(const std::filesystem::path& path, int stream = STDOUT_FILENO) : stream_(stream) {
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    saved_ = ::dup(stream_);
    const int fd = ::open(path.string().c_str(), O_WRONLY | O_APPEND | TEST_OPEN_FLAGS);
    EXPECT_GE(saved_, 0);
    EXPECT_GE(fd, 0);
    EXPECT_GE(::dup2(fd, stream_), 0);
    ::close(fd);
  }
  ~StandardOutputOnFile() {
    ::dup2(saved_, stream_);
    ::close(saved_);
  }
  StandardOutputOnFile(const StandardOutputOnFile&) = delete;
  StandardOutputOnFile& operator=(const StandardOutputOnFile&) = delete;

 private:
  int stream_;
  int saved_ = -1;
};

// The opening both forms of the program share: a file ready for the
// samples, or the reason there is none, and a refused file as it was.
TEST(OutputFileTest, OpenOutputFileEmptiesTheFileOrSaysWhyNot) {
  struct OpenCase {
    const char* name;
    const char* file;         // under the scratch directory
    const char* stream_file;  // the file a standard stream appends to, or none
    int stream;               // that stream: STDOUT_FILENO or STDERR_FILENO
    OpenFailure failure;
    int error;
    const char* content_after;  // what the file holds afterwards
  };
  const OpenCase cases[] = {
      {"ExistingFileIsEmptied", "tone.raw", nullptr, STDOUT_FILENO, OpenFailure::none, 0, ""},
      {"MissingFileIsCreated", "new.raw", nullptr, STDOUT_FILENO, OpenFailure::none, 0, ""},
      {"MissingFolder", "missing/x.raw", nullptr, STDOUT_FILENO, OpenFailure::system_refused, ENOENT, nullptr},
      {"StandardOutputsFileIsKept", "tone.raw", "tone.raw", STDOUT_FILENO, OpenFailure::is_standard_output, 0,
       "an earlier tone"},
      {"StandardErrorsFileIsKept", "tone.raw", "tone.raw", STDERR_FILENO, OpenFailure::is_standard_error, 0,
       "an earlier tone"},
      // Two files the system cannot tell apart by fstat (Windows) are still two.
      {"AnotherFileThanStandardOutputsIsEmptied", "tone.raw", "log.txt", STDOUT_FILENO, OpenFailure::none, 0, ""},
      {"AnotherFileThanStandardErrorsIsEmptied", "tone.raw", "log.txt", STDERR_FILENO, OpenFailure::none, 0, ""},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory dir;
    std::ofstream(dir.path() / "tone.raw") << "an earlier tone";
    std::ofstream(dir.path() / "log.txt") << "a log";
    const std::filesystem::path path = dir.path() / c.file;
    std::optional<OpenedOutput> opened;
    if (c.stream_file != nullptr) {
      const StandardOutputOnFile redirected(dir.path() / c.stream_file, c.stream);
      opened.emplace(open_output_file(path.string()));
    } else {
      opened.emplace(open_output_file(path.string()));
    }
    EXPECT_EQ(opened->failure, c.failure);
    EXPECT_EQ(opened->file.has_value(), c.failure == OpenFailure::none);
    EXPECT_EQ(opened->error, c.error);
    if (c.content_after == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(path));
    } else {
      EXPECT_EQ(content_of(path), c.content_after);
    }
  }
}

}  // namespace
