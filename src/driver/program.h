// SPDX-License-Identifier: MIT
#pragma once

// The program as started: the dialog without arguments (see session.h),
// the command line with them (see command_run.h).

// The program: the dialog on the console. Returns the exit status of a
// complete run; after a failure it does not return (see fatal_stop).
int run_program();

// The program as started: the dialog above when there are no arguments,
// the command line (run_command_line) otherwise. Returns the exit status.
// First of all it readies the standard streams and signals
// (platform::prepare_process): any closed standard stream is opened on the
// null device (so that the output file never takes descriptor 1), a write
// at a file-size limit fails (EFBIG) and is reported instead of ending the
// process, and on Windows the streams carry bytes unchanged (binary mode).
int run_program(int argc, char** argv);

// Ends the process after a failure whose message is already on standard
// output: writes the abnormal-end notice to standard error and exits with
// status EXIT_ABNORMAL. The one place that ends the process early.
[[noreturn]] void fatal_stop();
