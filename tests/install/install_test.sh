#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop and
# another CMake project find there; then builds the .deb and lists it.
# (library_test.sh builds and installs the library on its own.)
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
            share/doc/timercheck/copyright share/doc/timercheck-report/changelog.Debian.gz; do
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

echo "--- the .debs"
# Three packages: the window, the report (no Qt, no X11), the library's
# development files.
(cd "$build" && env -u SOURCE_DATE_EPOCH cpack -G DEB -B "$work/deb" >/dev/null)
ls "$work"/deb/*.deb | xargs -n 1 basename
window=$(ls "$work"/deb/timercheck_*.deb) report=$(ls "$work"/deb/timercheck-report_*.deb)
dev=$(ls "$work"/deb/libtimercheck-dev_*.deb)
debs=("$window" "$report" "$dev")
# Built again a second later, with nothing set by whoever builds them,
# they are the same byte for byte: their times are the changelog's.
sleep 1
(cd "$build" && env -u SOURCE_DATE_EPOCH cpack -G DEB -B "$work/again" >/dev/null)
for deb in "${debs[@]}"; do
  [[ $(basename "$deb") =~ ^(timercheck|timercheck-report|libtimercheck-dev)_[0-9.]+(-[0-9]+)?_[a-z0-9]+\.deb$ ]] \
    || fail "not a Debian-style file name: $(basename "$deb")"
  cmp "$deb" "$work/again/$(basename "$deb")" || fail "two builds of $(basename "$deb") differ"
  dpkg-deb -I "$deb" | grep -E '^ (Package|Version|Architecture|Maintainer|Depends|Recommends|Suggests|Section):'
  echo "  $(stat -c %s "$deb") bytes, the same when built twice"
  dpkg-deb -f "$deb" Description >"$work/description"
  grep -q '^ ;' "$work/description" && fail "a Description line begins with ' ;': $(grep -m 1 '^ ;' "$work/description")"
  # Every library compiled into the programs has its stanza in the copyright.
  package=$(dpkg-deb -f "$deb" Package)
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$package/copyright" >"$work/copyright" \
    || fail "$package has no copyright file"
  for files in 'Files: \*' 'Files: CLI/\*' 'Files: nlohmann/\*'; do
    grep -qx "$files" "$work/copyright" || fail "$package's copyright has no stanza '$files'"
  done
  grep -qx 'License: BSD-3-clause' "$work/copyright" || fail "$package's copyright lacks CLI11's licence text"
  dpkg-deb -c "$deb" | awk '{print $6}' >>"$work/files"
done
grep -qx ' \.' <(dpkg-deb -f "$report" Description) || fail "the report's Description has no ' .' between its paragraphs"
# Every installed path that the documentation and the manual pages name.
/usr/bin/python3 "$source/tests/docs/check_docs.py" --deb-contents "$work/files" \
  --man "$source"/man/*.1 --docs "$source/README.md" "$source/docs" "$source/data/debian/README" \
  || fail "the documentation names a path that no .deb installs"
contents() { dpkg-deb -c "$1" | awk '{print $6}'; }
for path in ./usr/bin/timercheck ./usr/share/applications/$app.desktop ./usr/share/man/man1/timercheck.1.gz \
            ./usr/share/metainfo/$app.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/$app.svg; do
  contents "$window" | grep -qx "$path" || fail "timercheck lacks $path"
done
for size in 16 32 48 64 128 256; do
  contents "$window" | grep -qx "./usr/share/icons/hicolor/${size}x${size}/apps/$app.png" \
    || fail "timercheck lacks the ${size}-pixel icon"
done
for path in ./usr/bin/timercheck-report ./usr/share/man/man1/timercheck-report.1.gz \
            ./usr/lib/systemd/system/timercheck-report.service ./usr/lib/systemd/system/timercheck-report.timer \
            ./usr/share/timercheck/report.schema.json ./usr/share/doc/timercheck-report/examples/timercheck-rules.yml; do
  contents "$report" | grep -qx "$path" || fail "timercheck-report lacks $path"
done
for path in ./usr/include/timercheck/timing/ctimer.h "./usr/lib/$multiarch/libtimercheck-timing.a" \
            "./usr/lib/$multiarch/cmake/timercheck/timercheckConfig.cmake" \
            "./usr/lib/$multiarch/pkgconfig/timercheck-timing.pc"; do
  contents "$dev" | grep -qx "$path" || fail "libtimercheck-dev lacks $path"
done
# The report needs no display: nothing of Qt or X11 among its dependencies.
dpkg-deb -f "$report" Depends | grep -Eiq 'qt|x11|xcb|wayland|gl' \
  && fail "timercheck-report depends on a desktop library: $(dpkg-deb -f "$report" Depends)"
dpkg-deb -f "$window" Depends | grep -q libqt6widgets6 || fail "timercheck does not depend on Qt 6 Widgets"
dpkg-deb -f "$window" Recommends | grep -q qt6-wayland || fail "timercheck does not recommend qt6-wayland"
dpkg-deb -f "$window" Recommends | grep -q timercheck-report || fail "timercheck does not recommend timercheck-report"
# The report's service is the one verified above, with the package's
# prefix: its ExecStart names the program that the package installs.
dpkg-deb --fsys-tarfile "$report" | tar -xO ./usr/lib/systemd/system/timercheck-report.service >"$work/deb.service"
grep -qx 'ExecStart=/usr/bin/timercheck-report .*' "$work/deb.service" || fail "the .deb's service: $(grep ExecStart= "$work/deb.service")"
# Its sandbox lets the report read the time service's state (the NTP
# figures) and set no clock.
/usr/bin/python3 "$(dirname "$0")/syscall_filter.py" "$work/deb.service" || fail "the .deb's service's system call filter"
diff <(sed "s|$prefix/bin/|/usr/bin/|" "$units/timercheck-report.service") "$work/deb.service" \
  || fail "the .deb's service differs from the verified one by more than its prefix"

echo "--- hardening"
# The programs as the .deb ships them carry Debian's hardening: PIE, stack
# protector, fortified libc calls, read-only relocations bound at start.
# (Control-flow marks cannot be had: bookworm's start files lack them.)
mkdir "$work/root"
dpkg-deb -x "$window" "$work/root"
dpkg-deb -x "$report" "$work/root"
hardening-check --nocfprotection "$work/root/usr/bin/timercheck" "$work/root/usr/bin/timercheck-report" \
  || fail "hardening-check"

echo "--- the maintainer scripts"
# A package with systemd units reloads systemd and records the timer's
# links with deb-systemd-helper, so that purge removes them.
dpkg-deb -e "$report" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "the .deb has no $script"
  sh -n "$work/control/$script" || fail "$script is not valid sh"
done
grep -q 'deb-systemd-helper update-state' "$work/control/postinst" || fail "postinst does not record the timer's links"
grep -q 'deb-systemd-helper purge' "$work/control/postrm" || fail "postrm does not remove them on purge"
grep -q 'daemon-reload' "$work/control/postinst" || fail "postinst does not reload systemd"
[ "$(dpkg-deb -f "$report" Suggests)" = prometheus-node-exporter ] || fail "Suggests: $(dpkg-deb -f "$report" Suggests)"
dpkg-deb -e "$window" "$work/window-control"
[ ! -e "$work/window-control/postinst" ] || fail "timercheck has maintainer scripts: it ships no units"

echo "--- lintian"
# Errors and warnings fail the test; informational tags are listed.
lintian --info --display-info --allow-root "${debs[@]}" | tee "$work/lintian" || true
grep -E '^[EW]: ' "$work/lintian" && fail "lintian reports errors or warnings"
grep -q 'binary-has-unneeded-section' "$work/lintian" && fail "the binaries keep sections they do not need"
echo "install test passed"
