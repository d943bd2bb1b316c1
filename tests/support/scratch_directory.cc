// SPDX-License-Identifier: MIT
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>

namespace {
// How many random names are tried before giving up: each is taken by
// another directory only by a chance of about one in 2^64.
constexpr int NAME_ATTEMPTS = 16;
}  // namespace

// The name is random and the directory is made only if nothing had that
// name (create_directory tells), so two tests running at once never share
// one; it is the user's alone, as mkdtemp's would be. std::filesystem, not
// mkdtemp, so that the Windows build has it too.
ScratchDirectory::ScratchDirectory() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) {
    ADD_FAILURE() << "no temporary directory: " << error.message();
    return;
  }
  std::mt19937_64 random((static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}());
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "tonegen-test-%016llx", static_cast<unsigned long long>(random()));
    const std::filesystem::path path = base / name;
    if (std::filesystem::create_directory(path, error)) {
      std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                   error);
      path_ = path;
      return;
    }
    if (error) {
      ADD_FAILURE() << "cannot create " << path.string() << ": " << error.message();
      return;
    }
  }
  ADD_FAILURE() << "no free name for a scratch directory under " << base.string();
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
