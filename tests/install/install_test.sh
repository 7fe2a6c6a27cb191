#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop and
# another CMake project find there. (library_test.sh builds and installs
# the library on its own; debian_package.sh makes and checks the .debs.)
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../lib.sh"

prefix=$work/prefix
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
cmake --install "$build" --prefix "$prefix" >/dev/null
app=io.github.timercheck.TimerCheck
for path in bin/timercheck bin/timercheck-report share/man/man1/timercheck-report.1.gz \
            share/applications/$app.desktop share/metainfo/$app.metainfo.xml \
            share/icons/hicolor/scalable/apps/$app.svg include/timercheck/timing/ctimer.h \
            lib/$multiarch/cmake/timercheck/timercheckConfig.cmake share/man/man1/timercheck.1.gz \
            etc/default/timercheck-report libexec/timercheck-report/publish; do
  [ -e "$prefix/$path" ] || fail "not installed: $path"
done
desktop-file-validate "$prefix/share/applications/$app.desktop"
echo "--- the systemd units"
units=$prefix/lib/systemd/system
for unit in timercheck-report.service timercheck-report.timer; do
  [ -f "$units/$unit" ] || fail "not installed: lib/systemd/system/$unit"
done
# The service names the program under the prefix it was installed into;
# verify finds it there, and the manual page through MANPATH.
grep -qx "ExecStart=$prefix/bin/timercheck-report .*" "$units/timercheck-report.service" \
  || fail "the service does not name the installed program: $(grep ExecStart= "$units/timercheck-report.service")"
MANPATH=$prefix/share/man systemd-analyze verify "$units"/timercheck-report.{service,timer} \
  || fail "systemd-analyze verify"
# Its exit status does not follow the threshold offline, so read the level.
exposure=$(systemd-analyze security --offline=true "$units/timercheck-report.service" 2>/dev/null \
           | sed -n 's/.*Overall exposure level for timercheck-report.service: \([0-9.]*\).*/\1/p') || true
echo "systemd-analyze security: exposure $exposure"
awk -v level="$exposure" 'BEGIN {exit !(level != "" && level <= 2.0)}' || fail "the service's exposure is above 2"
promtool check rules "$prefix/share/doc/timercheck-report/examples/timercheck-rules.yml" || fail "promtool check rules"
appstreamcli validate --no-net "$prefix/share/metainfo/$app.metainfo.xml"
# Its screenshots are at this version's tag (which the release check
# creates), each a file of the repository.
version=$("$prefix/bin/timercheck-report" --version | awk '{print $2}')
images=$(sed -n 's|.*<image>\(.*\)</image>.*|\1|p' "$prefix/share/metainfo/$app.metainfo.xml")
[ -n "$images" ] || fail "the metainfo has no screenshot"
for image in $images; do
  path=${image#https://raw.githubusercontent.com/timercheck/timercheck/v$version/}
  [ "$path" != "$image" ] || fail "the screenshot $image is not at the tag v$version"
  [ -f "$source/$path" ] || fail "the screenshot $image names $path, which the repository lacks"
done

echo "--- the manual page"
for page in "$prefix"/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings on $(basename "$page"): $warnings"
  echo "$(basename "$page"): no warnings"
done

echo "--- a consumer project against the installed package"
cmake -S "$source/tests/install/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer"

echo "install test passed"
