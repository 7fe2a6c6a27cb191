#!/usr/bin/env bash
# Builds every configuration and runs all of its tests: the optimised Linux
# build, the sanitizer build, the arm64 build (the component and the
# report) under qemu-user, and the Windows build under Wine; and builds
# with clang++ as well, with every warning an error, and holds the code to
# the house rules (scripts/tidy.sh); and runs the fuzzers of every reader
# of outside input (tests/fuzz/) for a fixed number of executions each.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
. scripts/wine.sh
ensure_deps build qt test windows install clang arm64
ensure_test_locale

jobs=$(nproc)
for preset in default sanitize; do
  echo "=== $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "=== clang (build only), then clang-tidy and clang-format"
cmake --preset clang
cmake --build --preset clang -j "$jobs"
bash scripts/tidy.sh

echo "=== fuzz (libFuzzer under the sanitizers: a fixed number of executions for each reader of outside input)"
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"

echo "=== linux-arm64 (under qemu-user)"
cmake --preset linux-arm64
cmake --build --preset linux-arm64 -j "$jobs"
ctest --preset linux-arm64 -j "$jobs"

echo "=== windows"
cmake --preset windows
cmake --build --preset windows -j "$jobs"
trap stop_wine_prefix EXIT
start_wine_prefix
ctest --preset windows
