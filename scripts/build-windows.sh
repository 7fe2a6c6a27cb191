#!/usr/bin/env bash
# Cross-builds the native Windows program, build/windows/ui/timercheck.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_deps build windows
cmake --preset windows >/dev/null
cmake --build --preset windows --target timercheck -j "$(nproc)"
echo "Built $(pwd)/build/windows/ui/timercheck.exe"
