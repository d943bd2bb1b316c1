// SPDX-License-Identifier: MIT
#pragma once

// Faults the system rarely gives on request, made on purpose inside a test
// process that runs the whole program in itself (see in_process_test.cc):
// a failed allocation (the global operator new and new[], all of their
// forms, are replaced), and a failed write or close of the output file (the
// test executable is linked with -Wl,--wrap=write,--wrap=close, so that the
// program's calls come here first). Nothing fails until arm() is called, so
// the test framework itself runs as usual.

#include <cstddef>

namespace seams {

// What is to go wrong once armed. "The file" is any descriptor above
// standard error: the only one the program writes to or closes besides its
// standard streams is its output file.
struct Plan {
  // The number of the allocation that fails (1 for the first after arming),
  // or 0 for none. Only that one fails; later ones succeed again, as when
  // memory was short for a moment.
  long failing_allocation = 0;
  // The number of the write request to the file that fails (1 for the
  // first), or 0 for none ...
  long failing_write = 0;
  // ... with this errno, or taking nothing (returning 0) when it is 0.
  int write_error = 0;
  // When not 0, closing the file releases the descriptor and then reports
  // this errno, as a file system that loses written data on close does
  // (NFS, a full disk quota).
  int close_error = 0;
};

// What happened after arming; in memory shared with the parent of the
// process that armed, which reads it once that process has ended.
struct Record {
  long allocations = 0;            // allocations asked for, the failed one too
  bool allocation_failed = false;  // the planned allocation came and was refused
  long file_writes = 0;            // write requests to the file
};

// Makes the shared record (call before fork) and clears it.
void reset_record();
const Record& record();

// From now on, in this process, `plan` applies.
void arm(const Plan& plan);

}  // namespace seams
