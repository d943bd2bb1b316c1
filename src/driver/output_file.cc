// SPDX-License-Identifier: MIT
#include "driver/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "driver/platform.h"

namespace {
constexpr int NO_FILE = -1;
// What error() reports for a request of which the system took nothing
// without naming a reason.
constexpr int NOTHING_TAKEN = EIO;
}  // namespace

std::optional<OutputFile> OutputFile::open(const std::string& name) {
  int fd;
  // Opening a FIFO waits for its reader, and a signal may end that wait.
  do {
    fd = platform::open_for_writing(name);
  } while (fd == NO_FILE && errno == EINTR);
  if (fd == NO_FILE) return std::nullopt;
  return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : descriptor_(other.descriptor_), error_(other.error_) {
  other.descriptor_ = NO_FILE;
}

OutputFile::~OutputFile() {
  if (descriptor_ != NO_FILE) ::close(descriptor_);
}

bool OutputFile::truncate() {
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) return false;
  // O_TRUNC, too, leaves everything but a regular file alone; ftruncate
  // would fail on a pipe or a terminal.
  if (!S_ISREG(status.st_mode)) return true;
  while (::ftruncate(descriptor_, 0) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

std::size_t OutputFile::write(const void* data, std::size_t size) {
  return write_fully(descriptor_, data, size, error_);
}

std::size_t write_fully(int descriptor, const void* data, std::size_t size, int& error) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t taken = 0;
  // At least one request, so that an empty tone still makes its one write of
  // zero bytes.
  do {
    const long long written = platform::write_some(descriptor, bytes + taken, size - taken);
    if (written > 0) {
      taken += static_cast<std::size_t>(written);
    } else if (written == 0) {
      if (size != 0 && error == 0) error = NOTHING_TAKEN;
      break;
    } else if (errno != EINTR) {
      // EINTR means a signal came before anything was taken: the same
      // request is made again (a full non-blocking descriptor is waited for
      // in platform::write_some). Anything else (ENOSPC, EFBIG, EIO, EPIPE
      // with SIGPIPE ignored) ends the write.
      if (error == 0) error = errno;
      break;
    }
  } while (taken < size);
  return taken;
}

bool OutputFile::close() {
  const int fd = descriptor_;
  descriptor_ = NO_FILE;
  // On Linux the descriptor is released even when close reports EINTR, so it
  // is never closed twice; any error means written data may be lost.
  if (::close(fd) == 0) return true;
  if (error_ == 0) error_ = errno;
  return false;
}

bool shares_regular_file(int descriptor, int stream) { return platform::same_regular_file(descriptor, stream); }

OpenedOutput open_output_file(const std::string& name) {
  OpenedOutput opened{OutputFile::open(name)};
  if (!opened.file) return OpenedOutput{std::nullopt, OpenFailure::system_refused, errno};
  if (shares_regular_file(opened.file->descriptor(), STDOUT_FILENO)) {
    return OpenedOutput{std::nullopt, OpenFailure::is_standard_output};
  }
  if (shares_regular_file(opened.file->descriptor(), STDERR_FILENO)) {
    return OpenedOutput{std::nullopt, OpenFailure::is_standard_error};
  }
  if (!opened.file->truncate()) return OpenedOutput{std::nullopt, OpenFailure::system_refused, errno};
  return opened;
}
