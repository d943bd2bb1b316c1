// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A fresh, empty directory under the system's temporary directory, removed
// with all it holds when the object goes. The unit tests and the end-to-end
// tests make their files in one.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The names of what the directory holds now, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};
