#!/usr/bin/env bash
# Cross-builds the native Windows program, build/windows/ui/timercheck.exe,
# and its release zips, build/windows/timercheck-<version>-win64.zip and
# timercheck-<version>-win64-symbols.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_deps build windows
cmake --preset windows >/dev/null
cmake --build --preset windows --target timercheck -j "$(nproc)"
(cd build/windows && cpack -G ZIP >/dev/null)
echo "Built $(pwd)/build/windows/ui/timercheck.exe"
echo "and $(ls "$(pwd)"/build/windows/timercheck-*-win64*.zip | tr "\n" " ")"
