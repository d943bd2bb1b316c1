// SPDX-License-Identifier: MIT
#pragma once

// The run with arguments: parses argv (see command_line.h), then writes the
// tone to FILE (or standard output), or prints the help or version text to
// standard output, or a message to standard error. Returns the exit status
// (see exit_status.h); nothing is printed on success, and standard output
// never carries a message.
int run_command_line(int argc, char** argv);
