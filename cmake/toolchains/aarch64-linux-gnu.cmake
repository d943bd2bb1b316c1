# SPDX-License-Identifier: MIT
# Cross build for 64-bit Arm Linux, whose long double is binary128: the
# program takes the integer emulation of the extended format there. Built
# with Debian's cross compiler, linked statically and run under qemu-user,
# so that ctest runs the unit tests on this architecture too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TONEGEN_CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
