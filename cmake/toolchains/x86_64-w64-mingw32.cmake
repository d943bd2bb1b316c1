# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's mingw-w64 compiler (the posix
# thread model, whose libstdc++ has std::thread and std::mutex), run here
# under wine64 so that ctest runs the unit tests on Windows too. Its long
# double is the x87 extended type, as on x86-64 Linux; -mlong-double-64 in
# CMAKE_CXX_FLAGS (the mingw-ld64 preset) makes it a double, as MSVC's is,
# and so selects the integer emulation of the extended format.
#
# Every program is linked statically: the program, so that it needs no
# mingw-w64 DLL on a Windows machine (libstdc++, libgcc and winpthreads are
# in the .exe; it imports only DLLs of Windows itself), and the test
# programs, so that wine finds everything without a WINEPATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TONEGEN_CROSS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TONEGEN_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TONEGEN_CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TONEGEN_CROSS_TRIPLE}-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# wine64-run.sh starts wine64 headless in a prefix of its own (see there).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine64-run.sh)

# Headers and libraries of the target only; programs (wine, sh) of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TONEGEN_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
