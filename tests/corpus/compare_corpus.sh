#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the corpus with two builds of the program and compares the files
# byte for byte: the same settings must give the same bytes on every host.
# Usage: compare_corpus.sh OUTDIR REFERENCE_PROGRAM [RUNNER] OTHER_PROGRAM
#   e.g. compare_corpus.sh build/corpus build/default/tonegen qemu-s390x build/s390x/tonegen
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
reference=$2
shift 2
"$here/make_corpus.sh" "$out/reference" "$reference"
"$here/make_corpus.sh" "$out/other" "$@"
count=0
for file in "$out"/reference/*.raw; do
  cmp "$file" "$out/other/$(basename "$file")"
  count=$((count + 1))
done
echo "compare_corpus: $count files byte-identical between $reference and $*"
