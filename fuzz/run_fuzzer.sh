#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the dialog fuzzer in a build directory of its own and runs it on a
# copy of the seed corpus, so the inputs it finds never land in the source
# tree.
#
# Usage: fuzz/run_fuzzer.sh [SECONDS [LIBFUZZER_FLAG ...]]
#   SECONDS         how long to fuzz (default 120)
#   LIBFUZZER_FLAG  passed on to the fuzzer, e.g. -jobs=8 -workers=8
# Environment: TONEGEN_FUZZER, an already built fuzzer to run (as ctest
# does); without it the script builds one with the `fuzz` preset, in
# build/fuzz.
#
# Exits 0 when the run ends without a finding; otherwise non-zero, with the
# failing inputs kept in the findings directory it names.
set -eu

seconds=${1:-120}
[ $# -gt 0 ] && shift

fuzz_dir=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$fuzz_dir")

# Room for all seven answers, a name beyond the 127-character limit
# included; longer inputs only make each run slower.
max_len=256
# A whole tone of 30 s at 44100 samples per second takes under half a second
# under the sanitizers; a run forty times longer is a hang.
timeout_seconds=20
rss_limit_mb=2048

fuzzer=${TONEGEN_FUZZER:-}
if [ -z "$fuzzer" ]; then
  (cd "$source_dir" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz --target dialog_fuzzer)
  fuzzer=$source_dir/build/fuzz/fuzz/dialog_fuzzer
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tonegen-fuzz-run.XXXXXX")
trap 'rm -rf "$work/corpus"' EXIT
mkdir "$work/corpus" "$work/findings"
cp "$fuzz_dir"/corpus/* "$work/corpus/"

status=0
cd "$work"
"$fuzzer" \
  -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout_seconds" \
  -rss_limit_mb="$rss_limit_mb" -artifact_prefix="$work/findings/" \
  -dict="$fuzz_dir/dialog.dict" \
  -print_final_stats=1 "$@" "$work/corpus" || status=$?

# Any kept input is a finding, even from a worker that did not fail the run.
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/findings")" ]; then
  echo "run_fuzzer: findings (status $status) in $work/findings:" >&2
  ls -l "$work/findings" >&2
  exit "$((status == 0 ? 1 : status))"
fi
rm -rf "$work"
echo "run_fuzzer: no findings in $seconds s"
