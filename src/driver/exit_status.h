// SPDX-License-Identifier: MIT
#pragma once

// The program's exit statuses, in both of its forms, and what --help says of
// them: a status is added here, with its line of the help, or not at all.

#include <string_view>

// The tone was written, or the help or the version printed.
inline constexpr int EXIT_COMPLETE = 0;
// A command line that cannot be run as given, or a TONEGEN_VECTOR_PATH
// this machine cannot run; no sample written (GNU's and grep's habit). A
// FILE that turns out to be a terminal counts too.
inline constexpr int EXIT_USAGE = 2;
// The file could not be created or written, or memory was short; the
// dialog's every failure.
inline constexpr int EXIT_ABNORMAL = 3;

// The paragraph of --help that names them.
inline constexpr std::string_view EXIT_STATUS_HELP =
    "Exit status: 0 when the tone was written, 2 when the command line or\n"
    "TONEGEN_VECTOR_PATH is wrong or FILE is a terminal or - on one (no sample\n"
    "is written), 3 when FILE cannot be created or written, or memory is short.\n";
