#!/usr/bin/env bash
# Times the whole program for the largest tone (44100 Hz, 19997 Hz, 30 s,
# full scale, 16 bit) side by side with sox writing the same tone and with a
# process that only writes the same 2,646,000 bytes in 32 KiB writes, and
# prints the two ratios. Then shows that peak memory does not grow with the
# tone's length. Needs hyperfine, sox and valgrind
# (tools/install-deps.sh hyperfine sox valgrind).
# Usage: bench/compare_sox.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build "$build" --parallel > /dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%s/tone.raw 44100 19997 30 100 0 16\n' "$tmp" > "$tmp/answers"

echo "$(date -u +%Y-%m-%d), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
hyperfine --warmup 5 --runs 50 --export-json "$tmp/times.json" \
  -n tonegen "$build/tonegen < $tmp/answers > /dev/null" \
  -n sox "sox -D -r 44100 -n -b 16 -e signed-integer -c 1 -t raw $tmp/sox.raw synth 30 sine 19997" \
  -n floor "dd if=/dev/zero of=$tmp/floor.raw bs=32768 count=2646000 iflag=count_bytes status=none"

python3 - "$tmp/times.json" <<'PY'
import json, sys
runs = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
tone, sox, floor = runs["tonegen"], runs["sox"], runs["floor"]
print(f"tonegen {tone*1e3:.1f} ms, sox {sox*1e3:.1f} ms, floor {floor*1e3:.1f} ms")
print(f"tonegen / sox   = {tone/sox:.3f}  (goal: at most 0.25)")
print(f"tonegen / floor = {tone/floor:.2f}   (goal: at most 8)")
PY

# Peak heap of the whole process for a short and the longest tone, from
# valgrind's heap profiler: the same figure whatever the duration, since the
# one 32 KiB block is the only buffer the tone passes through.
for seconds in 1 30; do
  printf '%s/m.raw 44100 19997 %s 100 0 16\n' "$tmp" "$seconds" > "$tmp/m.answers"
  valgrind --tool=massif --massif-out-file="$tmp/massif.out" "$build/tonegen" < "$tmp/m.answers" > /dev/null 2>&1
  peak=$(sed -n 's/^mem_heap_B=//p' "$tmp/massif.out" | sort -n | tail -n 1)
  echo "peak heap, $seconds s tone: $peak bytes"
done
