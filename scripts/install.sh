#!/usr/bin/env bash
# Builds the Debian packages and installs timercheck and timercheck-report
# (with sudo when not root): the programs, their manual pages, the desktop
# entry and the systemd units, which stay disabled.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_deps build qt install
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
(cd build/default && cpack -G DEB >/dev/null)
# The window and the report; libtimercheck-dev is left for developers.
packages=("./$(ls -t build/default/timercheck_*.deb | head -n 1)" "./$(ls -t build/default/timercheck-report_*.deb | head -n 1)")
echo "Installing ${packages[*]}"
_sudo apt-get install -y "${packages[@]}"
