#!/usr/bin/env bash
# Builds the Debian packages from the source package (debian/, with
# dpkg-buildpackage) and installs timercheck and timercheck-report (with
# sudo when not root): the programs, their manual pages, the desktop entry
# and the systemd units, which stay disabled. The packages, their -dbgsym
# packages and a flat apt repository of them stay in build/debian.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
bash scripts/debian-packages.sh build/debian
# The window and the report; libtimercheck-dev is left for developers.
packages=(./build/debian/timercheck_*.deb ./build/debian/timercheck-report_*.deb)
echo "Installing ${packages[*]}"
_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "${packages[@]}"
