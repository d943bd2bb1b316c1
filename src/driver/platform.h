#pragma once

// What the driver asks of the operating system where POSIX systems and
// Windows answer it in different ways; everything else in the driver is
// shared. platform_posix.cc and platform_windows.cc each define all of it,
// and CMake builds the one of the target.

#include <cstddef>
#include <string>

namespace platform {

// Readies the process's standard streams and signals, before anything is
// opened or written, in either form of the program:
// - A standard stream the caller left closed is opened on the null device,
//   as careful Unix tools do: otherwise the output file would take its
//   descriptor (1: it would be taken for standard output's own file), and
//   the prompts and messages would have nowhere to go.
// - POSIX: SIGXFSZ is ignored, so that a write at a file-size limit fails
//   (EFBIG) and is reported instead of ending the process with no message.
//   Windows has no such signal.
// - Windows: the three standard streams are put in binary mode, so that
//   samples, prompts and messages leave as they are written (text mode would
//   add a 0x0D before every 0x0A byte) and answers arrive as typed (text mode
//   would drop a 0x0D before 0x0A and end the input at a 0x1A byte), the same
//   bytes as on a POSIX system.
void prepare_process();

// Opens `name` for writing, in binary, creating it when it is missing (read
// and write for everyone, less the umask, where the system has modes) but
// leaving its content as it is; not inherited by programs this one would
// start. The descriptor, or -1 with errno set. EINTR is the caller's to
// retry (a FIFO's open waits for a reader, and a signal may end the wait).
int open_for_writing(const std::string& name);

// One write request of at most `size` bytes to `descriptor`: how many the
// system took, or -1 with errno set. Asks for less than `size` where the
// system's count type is narrower than std::size_t (Windows: an int), so a
// caller that wants all of it asks again for the rest, as after any write
// taken in part. A broken pipe sets EPIPE on every platform.
long long write_some(int descriptor, const void* data, std::size_t size);

// True when both descriptors are open on the very same regular file. Pipes,
// terminals and devices never count, nor a descriptor the system cannot
// describe.
bool same_regular_file(int first, int second);

// True when `descriptor` is a terminal: a tty, or on Windows a console (not
// the NUL device, which the C library's isatty counts as one too).
bool is_terminal(int descriptor);

}  // namespace platform
