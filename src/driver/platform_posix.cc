// The platform layer (see platform.h) on Linux and other POSIX systems.

#include "driver/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Permissions of a new file before the user's umask, as for any created file.
constexpr mode_t NEW_FILE_MODE = 0666;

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

}  // namespace

namespace platform {

void prepare_process() {
  open_closed_standard_streams();
  ignore_file_size_signal();
}

int open_for_writing(const std::string& name) {
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, NEW_FILE_MODE);
}

long long write_some(int descriptor, const void* data, std::size_t size) { return ::write(descriptor, data, size); }

bool same_regular_file(int first, int second) {
  struct stat one {};
  struct stat other {};
  if (::fstat(first, &one) != 0 || ::fstat(second, &other) != 0) return false;
  return S_ISREG(one.st_mode) && S_ISREG(other.st_mode) && one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool is_terminal(int descriptor) { return ::isatty(descriptor) == 1; }

}  // namespace platform
