#!/usr/bin/env bash
# The packages of a cross-build (arm64): cpack makes timercheck-report and
# libtimercheck-dev for the target's architecture, with the target's
# program in them, and lintian passes both with no error or warning.
# Usage: cross_packages.sh BUILD_DIR ARCHITECTURE ELF_MACHINE
set -euo pipefail
build=$1 architecture=$2 machine=$3
. "$(dirname "$0")/../lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
on_fail() { [ -f "$work/lintian" ] && cat "$work/lintian"; }

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
report=$(ls "$work"/deb/timercheck-report_*_"$architecture".deb) || fail "no timercheck-report for $architecture"
dev=$(ls "$work"/deb/libtimercheck-dev_*_"$architecture".deb) || fail "no libtimercheck-dev for $architecture"
ls "$work"/deb/timercheck_*.deb >/dev/null 2>&1 && fail "a window package in a build without the window"
for deb in "$report" "$dev"; do
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] || fail "$(basename "$deb"): $(dpkg-deb -f "$deb" Architecture)"
  echo "$(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $(dpkg-deb -f "$deb" Depends)"
done
dpkg-deb -x "$report" "$work/root"
file "$work/root/usr/bin/timercheck-report" | grep -q "$machine" || fail "the program is not for $machine: $(file "$work/root/usr/bin/timercheck-report")"
dpkg-deb -f "$report" Depends | grep -Eiq 'qt|x11' && fail "the report depends on a desktop library"
lintian --info --display-info --allow-root "$report" "$dev" >"$work/lintian" 2>&1 || true
grep -E '^[EW]: ' "$work/lintian" && fail "lintian reports errors or warnings"
echo "the $architecture packages pass lintian"
