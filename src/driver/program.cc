// SPDX-License-Identifier: MIT
#include "driver/program.h"

#include <cstdlib>
#include <iostream>

#include "driver/command_run.h"
#include "driver/exit_status.h"
#include "driver/platform.h"
#include "driver/session.h"

int run_program() {
  const SessionResult result = run_session(std::cin, std::cout);
  if (result.exit_status != EXIT_COMPLETE) fatal_stop();
  return result.exit_status;
}

int run_program(int argc, char** argv) {
  // Before anything is opened or written, in either form.
  platform::prepare_process();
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
