#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times the whole program for the largest tone (44100 Hz, 19997 Hz, 30 s,
# full scale, 16 bit) and for the slowest tone found (see slow_tones.cc),
# beside sox writing the largest tone and beside the floor: write_floor.c,
# built here and linked statically as the program is, which only writes the
# same bytes in the same 32 KiB writes. The ideal tone (the command line's
# default) is timed the same way, for 16, 24, 32-bit and float samples of
# the largest tone and for its slowest tone, on each vector path the
# machine has (TONEGEN_VECTOR_PATH), each beside the floor of its bytes.
# All four run in one hyperfine call, repeated in ROUNDS rounds of RUNS runs
# so that a burst of load on this shared machine falls on every command
# alike, once into tmpfs (/dev/shm) and once onto the disk the checkout
# lives on; medians over all rounds (40 runs each). Shows first that peak
# memory does not grow with the tone's length, and prints the ratios last. Needs hyperfine, sox, valgrind and a C
# compiler (tools/install-deps.sh hyperfine sox valgrind).
#
# --formats adds the other sample formats (24, 32 bits and float, 44100 Hz,
# 30 s, one channel): the floor writing the same bytes in the same blocks
# of 16384 frames, and sox writing the same tone; and tonegen too when
# TONEGEN_IDEAL_ARGS holds its options for such a tone, FORMAT standing for
# the format's name (TONEGEN_IDEAL_ARGS='... FORMAT ...', without FILE).
# ROUNDS and RUNS change the 5 rounds of 8 runs (for a quick look).
# Usage: bench/compare_sox.sh [--formats] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
formats=false
if [ "${1:-}" = --formats ]; then
  formats=true
  shift
fi
build=${1:-$root/build/compare}
rounds=${ROUNDS:-5}
runs=${RUNS:-8}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build "$build" --parallel 6 > /dev/null
tonegen=$build/tonegen
# Valgrind cannot follow the allocations of a static program: the heap is
# measured on the same code linked dynamically.
cmake -S "$root" -B "$build-dynamic" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTONEGEN_STATIC_PROGRAM=OFF > /dev/null
cmake --build "$build-dynamic" --parallel 6 > /dev/null
floor=$build/write_floor
# Static, as the program is: neither pays the dynamic loader.
cc -O2 -static -o "$floor" "$root/bench/write_floor.c"

largest='44100 19997 30 100 0 16'
slowest='44055 9405 30 100 179 16'
# The ideal tone's largest tone, and the slowest known (bench/README.md), as
# many samples as the largest tone, both the slowest bench/ideal_slow_tones.cc
# found: for 16 bits a crest lingering at a half-integer A (50 %), which the
# fast test clamps; for floats a sample near a zero at every third (a third
# of the rate less a little), in groups whose values cancel there, for the
# second test. The variable is set by the shell hyperfine starts for every
# command, not by another program, so both cost alike.
ideal_largest='-r 44100 -f 19997 -d 30'
ideal_slowest='-r 964635 -f 7970.862068 -p 90 -a 50 -n 1323000'
ideal_slowest_float='-r 952276 -f 317425.333333 -p 360 -a -23.074763dB --float -n 1323000'
paths=()
for path in sse2 avx2 avx512; do
  if TONEGEN_VECTOR_PATH=$path "$tonegen" -n 1 -t raw /dev/null 2> /dev/null; then paths+=("$path"); fi
done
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

# sox's options for each format's samples.
sox_encoding() {
  case $1 in
    24) echo "-b 24 -e signed-integer" ;;
    32) echo "-b 32 -e signed-integer" ;;
    float) echo "-b 32 -e floating-point" ;;
  esac
}

# The --formats rounds into directory $2, labelled $1: $scratch/$1-formats.N.json.
measure_formats() {
  local label=$1 dir=$2 round format commands
  for round in $(seq "$rounds"); do
    commands=()
    for format in 24 32 float; do
      commands+=(-n "floor-$format" "$floor $dir/floor.raw --tone $format 44100 30")
      commands+=(-n "sox-$format" "sox -D -r 44100 -n $(sox_encoding "$format") -c 1 -t raw $dir/sox.raw synth 30 sine 19997")
      if [ -n "${TONEGEN_IDEAL_ARGS:-}" ]; then
        commands+=(-n "tonegen-$format" "$tonegen ${TONEGEN_IDEAL_ARGS//FORMAT/$format} $dir/tonegen.raw")
      fi
    done
    hyperfine --style none --warmup 3 --runs "$runs" --export-json "$scratch/$label-formats.$round.json" \
      "${commands[@]}" 2> /dev/null
  done
  rm -f "$dir"/*.raw
}

# The ideal tone's rounds into directory $2, labelled $1:
# $scratch/$1-ideal.N.json. Each format's floor writes that format's bytes in
# the program's blocks of 16384 frames.
measure_ideal() {
  local label=$1 dir=$2 round format path commands
  for round in $(seq "$rounds"); do
    commands=()
    for format in 16 24 32 float; do
      commands+=(-n "floor-$format" "$floor $dir/floor.raw --tone $format 44100 30")
    done
    for path in "${paths[@]}"; do
      for format in 16 24 32 float; do
        local option="-b $format"
        [ "$format" = float ] && option=--float
        commands+=(-n "ideal-$format-$path" "TONEGEN_VECTOR_PATH=$path $tonegen $ideal_largest $option $dir/t.raw")
      done
      commands+=(-n "slowest-$path" "TONEGEN_VECTOR_PATH=$path $tonegen $ideal_slowest $dir/t.raw")
      commands+=(-n "slowest-float-$path" "TONEGEN_VECTOR_PATH=$path $tonegen $ideal_slowest_float $dir/t.raw")
    done
    hyperfine --style none --warmup 3 --runs "$runs" --export-json "$scratch/$label-ideal.$round.json" \
      "${commands[@]}" 2> /dev/null
  done
  rm -f "$dir"/*.raw
}

shm=$(mktemp -d /dev/shm/tonegen-bench.XXXXXX)
measure tmpfs "$shm"
measure_ideal tmpfs "$shm"
if $formats; then measure_formats tmpfs "$shm"; fi
disk=$(mktemp -d "$build/disk.XXXXXX")
measure disk "$disk"
measure_ideal disk "$disk"
if $formats; then measure_formats disk "$disk"; fi

python3 - "$scratch" "$rounds" "$formats" "${paths[*]}" <<'PY'
import json, statistics, sys
scratch, rounds, formats, paths = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "true", sys.argv[4].split()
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
print()
for label in ("tmpfs", "disk"):
    m, n = medians(f"{label}-ideal")
    print(f"{label:5}: the ideal tone, medians of {n} runs (ms), and / floor of the same bytes:")
    for path in paths:
        cells = [f"{f}: {m[f'ideal-{f}-{path}']*1e3:.2f} / {m[f'floor-{f}']*1e3:.2f} = "
                 f"{m[f'ideal-{f}-{path}']/m[f'floor-{f}']:.2f}" for f in ("16", "24", "32", "float")]
        print(f"  {path:6} " + ", ".join(cells) +
              f"; slowest / largest = {m[f'slowest-{path}']/m[f'ideal-16-{path}']:.2f} (16 bits), "
              f"{m[f'slowest-float-{path}']/m[f'ideal-float-{path}']:.2f} (floats) (goal 1.15)")
if formats:
    for label in ("tmpfs", "disk"):
        m, n = medians(f"{label}-formats")
        for f in ("24", "32", "float"):
            line = f"{label:5}: {f:>5}: medians of {n} runs: floor {m[f'floor-{f}']*1e3:.2f} ms, sox {m[f'sox-{f}']*1e3:.1f} ms"
            if f"tonegen-{f}" in m:
                t = m[f"tonegen-{f}"]
                line += f", tonegen {t*1e3:.2f} ms, tonegen / floor = {t/m[f'floor-{f}']:.2f}, tonegen / sox = {t/m[f'sox-{f}']:.3f}"
            print(line)
PY
