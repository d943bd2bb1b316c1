#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package with CPack, installs it with apt-get, runs the
# installed program once, removes the package again and runs lintian on
# it. Fails on the first step that does not hold, or on any lintian error.
# Needs root (apt-get install), as CI runs it.
#
# Usage: tools/check-package.sh   (builds with the `package` preset, in
# build/package)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/package

fail() {
  echo "check-package: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "installing the package needs root"
if dpkg-query -W -f='${Status}' tonegen 2>/dev/null | grep -q ' installed$'; then
  fail "a tonegen package is installed already; remove it first"
fi

echo "== build the package"
rm -f "$build"/tonegen_*.deb
cmake --workflow --fresh --preset package
debs=("$build"/tonegen_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack left no single tonegen_*.deb in $build"
fi
deb=$(realpath "${debs[0]}")
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

work=$(mktemp -d "${TMPDIR:-/tmp}/tonegen-package.XXXXXX")
# Whatever happens, the package does not stay installed.
cleanup() {
  if dpkg-query -W -f='${Status}' tonegen 2>/dev/null | grep -q ' installed$'; then
    apt-get remove -y tonegen >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== install"
(cd "$(dirname "$deb")" && apt-get install -y "./$(basename "$deb")")
for file in /usr/bin/tonegen /usr/share/man/man1/tonegen.1.gz /usr/share/doc/tonegen/copyright \
  /usr/share/doc/tonegen/changelog.gz /usr/share/bash-completion/completions/tonegen; do
  [ -f "$file" ] || fail "$file was not installed"
done

echo "== run the installed program"
# One second at 8000 samples per second: 16000 bytes of samples after the
# 44-byte header.
(cd "$work" && timeout 20 /usr/bin/tonegen -r 8000 -f 440 -d 1 a440.wav)
size=$(wc -c <"$work/a440.wav")
[ "$size" -eq 16044 ] || fail "the installed tonegen wrote $size bytes, not 16044"
[ "$(timeout 20 /usr/bin/tonegen --version)" = "tonegen $(dpkg-deb -f "$deb" Version)" ] ||
  fail "tonegen --version does not name the package's version"

echo "== remove"
apt-get remove -y tonegen
[ ! -e /usr/bin/tonegen ] || fail "/usr/bin/tonegen is still there after the removal"
[ ! -e /usr/share/man/man1/tonegen.1.gz ] || fail "the manual page is still there after the removal"

echo "== lintian"
# Errors fail the check; warnings and notes are shown.
lintian --fail-on error "$deb"
echo "check-package: $(basename "$deb") builds, installs, runs, removes and passes lintian"
