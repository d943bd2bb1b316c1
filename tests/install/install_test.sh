#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs a built tree into a fresh prefix and runs the installed program
# once, so that a broken install rule (a missing file, a wrong directory)
# fails a test instead of a user's install.
#
# Usage: install_test.sh CMAKE BUILD_DIR PROGRAM [CONFIG]
#   CMAKE      the cmake executable that configured BUILD_DIR
#   BUILD_DIR  the build tree to install from
#   PROGRAM    the program as built there; it must exist before installing
#   CONFIG     the configuration to install, for multi-config generators
# Exits 0 when every check holds, 1 with a message on standard error when
# one fails.
set -u

cmake_command=$1
build_dir=$2
built_program=$3
config=${4:-}

# One second of 8000 samples per second: 8000 two-byte samples.
answers='x.raw 8000 440 1 50 0 16\n'
expected_bytes=16000

fail() {
  echo "install_test: $*" >&2
  exit 1
}

# Installing an unbuilt tree fails in a less telling way.
[ -x "$built_program" ] || fail "$built_program is not built; build before running the tests"

work=$(mktemp -d "${TMPDIR:-/tmp}/tonegen-install.XXXXXX") || fail "cannot make a temporary directory"
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
run_dir=$work/run
mkdir "$run_dir" || fail "cannot make $run_dir"

if [ -n "$config" ]; then
  "$cmake_command" --install "$build_dir" --prefix "$prefix" --config "$config" >"$work/install.log" 2>&1
else
  "$cmake_command" --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1
fi || { cat "$work/install.log" >&2; fail "cmake --install failed"; }

[ -x "$prefix/bin/tonegen" ] || fail "bin/tonegen was not installed (or is not executable)"
for file in share/man/man1/tonegen.1 share/bash-completion/completions/tonegen share/doc/tonegen/copyright; do
  [ -f "$prefix/$file" ] || fail "$file was not installed"
done

# Run from its own directory, so that the relative name lands there and
# nothing is left in the build tree.
(cd "$run_dir" && printf "$answers" | "$prefix/bin/tonegen" >"$work/stdout" 2>"$work/stderr")
status=$?
[ "$status" -eq 0 ] || { cat "$work/stdout" "$work/stderr" >&2; fail "installed tonegen exited with $status, not 0"; }

# The run ends with the completion notice on a line of its own.
printf '\n Done !\n' >"$work/expected_end"
end_bytes=$(wc -c <"$work/expected_end")
tail -c "$end_bytes" "$work/stdout" | cmp -s - "$work/expected_end" ||
  { cat "$work/stdout" >&2; fail "standard output does not end with \" Done !\""; }
[ ! -s "$work/stderr" ] || { cat "$work/stderr" >&2; fail "unexpected output on standard error"; }

[ -f "$run_dir/x.raw" ] || fail "x.raw was not created"
size=$(wc -c <"$run_dir/x.raw")
[ "$size" -eq "$expected_bytes" ] || fail "x.raw holds $size bytes, not $expected_bytes"

echo "install_test: installed into $prefix and ran it: OK"
