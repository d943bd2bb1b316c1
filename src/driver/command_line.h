// SPDX-License-Identifier: MIT
#pragma once

// The command line taken apart: argv to a CommandLine record, and the texts
// of --help and --version. Nothing is opened or printed here; command_run.h
// runs the record.

#include <string>
#include <string_view>

#include "tone/tone_settings.h"

// The name --version and every message of the command line begin with.
inline constexpr std::string_view PROGRAM_NAME = "tonegen";
// The FILE that means standard output, as for cat and sox.
inline constexpr std::string_view STANDARD_OUTPUT_NAME = "-";

// How the samples are written: bare, or after a WAV header, RIFF while its
// 32-bit sizes hold the file and RF64 past that, or RF64 whatever the size.
enum class OutputType { raw, wav, rf64 };

// A command line taken apart, before anything is opened.
struct CommandLine {
  enum class Action { write_tone, show_help, show_version, usage_error };
  Action action = Action::write_tone;
  // The tone: ToneParameters with --legacy (its file_name left empty: FILE
  // is file_name below), the IdealTone otherwise. Every value is in its
  // range, the dialog's default where no option gave one.
  ToneSettings settings;
  // FILE as given, "-" for standard output; unlike the dialog's, it may be of
  // any length.
  std::string file_name;
  OutputType type = OutputType::raw;
  // After usage_error: what is wrong, one line without the program's name,
  // such as "--rate 48000: must be 4000 to 44100 with --legacy".
  std::string error;
};

// Reads the options and the one FILE of argv[1] to argv[argc - 1] with
// getopt_long: options and FILE in any order, "--" ends the options, a
// repeated option counts as its last value, and --help or --version acts
// where it stands (the options before it must exist; their values are not
// judged). Every value is judged once all options are read, so that
// --legacy and --rate count wherever they stand, and judged whole, never
// wrapped into range. Prints nothing; argv may be permuted, as getopt_long
// does.
CommandLine parse_command_line(int argc, char** argv);

// The text --help prints and --version prints.
std::string help_text();
std::string version_text();
