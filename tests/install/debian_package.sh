#!/usr/bin/env bash
# The Debian packages as debian/ makes them: dpkg-buildpackage builds the
# source package and its binary packages twice, in two folders of
# different names and depths, and the two are the same byte for byte;
# lintian --pedantic passes the source and binary packages with no error
# or warning; the packages hold what the documentation says, carry
# Debian's hardening and their -dbgsym packages; and a flat apt repository
# of them is left in OUT/repo for the systemd test to install from.
# Usage: debian_package.sh OUT SOURCE_DIR
set -euo pipefail
out=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../lib.sh"
on_fail() { [ -f "$work/lintian" ] && tail -n 30 "$work/lintian"; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
app=io.github.timercheck.TimerCheck

echo "--- dpkg-buildpackage, twice"
rm -rf "$out"
start=$(date +%s)
BUILD_ROOT=$work/a bash "$source/scripts/debian-packages.sh" "$out" >/dev/null
echo "built in $(( $(date +%s) - start )) s"
mkdir -p "$work/elsewhere/with/a/longer/name"
BUILD_ROOT=$work/elsewhere/with/a/longer/name bash "$source/scripts/debian-packages.sh" "$work/again" >/dev/null
for file in "$out"/*.deb "$out"/*.dsc "$out"/*.tar.xz; do
  cmp "$file" "$work/again/$(basename "$file")" || fail "two builds of $(basename "$file") differ"
done
echo "the two builds are the same byte for byte: $(cd "$out" && ls *.deb *.dsc *.tar.xz | tr '\n' ' ')"
for package in timercheck timercheck-report libtimercheck-dev timercheck-dbgsym timercheck-report-dbgsym; do
  compgen -G "$out/${package}_*.deb" >/dev/null || fail "no package $package"
done

window=$(ls "$out"/timercheck_*.deb) report=$(ls "$out"/timercheck-report_*.deb)
dev=$(ls "$out"/libtimercheck-dev_*.deb)
debs=("$window" "$report" "$dev")
echo "--- the packages"
synopses=()
for deb in "${debs[@]}"; do
  dpkg-deb -I "$deb" | grep -E '^ (Package|Version|Architecture|Multi-Arch|Maintainer|Depends|Recommends|Suggests|Section):'
  echo "  $(stat -c %s "$deb") bytes"
  synopses+=("$(dpkg-deb -f "$deb" Description | sed -n 1p)")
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
[ "$(printf '%s\n' "${synopses[@]}" | sort -u | wc -l)" -eq 3 ] || fail "two packages share a synopsis"
[ "$(dpkg-deb -f "$dev" Multi-Arch)" = same ] || fail "libtimercheck-dev is not Multi-Arch: same"
dpkg-deb -e "$report" "$work/report-control"
grep -qx /etc/default/timercheck-report "$work/report-control/conffiles" || fail "/etc/default/timercheck-report is no conffile"
# Every installed path that the documentation and the manual pages name.
/usr/bin/python3 "$source/tests/docs/check_docs.py" --deb-contents "$work/files" \
  --man "$source"/man/*.1 --docs "$source/README.md" "$source/docs" "$source/debian/README" \
  || fail "the documentation names a path that no .deb installs"
contents() { dpkg-deb -c "$1" | awk '{print $6}'; }
for path in ./usr/bin/timercheck ./usr/share/applications/$app.desktop ./usr/share/man/man1/timercheck.1.gz \
            ./usr/share/metainfo/$app.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/$app.svg; do
  contents "$window" | grep -x "$path" >/dev/null || fail "timercheck lacks $path"
done
for size in 16 32 48 64 128 256; do
  contents "$window" | grep -x "./usr/share/icons/hicolor/${size}x${size}/apps/$app.png" >/dev/null \
    || fail "timercheck lacks the ${size}-pixel icon"
done
for path in ./usr/bin/timercheck-report ./usr/share/man/man1/timercheck-report.1.gz \
            ./lib/systemd/system/timercheck-report.service ./lib/systemd/system/timercheck-report.timer \
            ./etc/default/timercheck-report ./usr/libexec/timercheck-report/publish \
            ./usr/share/timercheck/report.schema.json ./usr/share/timercheck/compare.schema.json \
            ./usr/share/doc/timercheck-report/examples/timercheck-rules.yml; do
  contents "$report" | grep -x "$path" >/dev/null || fail "timercheck-report lacks $path"
done
for path in ./usr/include/timercheck/timing/ctimer.h "./usr/lib/$multiarch/libtimercheck-timing.a" \
            "./usr/lib/$multiarch/cmake/timercheck/timercheckConfig.cmake" \
            "./usr/lib/$multiarch/pkgconfig/timercheck-timing.pc"; do
  contents "$dev" | grep -x "$path" >/dev/null || fail "libtimercheck-dev lacks $path"
done
# The report needs no display: nothing of Qt or X11 among its dependencies.
dpkg-deb -f "$report" Depends | grep -Ei 'qt|x11|xcb|wayland|gl' >/dev/null \
  && fail "timercheck-report depends on a desktop library: $(dpkg-deb -f "$report" Depends)"
dpkg-deb -f "$window" Depends | grep libqt6widgets6 >/dev/null || fail "timercheck does not depend on Qt 6 Widgets"
dpkg-deb -f "$window" Recommends | grep qt6-wayland >/dev/null || fail "timercheck does not recommend qt6-wayland"
dpkg-deb -f "$window" Recommends | grep timercheck-report >/dev/null || fail "timercheck does not recommend timercheck-report"
# The report's service as the package installs it, under the package's
# prefix: its ExecStart names the program that the package installs.
dpkg-deb --fsys-tarfile "$report" | tar -xO ./lib/systemd/system/timercheck-report.service >"$work/deb.service"
grep -qx 'ExecStart=/usr/bin/timercheck-report .*' "$work/deb.service" || fail "the .deb's service: $(grep ExecStart= "$work/deb.service")"
# Its sandbox lets the report read the time service's state (the NTP
# figures) and set no clock.
/usr/bin/python3 "$(dirname "$0")/syscall_filter.py" "$work/deb.service" || fail "the .deb's service's system call filter"
diff <(sed 's|@TIMERCHECK_BINDIR@|/usr/bin|; s|@TIMERCHECK_LIBEXECDIR@|/usr/libexec|' "$source/data/systemd/timercheck-report.service") \
  "$work/deb.service" || fail "the .deb's service is not the source's with the package's folders"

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
# A package with systemd units records the timer's links with
# deb-systemd-helper, so that purge removes them (systemd's own dpkg
# trigger reloads it); a removal stops the units and takes the published
# files away.
dpkg-deb -e "$report" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "the .deb has no $script"
  sh -n "$work/control/$script" || fail "$script is not valid sh"
done
grep -q 'deb-systemd-helper update-state' "$work/control/postinst" || fail "postinst does not record the timer's links"
grep -q 'deb-systemd-helper purge' "$work/control/postrm" || fail "postrm does not remove them on purge"
grep -q 'deb-systemd-invoke stop' "$work/control/prerm" || fail "prerm does not stop the units"
grep -q 'timercheck-status.prom' "$work/control/postrm" || fail "postrm does not remove the published files"
[ "$(dpkg-deb -f "$report" Suggests)" = prometheus-node-exporter ] || fail "Suggests: $(dpkg-deb -f "$report" Suggests)"
dpkg-deb -e "$window" "$work/window-control"
[ ! -e "$work/window-control/postinst" ] || fail "timercheck has maintainer scripts: it ships no units"

echo "--- lintian --pedantic, the source package and the binary packages"
# Errors and warnings fail the test; informational tags are listed.
lintian --pedantic --info --display-info --allow-root "$out"/*.changes | tee "$work/lintian" || true
grep -E '^[EW]: ' "$work/lintian" && fail "lintian reports errors or warnings"
grep -q 'binary-has-unneeded-section' "$work/lintian" && fail "the binaries keep sections they do not need"

echo "--- the apt repository"
for package in timercheck timercheck-report libtimercheck-dev; do
  grep -qx "Package: $package" "$out/repo/Packages" || fail "the repository lacks $package"
done
echo "debian package test passed"
