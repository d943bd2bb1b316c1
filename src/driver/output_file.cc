#include "driver/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {
constexpr int NO_FILE = -1;
// Permissions of a new file before the user's umask, as for any created file.
constexpr mode_t NEW_FILE_MODE = 0666;
// What error() reports for a request of which the system took nothing
// without naming a reason.
constexpr int NOTHING_TAKEN = EIO;
// poll's timeout for "until the descriptor is ready".
constexpr int WAIT_FOREVER = -1;

// True when the system refused a request only because `descriptor` is
// non-blocking and cannot take anything yet: then it has waited until the
// descriptor can take more (or has hung up, which the next request
// reports), and the request is to be made again.
bool waited_until_writable(int descriptor, int error) {
  if (error != EAGAIN && error != EWOULDBLOCK) return false;
  pollfd ready{descriptor, POLLOUT, 0};
  // EINTR: a signal came during the wait, which goes on.
  while (::poll(&ready, 1, WAIT_FOREVER) < 0) {
    if (errno != EINTR && errno != EAGAIN) return false;
  }
  return true;
}
}  // namespace

std::optional<OutputFile> OutputFile::open(const std::string& name) {
  int fd;
  // Opening a FIFO waits for its reader, and a signal may end that wait.
  // O_NOCTTY: a terminal named as the file never becomes the program's
  // controlling terminal.
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, NEW_FILE_MODE);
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
    const ssize_t written = ::write(descriptor, bytes + taken, size - taken);
    if (written > 0) {
      taken += static_cast<std::size_t>(written);
    } else if (written == 0) {
      if (size != 0 && error == 0) error = NOTHING_TAKEN;
      break;
    } else {
      const int reason = errno;
      // EINTR means a signal came before anything was taken, EAGAIN that a
      // non-blocking descriptor was full: the same request is made again.
      // Anything else (ENOSPC, EFBIG, EIO, EPIPE with SIGPIPE ignored) ends
      // the write.
      if (reason == EINTR || waited_until_writable(descriptor, reason)) continue;
      if (error == 0) error = reason;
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

std::optional<FileIdentity> identity_of(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return std::nullopt;
  return FileIdentity{S_ISREG(status.st_mode), status.st_dev, status.st_ino};
}

bool same_regular_file(const FileIdentity& a, const FileIdentity& b) {
  return a.regular && b.regular && a.device == b.device && a.inode == b.inode;
}

bool shares_regular_file(int descriptor, int stream) {
  const std::optional<FileIdentity> file = identity_of(descriptor);
  const std::optional<FileIdentity> written = identity_of(stream);
  return file && written && same_regular_file(*file, *written);
}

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
