// SPDX-License-Identifier: MIT
#pragma once

// What the driver asks of the operating system where POSIX systems and
// Windows answer it in different ways; everything else in the driver is
// shared. platform_posix.cc and platform_windows.cc each define all of it,
// and CMake builds the one of the target.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <sys/types.h>
#endif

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
// start. POSIX: a terminal named as the file never becomes the program's
// controlling terminal (O_NOCTTY). The descriptor, or -1 with errno set. EINTR is the caller's to
// retry (a FIFO's open waits for a reader, and a signal may end the wait).
int open_for_writing(const std::string& name);

// One write request of at most `size` bytes to `descriptor`: how many the
// system took, or -1 with errno set. Asks for less than `size` where the
// system's count type is narrower than std::size_t (Windows: an int), so a
// caller that wants all of it asks again for the rest, as after any write
// taken in part. A broken pipe sets EPIPE on every platform. POSIX: a
// descriptor the caller made non-blocking (O_NONBLOCK on a pipe or a FIFO,
// shared with whoever set it) that is full (EAGAIN) is waited for until it
// can take more, and the request made again, as a blocking one would wait;
// Windows has no non-blocking descriptors of this kind.
long long write_some(int descriptor, const void* data, std::size_t size);

// One write request of `count` pieces of text, in order, to `descriptor`:
// how many bytes the system took, or -1 with errno set. POSIX gathers them
// into one request (writev), so that a message the system takes whole cannot
// be interleaved with another process's; Windows has no such request and
// asks for the first piece alone. Either way a caller that wants all of it
// asks again for the rest, as after any write taken in part. Asks for
// nothing else, and allocates nothing: a message about short memory goes
// this way too.
long long write_some_pieces(int descriptor, const std::string_view* pieces, std::size_t count);

// True when both descriptors are open on the very same regular file. Pipes,
// terminals and devices never count, nor a descriptor the system cannot
// describe.
bool same_regular_file(int first, int second);

#ifndef _WIN32
// POSIX: what tells one open file from another for same_regular_file.
struct FileIdentity {
  bool regular = false;  // a regular file, rather than a pipe, a terminal, a device
  dev_t device = 0;
  ino_t inode = 0;
};

// The identity of what `descriptor` is open on; nothing when the system
// cannot say.
std::optional<FileIdentity> identity_of(int descriptor);

// True when both are the very same regular file: the same inode on the same
// device (an inode number alone repeats across file systems: every new tmpfs
// numbers its first file 2). Pipes, terminals and devices such as /dev/null
// never count: writing to them from two places cannot corrupt a file.
bool same_regular_file(const FileIdentity& a, const FileIdentity& b);
#endif

// True when `descriptor` is a terminal: a tty, or on Windows a console (not
// the NUL device, which the C library's isatty counts as one too).
bool is_terminal(int descriptor);

}  // namespace platform
