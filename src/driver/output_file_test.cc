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
  EXPECT_EQ(file->write("ab", 2), 2u);
  EXPECT_TRUE(file->close());
  EXPECT_EQ(std::filesystem::file_size(path), 2u);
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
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

// Made-up identities: the same regular file needs the same inode on the
// same device; an inode number repeats on another device (every new tmpfs
// numbers its first file 2), and a pipe or a device never counts.
TEST(OutputFileTest, SameRegularFileNeedsTheDeviceAndTheInode) {
  struct IdentityCase {
    const char* name;
    FileIdentity a, b;
    bool same;
  };
  const IdentityCase cases[] = {
      {"SameDeviceAndInode", {true, 41, 2}, {true, 41, 2}, true},
      {"SameInodeOnAnotherDevice", {true, 41, 2}, {true, 42, 2}, false},
      {"SameDeviceAnotherInode", {true, 41, 2}, {true, 41, 3}, false},
      {"BothDiffer", {true, 41, 2}, {true, 42, 3}, false},
      {"FirstNotRegular", {false, 41, 2}, {true, 41, 2}, false},
      {"SecondNotRegular", {true, 41, 2}, {false, 41, 2}, false},
      {"NeitherRegular", {false, 13, 7}, {false, 13, 7}, false},
  };
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(same_regular_file(c.a, c.b), c.same);
    EXPECT_EQ(same_regular_file(c.b, c.a), c.same);
  }
}

// The opening both forms of the program share: a file ready for the
// samples, or the reason there is none, and a refused file as it was.
TEST(OutputFileTest, OpenOutputFileEmptiesTheFileOrSaysWhyNot) {
  constexpr int NO_STREAM = -1;
  struct OpenCase {
    const char* name;
    const char* file;  // under the scratch directory
    int stream_on_it;  // the standard stream that appends to the file, or NO_STREAM
    OpenFailure failure;
    int error;
    const char* content_after;  // what the file holds afterwards
  };
  const OpenCase cases[] = {
      {"ExistingFileIsEmptied", "tone.raw", NO_STREAM, OpenFailure::none, 0, ""},
      {"MissingFileIsCreated", "new.raw", NO_STREAM, OpenFailure::none, 0, ""},
      {"MissingFolder", "missing/x.raw", NO_STREAM, OpenFailure::system_refused, ENOENT, nullptr},
      {"StandardOutputsFileIsKept", "tone.raw", STDOUT_FILENO, OpenFailure::is_standard_output, 0, "an earlier tone"},
      {"StandardErrorsFileIsKept", "tone.raw", STDERR_FILENO, OpenFailure::is_standard_error, 0, "an earlier tone"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory dir;
    std::ofstream(dir.path() / "tone.raw") << "an earlier tone";
    const std::filesystem::path path = dir.path() / c.file;
    std::optional<OpenedOutput> opened;
    if (c.stream_on_it != NO_STREAM) {
      const StandardOutputOnFile redirected(path, c.stream_on_it);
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
