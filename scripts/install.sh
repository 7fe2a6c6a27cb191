#!/usr/bin/env bash
# Builds the Debian package of both programs and installs it (with sudo when
# not root): timercheck, timercheck-report, their manual pages, the desktop
# entry and the systemd units, which stay disabled.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_deps build qt install
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
(cd build/default && cpack -G DEB >/dev/null)
package=$(ls -t build/default/timercheck_*.deb | head -n 1)
echo "Installing $package"
_sudo apt-get install -y "./$package"
