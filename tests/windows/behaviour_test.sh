#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows program run end to end, under wine, in the cases where Windows
# and POSIX systems differ underneath: binary output to files, pipes and
# NUL; answers with CRLF line ends; a console refused for samples while NUL
# is not; standard output's own file refused, and another file accepted
# while standard output is a file; the system's reasons for failures; a
# reader that goes away. Each expectation is the one the README states for
# every platform, byte for byte.
#
# Usage: behaviour_test.sh RUNNER PROGRAM APPEND_STDOUT
#   RUNNER         what runs a Windows program here (cmake/toolchains/wine64-run.sh)
#   PROGRAM        tonegen.exe
#   APPEND_STDOUT  append_stdout.exe (see append_stdout.cc)
#
# Not tested here, since wine cannot show it: a standard stream left closed
# (wine gives the program a handle of its own for it), and a file-size limit
# (there is none on Windows; under wine a Unix one ends wine itself).
set -euo pipefail
# Absolute, since the cases run in a directory of their own.
runner=$(realpath "$(command -v "$1")")
program=$(realpath "$2")
append_stdout=$(realpath "$3")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The programs by their Windows names in the working directory, which
# wine's drive Z: reaches as it reaches every Unix path.
cp "$program" tonegen.exe
cp "$append_stdout" append_stdout.exe

failures=0       # checks that failed
passes=0         # cases all of whose checks held
failed_cases=0
fail() {
  echo "FAIL: $case_name: $*" >&2
  failures=$((failures + 1))
}
# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  if [ "$2" != "$3" ]; then fail "$1: expected $(printf %q "$2"), got $(printf %q "$3")"; fi
}
# The bytes of a file, as printf %q shows them (so that a CR stands out).
bytes_of() { printf %q "$(cat "$1"; printf .)"; }
expect_file() {
  local expected
  expected=$(printf %q "$2."); [ "$expected" = "$(bytes_of "$1")" ] || fail "$1 holds $(bytes_of "$1"), expected $expected"
}
start() {
  case_name=$1
  failures_before=$failures
  rm -f ./*.raw ./*.wav ./*.txt
}
finish() {
  if [ "$failures" -gt "$failures_before" ]; then
    failed_cases=$((failed_cases + 1))
  else
    passes=$((passes + 1))
  fi
}

run() { "$runner" ./tonegen.exe "$@"; }

# The settings every case shares, and the size of their raw samples:
# 2 bytes x 8000 Hz x 2 s. Samples of a 440 Hz tone at half scale hold many
# 0x0A bytes, which text mode would turn into 0x0D 0x0A. --legacy: the
# dialog's computation, so that the dialog's file is compared with them.
settings=(--legacy -r 8000 -f 440 -d 2 -a 50)
raw_size=32000
wav_header_size=44
try_help="Try 'tonegen --help' for more information."
abnormal_end=$'\nabnormal program termination'

start "command line: FILE, raw and WAV, exact sizes, nothing printed"
status=0; run "${settings[@]}" tone.raw >out.txt 2>err.txt || status=$?
expect_eq status 0 "$status"
expect_eq size "$raw_size" "$(stat -c %s tone.raw)"
run "${settings[@]}" tone.wav
expect_eq "WAV size" $((raw_size + wav_header_size)) "$(stat -c %s tone.wav)"
expect_eq "WAV samples" "" "$(tail -c "$raw_size" tone.wav | cmp - tone.raw 2>&1 || echo differ)"
expect_eq "RIFF" RIFF "$(head -c 4 tone.wav)"
expect_file out.txt ""
expect_file err.txt ""
cp tone.raw reference.bin
finish

start "command line: - to a file and down a pipe gives FILE's bytes"
run "${settings[@]}" - >stdout.raw
cmp stdout.raw reference.bin || fail "- to a file differs from FILE"
run "${settings[@]}" - | cat >piped.raw
cmp piped.raw reference.bin || fail "- down a pipe differs from FILE"
finish

start "command line: - to NUL is taken, - to a console refused"
status=0; run "${settings[@]}" - >/dev/null 2>err.txt || status=$?
expect_eq "status to /dev/null (NUL)" 0 "$status"
expect_file err.txt ""
# script(1) gives the program a terminal, which wine makes a console.
script -qec "$(printf %q "$runner") ./tonegen.exe -d 1 - 2>err.txt; echo \$? >status.txt" /dev/null </dev/null >/dev/null
expect_file status.txt $'2\n'
expect_file err.txt "tonegen: refusing to write samples to a terminal; name a FILE or pipe them to a program"$'\n'"$try_help"$'\n'
finish

start "command line: standard output's own file refused and kept, another one taken"
printf 'an earlier tone' >tone.raw
status=0; "$runner" ./append_stdout.exe tone.raw tonegen.exe "${settings[@]}" tone.raw 2>err.txt || status=$?
expect_eq status 3 "$status"
expect_file tone.raw "an earlier tone"
expect_file err.txt $'tonegen: tone.raw: is also standard output; refusing to overwrite it\n'
printf 'a log' >log.txt
status=0; "$runner" ./append_stdout.exe log.txt tonegen.exe "${settings[@]}" other.raw 2>err.txt || status=$?
expect_eq "status with standard output on another file" 0 "$status"
cmp other.raw reference.bin || fail "the other file's samples"
expect_file log.txt "a log"
expect_file err.txt ""
# Standard output as wine's own handle of a Unix file: another file is taken.
status=0; run "${settings[@]}" other.raw >log.txt 2>err.txt || status=$?
expect_eq "status with standard output on a file from the shell" 0 "$status"
cmp other.raw reference.bin || fail "the other file's samples, standard output from the shell"
finish

start "command line: the system's reasons, and nothing made after a wrong command line"
status=0; run "${settings[@]}" /dev/full 2>err.txt || status=$?
expect_eq "status on a full disk" 3 "$status"
expect_file err.txt $'tonegen: /dev/full: No space left on device\n'
status=0; run "${settings[@]}" missing/tone.raw 2>err.txt || status=$?
expect_eq "status in a missing folder" 3 "$status"
expect_file err.txt $'tonegen: missing/tone.raw: No such file or directory\n'
status=0; run --legacy -r 48000 tone.raw 2>err.txt || status=$?
expect_eq "status of a wrong command line" 2 "$status"
expect_file err.txt "tonegen: --rate 48000: must be 4000 to 44100 with --legacy"$'\n'"$try_help"$'\n'
[ ! -e tone.raw ] || fail "a wrong command line made its FILE"
finish

start "command line: a reader that goes away ends the run with status 3"
set +o pipefail
run -r 44100 -d 30 - 2>err.txt | head -c 100 >/dev/null
status=${PIPESTATUS[0]}
set -o pipefail
expect_eq "status after the reader left" 3 "$status"
expect_file err.txt $'tonegen: standard output: Broken pipe\n'
finish

prompts=" File name :  Sample rate (4000 - 44100) :  Frequency (4 - 19997 Hz) :  Duration (0 - 30 sec.) : "
prompts+=" Amplitude (0 - 100 %) :  Phase (0 - 360 Degree) :  Bit wide (8, 12 or 16) : "

start "dialog: answers with CRLF line ends, prompts as on every platform"
status=0; printf 'dialog.raw\r\n8000\r\n440\r\n2\r\n50\r\n0\r\n16\r\n' | run >out.txt 2>err.txt || status=$?
expect_eq status 0 "$status"
cmp dialog.raw reference.bin || fail "the dialog's samples"
expect_file out.txt "$prompts One moment ..."$'\n Done !\n'
expect_file err.txt ""
finish

start "dialog: standard output's own file refused and kept"
printf 'an earlier tone' >tone.raw
status=0; printf 'tone.raw\n' | "$runner" ./append_stdout.exe tone.raw tonegen.exe 2>err.txt || status=$?
expect_eq status 3 "$status"
expect_file tone.raw "an earlier tone File name : Can not open tone.raw."$'\n'
expect_file err.txt "$abnormal_end"$'\n'
finish

start "dialog: a failed write"
status=0; printf '/dev/full 8000 440 2 50 0 16\n' | run >out.txt 2>err.txt || status=$?
expect_eq status 3 "$status"
expect_file out.txt "$prompts One moment ... Error : write file failed."$'\n'
expect_file err.txt "$abnormal_end"$'\n'
finish

echo "behaviour_test: $passes passed, $failed_cases failed"
[ "$failures" -eq 0 ]
