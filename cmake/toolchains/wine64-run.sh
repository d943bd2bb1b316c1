#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program under Debian's wine64 (the mingw toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR): wine64-run.sh PROGRAM.exe [ARGS...]
#
# Headless: no X display is asked for, and wine's own diagnostics are off
# (WINEDEBUG=-all) so that standard error carries only the program's.
# WINEPREFIX, wine's Windows tree, is the caller's (CI gives a temporary
# one), else one per user under the temporary directory. A new prefix is
# made once, under a lock: ctest starts several test programs at once, and
# each would otherwise set up the same prefix (some 15 s) at the same time.
# The program's standard streams, arguments and exit status pass through.
set -eu
: "${WINEPREFIX:=${TMPDIR:-/tmp}/tonegen-wine-$(id -u)}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
if [ ! -x "$wine" ]; then
  echo "wine64-run.sh: $wine is missing: tools/install-deps.sh --all installs wine64" >&2
  exit 127
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # wineboot's messages (the prefix was updated; there is no 32-bit wine)
  # are no business of the program's.
  flock "$WINEPREFIX/.init.lock" sh -c '
    [ -f "$WINEPREFIX/system.reg" ] && exit 0
    "$1" wineboot --init >/dev/null 2>&1 </dev/null
    /usr/lib/wine/wineserver -w' sh "$wine"
fi
exec "$wine" "$@"
