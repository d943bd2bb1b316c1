// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// Where the block writer sends its bytes: one call per block.
// Tests put a sink of their own here to see each request or to make one come
// up short without filling a disk.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Offers `size` bytes, one block; returns how many were accepted. Fewer
  // than `size` means the destination took no more (a full disk, a
  // file-size limit, an I/O error). A sink whose system takes part of a
  // request and could take the rest (a pipe whose writer was stopped and
  // continued) offers the rest itself before it returns, so a block taken
  // whole stays one request.
  virtual std::size_t write(const void* data, std::size_t size) = 0;
};
