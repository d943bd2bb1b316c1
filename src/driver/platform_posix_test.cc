// SPDX-License-Identifier: MIT
// The POSIX platform layer's rule for telling files apart, on made-up
// identities that no file system would hand out on request.

#include <gtest/gtest.h>

#include "driver/platform.h"

namespace {

// Made-up identities: the same regular file needs the same inode on the
// same device; an inode number repeats on another device (every new tmpfs
// numbers its first file 2), and a pipe or a device never counts.
TEST(PlatformPosixTest, SameRegularFileNeedsTheDeviceAndTheInode) {
  struct IdentityCase {
    const char* name;
    platform::FileIdentity a, b;
    bool same;
  };
  const IdentityCase cases[] = {
      {"SameDeviceAndInode", {true, 41, 2}, {true, 41, 2}, true},
      {"SameInodeOnAnotherDevice", {true, 41, 2}, {true, 42, 2}, false},
      {"SameDeviceAnotherInode", {true, 41, 2}, {true, 41, 3}, false},
      {"BothDiffer", {true, 41, 2}, {true, 42, 3}, false},
      {"FirstNotRegular", {false, 41, 2}, {true, 41, 2}, false},
      {"SecondNotRegular", {true, 41, 2}, {false, 41, 2}, false},
      {"NeitherRegular", {false, 13, 7}, {false, 13, 7}, false},
  };
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::same_regular_file(c.a, c.b), c.same);
    EXPECT_EQ(platform::same_regular_file(c.b, c.a), c.same);
  }
}

}  // namespace
