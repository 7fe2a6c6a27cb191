#!/usr/bin/env bash
# For whoever cuts a release (not part of the tests): builds the source
# package and its .debs (dpkg-buildpackage) and holds them to Debian's
# standards: lintian with --pedantic, piuparts
# (install, upgrade-free purge and a clean removal, in a fresh Debian 12
# chroot made from Debian's packages) and appstreamcli's pedantic check of
# the metainfo; then tags the commit v<version>, where the metainfo's
# screenshot addresses point, unless that tag exists. Needs root for
# piuparts, which it runs with sudo.
# Usage: scripts/release-check.sh [--no-piuparts]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_deps build qt install
piuparts=yes
[ "${1:-}" = --no-piuparts ] && piuparts=no
[ "$piuparts" = yes ] && ensure_deps release

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash scripts/debian-packages.sh "$work" >/dev/null
debs=("$work"/timercheck_*.deb "$work"/timercheck-report_*.deb "$work"/libtimercheck-dev_*.deb)
echo "=== ${debs[*]##*/}"

echo "=== lintian --pedantic"
lintian --pedantic --info --display-info --allow-root "$work"/*.changes | tee "$work/lintian" || true
if grep -Eq '^[EW]: ' "$work/lintian"; then
  echo "lintian: errors or warnings" >&2
  exit 1
fi

echo "=== appstreamcli validate --no-net --pedantic"
appstreamcli validate --no-net --pedantic data/io.github.timercheck.TimerCheck.metainfo.xml

if [ "$piuparts" = yes ]; then
  for deb in "${debs[@]}"; do
    echo "=== piuparts: install and purge $(basename "$deb") in a clean Debian 12"
    _sudo piuparts --distribution=bookworm --mirror="http://deb.debian.org/debian main" \
      --no-upgrade-test --warn-on-others "$deb"
  done
  # A server's report pulls in no Qt: what apt would install on a minimal
  # Debian 12 is listed in piuparts' log above.
fi
# The metainfo's screenshots are fetched from the release's tag: make it
# on this commit when it does not exist yet (push it with the release).
version=$(build/default/report/timercheck-report --version | awk '{print $2}')
if ! git rev-parse -q --verify "refs/tags/v$version" >/dev/null; then
  git tag -a "v$version" -m "timercheck $version"
  echo "=== tagged v$version: push it with the release (git push origin v$version)"
fi
echo "release check passed"
