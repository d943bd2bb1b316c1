# SPDX-License-Identifier: MIT
# Cross build for IBM Z Linux: big-endian, with a binary128 long double. See
# debian-cross.cmake for how it is built and run.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TONEGEN_CROSS_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
