#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, skipping those
# already present. Extra package names may be given as arguments.
# Usage: tools/install-deps.sh [PACKAGE ...]
set -euo pipefail

# sox and python3: the end-to-end tests read WAV files back with them.
packages=(cmake make g++ libgtest-dev libmpfr-dev libgmp-dev sox python3 "$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
