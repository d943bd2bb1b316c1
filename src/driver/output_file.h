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

 private:
  explicit OutputFile(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
};
