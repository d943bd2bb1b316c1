#pragma once

#include <cstddef>

// Where the block writer sends its bytes: one call is one write request.
// Tests put a sink of their own here to see each request or to make one come
// up short without filling a disk.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Offers `size` bytes in one request; returns how many were accepted.
  // Fewer than `size` means the destination took no more (a full disk, a
  // file-size limit, an I/O error).
  virtual std::size_t write(const void* data, std::size_t size) = 0;
};
