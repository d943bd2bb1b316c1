#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes every tone of tones.txt (through the dialog) and of ideal_tones.txt
# (through the command line) with the given program into OUTDIR, as
# NAME.raw. Anything after the program is put in front of it, e.g. an
# emulator: make_corpus.sh OUTDIR qemu-aarch64 build-aarch64/tonegen
# Usage: make_corpus.sh OUTDIR PROGRAM [ARGS...]   (or RUNNER PROGRAM)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
shift
mkdir -p "$out"
out=$(cd "$out" && pwd)
while read -r name rate frequency duration amplitude phase width; do
  case "$name" in ''|'#'*) continue ;; esac
  printf '%s %s %s %s %s %s %s\n' "$out/$name.raw" "$rate" "$frequency" "$duration" "$amplitude" "$phase" "$width" \
    | "$@" > "$out/$name.log"
  grep -q ' Done !' "$out/$name.log" || { echo "$name: the program did not finish" >&2; exit 1; }
done < "$here/tones.txt"
while read -r name options; do
  case "$name" in ''|'#'*) continue ;; esac
  # shellcheck disable=SC2086  # the options are words of their own
  "$@" $options -t raw "$out/$name.raw" < /dev/null > "$out/$name.log" 2>&1 ||
    { echo "$name: the program failed: $(cat "$out/$name.log")" >&2; exit 1; }
done < "$here/ideal_tones.txt"
