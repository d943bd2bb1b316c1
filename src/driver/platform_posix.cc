// SPDX-License-Identifier: MIT
// The platform layer (see platform.h) on Linux and other POSIX systems.

#include "driver/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

// Permissions of a new file before the user's umask, as for any created file.
constexpr mode_t NEW_FILE_MODE = 0666;
// poll's timeout for "until the descriptor is ready".
constexpr int WAIT_FOREVER = -1;
// The most pieces write_some_pieces gathers into one request: more than a
// message has (see command_run.cc), far below any system's IOV_MAX (1024 on
// Linux, at least 16 by POSIX).
constexpr std::size_t MOST_PIECES = 16;

// Left at its default, SIGXFSZ ends the process when a write starts at the
// file-size limit (the limit is a multiple of the block size, or 0), with no
// message and the shell's status 128 + 25. Ignored, that write fails with
// EFBIG and takes the write-failure path like any other.
void ignore_file_size_signal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
}

// A standard stream the caller left closed (`>&-`) is opened on /dev/null.
void open_closed_standard_streams() {
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: this one, since the ones below are open.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != descriptor && opened >= 0) ::close(opened);
  }
}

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

namespace platform {

void prepare_process() {
  open_closed_standard_streams();
  ignore_file_size_signal();
}

int open_for_writing(const std::string& name) {
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, NEW_FILE_MODE);
}

long long write_some(int descriptor, const void* data, std::size_t size) {
  while (true) {
    const ssize_t written = ::write(descriptor, data, size);
    if (written >= 0) return written;
    const int reason = errno;
    if (!waited_until_writable(descriptor, reason)) {
      errno = reason;  // the request's own reason, not the wait's
      return written;
    }
  }
}

long long write_some_pieces(int descriptor, const std::string_view* pieces, std::size_t count) {
  std::array<iovec, MOST_PIECES> vectors{};
  const std::size_t gathered = std::min(count, MOST_PIECES);
  for (std::size_t i = 0; i < gathered; ++i) {
    // writev only reads the pieces; iovec's pointer is not const.
    vectors[i] = iovec{const_cast<char*>(pieces[i].data()), pieces[i].size()};
  }
  while (true) {
    const ssize_t written = ::writev(descriptor, vectors.data(), static_cast<int>(gathered));
    if (written >= 0) return written;
    const int reason = errno;
    if (!waited_until_writable(descriptor, reason)) {
      errno = reason;
      return written;
    }
  }
}

std::optional<FileIdentity> identity_of(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return std::nullopt;
  return FileIdentity{S_ISREG(status.st_mode), status.st_dev, status.st_ino};
}

bool same_regular_file(const FileIdentity& a, const FileIdentity& b) {
  return a.regular && b.regular && a.device == b.device && a.inode == b.inode;
}

bool same_regular_file(int first, int second) {
  const std::optional<FileIdentity> one = identity_of(first);
  const std::optional<FileIdentity> other = identity_of(second);
  return one && other && same_regular_file(*one, *other);
}

bool is_terminal(int descriptor) { return ::isatty(descriptor) == 1; }

}  // namespace platform
