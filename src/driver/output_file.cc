#include "driver/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int NO_FILE = -1;
// Permissions of a new file before the user's umask, as for any created file.
constexpr mode_t NEW_FILE_MODE = 0666;
}  // namespace

std::optional<OutputFile> OutputFile::create(const std::string& name) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, NEW_FILE_MODE);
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

std::size_t OutputFile::write(const void* data, std::size_t size) {
  // A signal that arrives before anything is written is not a failure, so
  // that request is made again. Any other short result stands: the bytes the
  // system took stay in the file, and asking again would only turn a full
  // disk into a second error.
  for (;;) {
    const ssize_t written = ::write(descriptor_, data, size);
    if (written >= 0) return static_cast<std::size_t>(written);
    if (errno != EINTR) {
      if (error_ == 0) error_ = errno;
      return 0;
    }
  }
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
