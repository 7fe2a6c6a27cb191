#!/usr/bin/env bash
# The packages of a cross-build (arm64) from the same debian/:
# dpkg-buildpackage -a ARCHITECTURE with the profile
# pkg.timercheck.nowindow makes timercheck-report, its -dbgsym and
# libtimercheck-dev (Multi-Arch: same, beside the build machine's) for the
# target, with the target's program in them, and lintian passes them with
# no error or warning. dpkg-shlibdeps reads the target's libraries' own
# packages (libc6:arm64 ...), which the script installs.
# Usage: cross_packages.sh SOURCE_DIR ARCHITECTURE ELF_MACHINE
set -euo pipefail
source=$1 architecture=$2 machine=$3
. "$(dirname "$0")/../lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
on_fail() { [ -f "$work/lintian" ] && cat "$work/lintian"; }

bash "$source/scripts/debian-packages.sh" "$work/deb" "$architecture" >/dev/null
report=$(ls "$work"/deb/timercheck-report_*_"$architecture".deb) || fail "no timercheck-report for $architecture"
dev=$(ls "$work"/deb/libtimercheck-dev_*_"$architecture".deb) || fail "no libtimercheck-dev for $architecture"
ls "$work"/deb/timercheck_*.deb >/dev/null 2>&1 && fail "a window package in a build without the window"
compgen -G "$work/deb/timercheck-report-dbgsym_*_$architecture.deb" >/dev/null || fail "no timercheck-report-dbgsym"
[ "$(dpkg-deb -f "$dev" Multi-Arch)" = same ] || fail "libtimercheck-dev is not Multi-Arch: same"
for deb in "$report" "$dev"; do
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] || fail "$(basename "$deb"): $(dpkg-deb -f "$deb" Architecture)"
  echo "$(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $(dpkg-deb -f "$deb" Depends)"
done
dpkg-deb -x "$report" "$work/root"
file "$work/root/usr/bin/timercheck-report" | grep "$machine" >/dev/null || fail "the program is not for $machine: $(file "$work/root/usr/bin/timercheck-report")"
dpkg-deb -f "$report" Depends | grep -Ei 'qt|x11' >/dev/null && fail "the report depends on a desktop library"
lintian --info --display-info --allow-root "$report" "$dev" >"$work/lintian" 2>&1 || true
grep -E '^[EW]: ' "$work/lintian" && fail "lintian reports errors or warnings"
echo "the $architecture packages pass lintian"
