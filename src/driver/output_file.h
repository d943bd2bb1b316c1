// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

#include "tone/byte_sink.h"

// Where the dialog's tone goes: written block by block, then closed. The
// sample file in the program; a test's stand-in where a failure is hard to
// make for real (a failed close).
class OutputSink : public ByteSink {
 public:
  // Closes the destination. False when the system reports that written data
  // may be lost.
  virtual bool close() = 0;
};

// The sample file, unbuffered, so that each block leaves in one write request
// of its own when the system takes it whole and nothing waits in a buffer
// when the file is closed.
class OutputFile final : public OutputSink {
 public:
  // Opens `name` for writing, creating it when it is missing (with mode 0666
  // less the umask) but leaving its content as it is, so that a caller can
  // look at what it is first (see open_output_file); truncate() then empties
  // it. Nothing, with errno set, when the system refuses.
  static std::optional<OutputFile> open(const std::string& name);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() override;

  // Empties a regular file; any other kind (a pipe, a terminal, a device) has
  // no length to cut and is left alone. False, with errno set, when the
  // system refuses.
  bool truncate();

  // Writes all `size` bytes unless the system stops taking them (see
  // write_fully). A block the system takes whole is one request.
  std::size_t write(const void* data, std::size_t size) override;

  // Closes the file. False when the system reports that data may be lost.
  bool close() override;

  // The errno of the first write or close that failed, 0 while none has.
  int error() const { return error_; }

  int descriptor() const { return descriptor_; }

 private:
  explicit OutputFile(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
  int error_ = 0;
};

// Writes `size` bytes to `descriptor`. A request the system takes only in
// part (a signal arrived while a pipe waited for its reader: the job was
// stopped and continued, a tracer attached) is followed by one for the rest.
// A descriptor that the caller made non-blocking (O_NONBLOCK on a pipe or a
// FIFO, shared with whoever set it; POSIX only) refuses a request while it
// is full (EAGAIN): the write waits until it can take more, as a blocking
// one would, and goes on (platform::write_some). The write ends short only
// when a request takes nothing or fails otherwise, as on a full disk or at
// a file-size limit, with every byte taken before it kept. Returns how many
// bytes were taken; on a failure, sets `error` to its errno (EIO when the
// system gave none) unless `error` holds an earlier one.
std::size_t write_fully(int descriptor, const void* data, std::size_t size, int& error);

// True when `descriptor` is open on the very regular file that the standard
// stream `stream` (STDOUT_FILENO, STDERR_FILENO) writes to (the same device
// and inode, or on Windows the same volume and file index:
// platform::same_regular_file), so that the program's own prompts or
// messages would land in the middle of the samples. Pipes, terminals and
// devices such as /dev/null never count: writing to them from two places
// cannot corrupt a file.
bool shares_regular_file(int descriptor, int stream);

// Why open_output_file gave no file.
enum class OpenFailure {
  none,
  system_refused,      // opening or emptying failed; the errno is kept
  is_standard_output,  // the regular file standard output writes to (see shares_regular_file)
  is_standard_error,   // the regular file standard error writes to
};

struct OpenedOutput {
  std::optional<OutputFile> file;  // set exactly when failure is none
  OpenFailure failure = OpenFailure::none;
  int error = 0;  // the errno, after system_refused
};

// The output file of either form of the program, ready for the samples:
// opened, then emptied (see OutputFile::truncate). The regular file that
// standard output or standard error writes to is refused (`tonegen x.raw >>
// x.raw`, `tonegen x.raw 2> x.raw`): the dialog's prompts and either form's
// messages would land among its samples, and emptying it would destroy what
// the caller's redirection holds. It is looked at before it is emptied, so
// that a refused file keeps its content. Each form words the failure its own
// way.
OpenedOutput open_output_file(const std::string& name);
