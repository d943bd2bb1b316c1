#pragma once

#include <optional>
#include <string>

#include "tone/byte_sink.h"

// The sample file: created or truncated for writing, unbuffered, so that each
// block leaves in one write request of its own and nothing waits in a buffer
// when the file is closed.
class OutputFile final : public ByteSink {
 public:
  // Creates `name` (or truncates it to zero length); nothing when the system
  // refuses.
  static std::optional<OutputFile> create(const std::string& name);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() override;

  // One write request; a short result is final, nothing is retried past it.
  std::size_t write(const void* data, std::size_t size) override;

  // Closes the file. False when the system reports that data may be lost.
  bool close();

  // The errno of the first write or close that failed; 0 if none did (a
  // write the system accepted only in part sets no errno).
  int error() const { return error_; }

 private:
  explicit OutputFile(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
  int error_ = 0;
};
