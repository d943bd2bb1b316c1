#!/usr/bin/env bash
# Times the whole program for the largest tone (44100 Hz, 19997 Hz, 30 s,
# full scale, 16 bit) and for the slowest tone found (see slow_tones.cc),
# beside sox writing the largest tone and beside the floor: write_floor.c,
# built here, which only writes the same bytes in the same 32 KiB writes.
# All four run in one hyperfine call, repeated in ROUNDS rounds of RUNS runs
# so that a burst of load on this shared machine falls on every command
# alike, once into tmpfs (/dev/shm) and once onto the disk the checkout
# lives on; medians over all rounds (40 runs each). Shows first that peak
# memory does not grow with the tone's length, and prints the ratios last. Needs hyperfine, sox, valgrind and a C
# compiler (tools/install-deps.sh hyperfine sox valgrind).
# Usage: bench/compare_sox.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/compare}
rounds=5
runs=8

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build "$build" --parallel 6 > /dev/null
tonegen=$build/tonegen
# Valgrind cannot follow the allocations of a static program: the heap is
# measured on the same code linked dynamically.
cmake -S "$root" -B "$build-dynamic" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTONEGEN_STATIC_PROGRAM=OFF > /dev/null
cmake --build "$build-dynamic" --parallel 6 > /dev/null
floor=$build/write_floor
cc -O2 -o "$floor" "$root/bench/write_floor.c"

largest='44100 19997 30 100 0 16'
slowest='44055 9405 30 100 179 16'
bytes_of() { set -- $1; echo $(($1 * $3 * 2)); }

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
  "$(grep -o -m1 -w 'avx512f' /proc/cpuinfo || grep -o -m1 -w avx2 /proc/cpuinfo || echo sse2)"

# Peak heap of the whole process for a short and the longest tone, from
# valgrind's heap profiler: the same figure whatever the duration, since the
# one 32 KiB block is the only buffer the tone passes through.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "${shm:-}" "${disk:-}"' EXIT
for seconds in 1 30; do
  printf '%s/m.raw 44100 19997 %s 100 0 16\n' "$scratch" "$seconds" > "$scratch/m.answers"
  valgrind --tool=massif --massif-out-file="$scratch/massif.out" "$build-dynamic/tonegen" < "$scratch/m.answers" \
    > /dev/null 2>&1
  peak=$(sed -n 's/^mem_heap_B=//p' "$scratch/massif.out" | sort -n | tail -n 1)
  echo "peak heap, $seconds s tone: $peak bytes"
done

# The rounds into directory $2, labelled $1: $scratch/$1.N.json.
measure() {
  local label=$1 dir=$2 round
  printf '%s/largest.raw %s\n' "$dir" "$largest" > "$scratch/largest.answers"
  printf '%s/slowest.raw %s\n' "$dir" "$slowest" > "$scratch/slowest.answers"
  for round in $(seq "$rounds"); do
    hyperfine --style none --warmup 3 --runs "$runs" --export-json "$scratch/$label.$round.json" \
      -n floor "$floor $dir/floor.raw $(bytes_of "$largest")" \
      -n largest "$tonegen < $scratch/largest.answers > /dev/null" \
      -n slowest "$tonegen < $scratch/slowest.answers > /dev/null" \
      -n sox "sox -D -r 44100 -n -b 16 -e signed-integer -c 1 -t raw $dir/sox.raw synth 30 sine 19997" \
      2> /dev/null
  done
  rm -f "$dir"/*.raw
}

shm=$(mktemp -d /dev/shm/tonegen-bench.XXXXXX)
measure tmpfs "$shm"
disk=$(mktemp -d "$build/disk.XXXXXX")
measure disk "$disk"

python3 - "$scratch" "$rounds" <<'PY'
import json, statistics, sys
scratch, rounds = sys.argv[1], int(sys.argv[2])
def medians(label):
    times = {}
    for r in range(1, rounds + 1):
        for result in json.load(open(f"{scratch}/{label}.{r}.json"))["results"]:
            times.setdefault(result["command"], []).extend(result["times"])
    return {c: statistics.median(t) for c, t in times.items()}, len(next(iter(times.values())))
print()
rows = {label: medians(label) for label in ("tmpfs", "disk")}
for label, (m, n) in rows.items():
    print(f"{label:5}: medians of {n} runs: floor {m['floor']*1e3:.2f} ms, largest {m['largest']*1e3:.2f} ms, "
          f"slowest {m['slowest']*1e3:.2f} ms, sox {m['sox']*1e3:.1f} ms")
for label, (m, n) in rows.items():
    print(f"{label:5}: largest / floor = {m['largest']/m['floor']:.2f} (goal 1.5), "
          f"slowest / largest = {m['slowest']/m['largest']:.2f} (goal 1.15), "
          f"largest / sox = {m['largest']/m['sox']:.3f}")
PY
