#!/usr/bin/env bash
# Builds timercheck and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_deps build qt
cmake --preset default >/dev/null
cmake --build --preset default --target timercheck -j "$(nproc)"
exec build/default/ui/timercheck "$@"
