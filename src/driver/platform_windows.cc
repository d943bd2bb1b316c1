// SPDX-License-Identifier: MIT
// The platform layer (see platform.h) on Windows, with the C library that
// mingw-w64 links (msvcrt): descriptors are the C library's, each over a
// Win32 handle (_get_osfhandle).

#include "driver/platform.h"

#define WIN32_LEAN_AND_MEAN
// No min and max macros (libstdc++'s configuration may have asked already).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int STANDARD_STREAMS[] = {0, 1, 2};

// _write takes an unsigned count and returns an int: a request asks for at
// most 2^30 bytes, a count an int holds. A longer block goes in parts, each
// taken whole as a part taken in part would be asked again.
constexpr std::size_t MAX_REQUEST = std::size_t{1} << 30;
static_assert(MAX_REQUEST <= static_cast<std::size_t>(INT_MAX));

// What _get_osfhandle gives for a stream with no handle behind it: -1 when
// the descriptor is not open, or open on no handle (msvcrt, a process
// started without that standard handle); -2 in the universal C library's
// way of saying the same; a null handle where a parent passed one.
constexpr std::intptr_t NO_HANDLE = -1;
constexpr std::intptr_t NO_CONSOLE_HANDLE = -2;

HANDLE handle_of(int descriptor) { return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)); }

// A standard stream with no handle behind it is opened on NUL, Windows's
// /dev/null, under its own descriptor.
void open_closed_standard_streams() {
  for (const int descriptor : STANDARD_STREAMS) {
    const std::intptr_t handle = ::_get_osfhandle(descriptor);
    if (handle != NO_HANDLE && handle != NO_CONSOLE_HANDLE && handle != 0) continue;
    const int opened = ::_open("NUL", _O_RDWR | _O_BINARY);
    if (opened < 0 || opened == descriptor) continue;
    ::_dup2(opened, descriptor);
    ::_close(opened);
  }
}

// The Win32 errors of a write to a pipe whose reader has gone: the C library
// maps only some of them to EPIPE (wine's reports the pipe as not connected,
// which it maps to EINVAL).
bool is_broken_pipe(unsigned long error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace

namespace platform {

void prepare_process() {
  open_closed_standard_streams();
  for (const int descriptor : STANDARD_STREAMS) ::_setmode(descriptor, _O_BINARY);
}

int open_for_writing(const std::string& name) {
  return ::_open(name.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

long long write_some(int descriptor, const void* data, std::size_t size) {
  const auto count = static_cast<unsigned int>(std::min(size, MAX_REQUEST));
  const int written = ::_write(descriptor, data, count);
  if (written < 0 && is_broken_pipe(_doserrno)) errno = EPIPE;
  return written;
}

long long write_some_pieces(int descriptor, const std::string_view* pieces, std::size_t count) {
  if (count == 0) return 0;
  return write_some(descriptor, pieces[0].data(), pieces[0].size());
}

// fstat cannot tell files apart here (st_dev and st_ino are 0 for every
// file); the volume's serial number and the file's index on the volume can.
// A descriptor whose handle cannot be described (a pipe, a console, NUL, or
// a handle the system keeps no volume for) is no regular file of its own.
bool same_regular_file(int first, int second) {
  BY_HANDLE_FILE_INFORMATION one{};
  BY_HANDLE_FILE_INFORMATION other{};
  const HANDLE first_handle = handle_of(first);
  const HANDLE second_handle = handle_of(second);
  if (::GetFileType(first_handle) != FILE_TYPE_DISK || ::GetFileType(second_handle) != FILE_TYPE_DISK) return false;
  if (!::GetFileInformationByHandle(first_handle, &one) || !::GetFileInformationByHandle(second_handle, &other)) {
    return false;
  }
  const bool regular = (one.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return regular && one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

// _isatty is true for every character device, NUL and serial ports too; only
// a console has a console mode.
bool is_terminal(int descriptor) {
  DWORD mode = 0;
  return ::_isatty(descriptor) != 0 && ::GetConsoleMode(handle_of(descriptor), &mode) != 0;
}

}  // namespace platform
