# SPDX-License-Identifier: MIT
# GoogleTest built here from its source tree (TONEGEN_GTEST_SOURCE_DIR) for a
# target that has no GoogleTest package of its own: the Windows build takes
# the source of Debian's googletest package, /usr/src/googletest, the same
# release the native builds link. It gives the targets find_package(GTest)
# would. SYSTEM: its headers are the system's, so that the project's
# warnings (and -Werror) stay on the project's own code; it is built only as
# far as a test needs it and never installed.
set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)
add_subdirectory(${TONEGEN_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# GoogleTest 1.11 and later name them so themselves.
if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
set(GTest_FOUND TRUE)
