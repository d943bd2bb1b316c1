# SPDX-License-Identifier: MIT
# Shared part of the cross toolchain files: Debian's cross compiler for
# TONEGEN_CROSS_TRIPLE, the target's libraries from Debian's multiarch
# packages (tools/install-deps.sh --all installs them), static
# linking so that qemu-user needs no target loader, and qemu-user as the
# emulator through which ctest runs every test program.
set(CMAKE_C_COMPILER ${TONEGEN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TONEGEN_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TONEGEN_CROSS_TRIPLE})
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR})

# Headers and libraries of the target only; programs (qemu, sh) of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TONEGEN_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
