#!/usr/bin/env bash
# Builds the Debian source package (debian/) and its binary packages with
# dpkg-buildpackage, from the project's files copied into a folder of its
# own (the working tree's build/ folders are not the source), then a flat
# apt repository of them with apt-ftparchive.
# Usage: debian-packages.sh OUT [ARCH]
#   OUT   gets the source package (.dsc, .tar.xz), the binary packages and
#         their -dbgsym packages, the .buildinfo and .changes, and repo/, a
#         flat repository (deb [trusted=yes] file:OUT/repo ./).
#   ARCH  a Debian architecture to cross-build for (arm64): the component
#         and the report only (the build profile pkg.timercheck.nowindow),
#         binary packages only.
# The build folder is BUILD_ROOT (default: a temporary folder), so that
# two builds in different folders can be compared.
set -euo pipefail
out=$1 arch=${2:-}
source=$(cd "$(dirname "$0")/.." && pwd)
. "$source/scripts/deps.sh"
ensure_deps package
if [ -n "$arch" ]; then
  ensure_deps arm64
  ensure_foreign_runtime "$arch"
fi

version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
root=${BUILD_ROOT:-$(mktemp -d)}
[ -n "${BUILD_ROOT:-}" ] || trap 'rm -rf "$root"' EXIT
tree=$root/timercheck-$version
rm -rf "$tree"
mkdir -p "$tree" "$out"
# The tracked files and the new ones that git does not ignore; without git
# (an unpacked source), everything but the build folders.
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$source" ls-files -z --cached --others --exclude-standard \
    | (cd "$source" && tar --null --ignore-failed-read -T - -cf -) 2>/dev/null | tar -xf - -C "$tree"
else
  (cd "$source" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$tree"
fi

jobs=$(nproc)
if [ -z "$arch" ]; then
  (cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc --build=full) >"$root/build.log" 2>&1 \
    || { tail -n 40 "$root/build.log"; echo "debian-packages.sh: dpkg-buildpackage failed" >&2; exit 1; }
else
  (cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs nocheck" DEB_BUILD_PROFILES="pkg.timercheck.nowindow" \
    dpkg-buildpackage -us -uc --build=any -a "$arch" -Ppkg.timercheck.nowindow) >"$root/build.log" 2>&1 \
    || { tail -n 40 "$root/build.log"; echo "debian-packages.sh: dpkg-buildpackage -a $arch failed" >&2; exit 1; }
fi
find "$root" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.dsc' -o -name '*.tar.xz' -o -name '*.buildinfo' \
  -o -name '*.changes' \) -exec cp {} "$out/" \;

# A flat repository of the binary packages: apt-get install from it
# (deb [trusted=yes] file:OUT/repo ./).
mkdir -p "$out/repo"
cp "$out"/*.deb "$out/repo/"
(cd "$out/repo" && apt-ftparchive packages . >Packages && apt-ftparchive release . >Release)
echo "debian-packages.sh: $(ls "$out"/*.deb | wc -l) packages in $out"
