#!/usr/bin/env bash
# Builds every configuration and runs all of its tests: the optimised build
# and the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_deps build qt test
ensure_test_locale

jobs=$(nproc)
for preset in default sanitize; do
  echo "=== $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
