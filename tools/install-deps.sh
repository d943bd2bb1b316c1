#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building and testing need, skipping those
# already present.
#
# Usage: tools/install-deps.sh [--all] [PACKAGE ...]
#   (none)   what the default preset needs: the compiler, CMake and Ninja,
#            GoogleTest, MPFR, and sox, python3, ffmpeg (ffprobe) and
#            sndfile-programs (sndfile-info, sndfile-convert) for reading WAV
#            files back
#   --all    also what every CI preset needs: clang and its sanitizer
#            runtime, Google Benchmark (and make, for bench/compare_sox.sh),
#            the manual-page linters, the packaging tools, and the aarch64
#            and s390x cross compilers with qemu-user and those
#            architectures' GoogleTest and MPFR, and the Windows cross
#            compiler (mingw-w64, posix threads) with wine64 to run its
#            tests, GoogleTest's source to build for it, and unzip to look
#            into its zip
#   PACKAGE  further Debian packages
set -euo pipefail

# sox, python3, ffmpeg and sndfile-programs: the end-to-end and read-back
# tests read WAV files back with them (ffmpeg and libsndfile know
# WAVE_FORMAT_EXTENSIBLE and RF64, which python3's wave module does not).
packages=(cmake ninja-build g++ libgtest-dev libmpfr-dev libgmp-dev sox python3 ffmpeg sndfile-programs)
cross_arches=()
all=false
if [ "${1:-}" = --all ]; then
  shift
  all=true
  packages+=(clang libbenchmark-dev make mandoc groff-base lintian dpkg-dev fakeroot file
    python3 sox hyperfine valgrind qemu-user g++-aarch64-linux-gnu g++-s390x-linux-gnu
    g++-mingw-w64-x86-64-posix wine64 googletest unzip)
  cross_arches=(arm64 s390x)
fi
packages+=("$@")

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: installing packages needs root, and there is no sudo here." >&2
    echo "install-deps: run this script as root (for example with su -c), or install these" >&2
    echo "install-deps: packages yourself: ${packages[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
# sudo drops the environment, so the variable goes through env.
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)

# The target architectures' libraries come from Debian's multiarch packages.
# libc6 of every architecture must be the same version, so the foreign ones
# are pinned to the version this machine has.
libc_version=$(dpkg-query -W -f='${Version}' libc6)
foreign=$(dpkg --print-foreign-architectures)
for arch in "${cross_arches[@]}"; do
  grep -qx "$arch" <<<"$foreign" || "${as_root[@]}" dpkg --add-architecture "$arch"
  packages+=("libc6:$arch=$libc_version" "libgtest-dev:$arch" "libmpfr-dev:$arch" "libgmp-dev:$arch")
done

# The packages of "$@" that are not installed yet.
missing_of() {
  local p name
  for p in "$@"; do
    name=${p%%=*}
    if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$p"
    fi
  done
}

updated=false
mapfile -t missing < <(missing_of "${packages[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  "${apt_get[@]}" update
  updated=true
  if ! "${apt_get[@]}" install -y --no-install-recommends "${missing[@]}" && [ ${#cross_arches[@]} -gt 0 ]; then
    # The archive may no longer offer this machine's libc6 for the other
    # architectures: then every architecture's libc6 moves to the version
    # the archive has, the host's included.
    echo "install-deps: retrying with libc6 unpinned on every architecture"
    unpinned=(libc6)
    for p in "${missing[@]}"; do unpinned+=("${p%%=*}"); done
    "${apt_get[@]}" install -y --no-install-recommends "${unpinned[@]}"
  fi
fi

# clang's sanitizer and libFuzzer runtime comes in a package of clang's
# major version, the one Debian's clang package depends on ("clang-14 (>=
# 14~)"), so it follows whichever clang the archive installs.
if $all; then
  clang_version=$(dpkg-query -W -f='${Depends}' clang | sed -n 's/^clang-\([0-9][0-9]*\).*/\1/p')
  if [ -z "$clang_version" ]; then
    echo "install-deps: cannot tell the version of clang from its package's dependency" >&2
    exit 1
  fi
  mapfile -t missing < <(missing_of "libclang-rt-$clang_version-dev")
  if [ ${#missing[@]} -gt 0 ]; then
    echo "install-deps: installing ${missing[*]}"
    $updated || "${apt_get[@]}" update
    "${apt_get[@]}" install -y --no-install-recommends "${missing[@]}"
  fi
fi
