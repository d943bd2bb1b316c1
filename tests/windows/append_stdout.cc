// SPDX-License-Identifier: MIT
// append_stdout FILE PROGRAM [ARGUMENT...]
//
// Starts PROGRAM with its standard output appended to FILE, as a Windows
// shell's `>> FILE` or a parent's inherited file handle gives it: a handle
// Windows itself opened, shared for reading and writing, so that the
// program may open FILE again. (wine gives a program started from a Unix
// shell handles of its own making, which cannot say what volume their file
// is on; only a Windows parent's handle is one Windows programs meet.)
// Standard input and standard error are this program's own. Exits with
// PROGRAM's exit status, or 127 when FILE or PROGRAM cannot be had.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr int CANNOT_RUN = 127;

// The command line Windows passes on: each argument in double quotes, which
// the C library's parser takes apart again (the tests' arguments hold no
// double quote or trailing backslash).
std::string command_line(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += ' ';
    line += '"';
    line += argv[i];
    line += '"';
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: append_stdout FILE PROGRAM [ARGUMENT...]\n");
    return CANNOT_RUN;
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE file = CreateFileA(argv[1], FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherited, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "append_stdout: cannot open %s (error %lu)\n", argv[1], GetLastError());
    return CANNOT_RUN;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = file;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::string line = command_line(argc - 2, argv + 2);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(argv[2], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "append_stdout: cannot start %s (error %lu)\n", argv[2], GetLastError());
    return CANNOT_RUN;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = CANNOT_RUN;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(file);
  return static_cast<int>(status);
}
