#include "driver/program.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "driver/command_run.h"
#include "driver/exit_status.h"
#include "driver/session.h"

namespace {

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

// A standard stream the caller left closed (`>&-`) is opened on /dev/null,
// as careful Unix tools do: otherwise the output file would take descriptor
// 1 and be taken for standard output's own file, and the prompts and
// messages would have nowhere to go.
void open_closed_standard_streams() {
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: this one, since the ones below are open.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != descriptor && opened >= 0) ::close(opened);
  }
}

}  // namespace

int run_program() {
  const SessionResult result = run_session(std::cin, std::cout);
  if (result.exit_status != EXIT_COMPLETE) fatal_stop();
  return result.exit_status;
}

int run_program(int argc, char** argv) {
  // Before anything is opened or written, in either form.
  open_closed_standard_streams();
  ignore_file_size_signal();
  // argc is 0 when the program was started with no name at all.
  if (argc <= 1) return run_program();
  return run_command_line(argc, argv);
}

void fatal_stop() {
  // The message is on standard output already and flushed, so on a terminal
  // or a pipe both streams share, the notice follows it.
  std::cerr << "\nabnormal program termination\n" << std::flush;
  // A normal exit with a status, not a signal: no core dump, and the shell
  // sees 3.
  std::exit(EXIT_ABNORMAL);
}
