#!/usr/bin/env bash
# The house rules that tools hold: clang-tidy (.clang-tidy) over every
# source of the programs and the library, on the clang preset's compile
# database (no link-time optimisation, which clang-tidy cannot read), and
# clang-format (.clang-format) over every C++ file. Any finding fails.
# Usage: bash scripts/tidy.sh   (after cmake --preset clang)
set -euo pipefail
cd "$(dirname "$0")/.."
database=build/clang/compile_commands.json
[ -f "$database" ] || { echo "tidy.sh: no $database: run cmake --preset clang first" >&2; exit 1; }

echo "--- clang-tidy"
run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -p build/clang -j "$(nproc)" -quiet \
  "$(pwd)/(platform|timing|ui|report)/" >build/clang/tidy.log 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' build/clang/tidy.log | grep -E '(warning|error):' | sort -u
  echo "tidy.sh: clang-tidy has findings (build/clang/tidy.log)" >&2
  exit 1
}

echo "--- clang-format"
git ls-files '*.cpp' '*.h' | xargs clang-format-14 --dry-run --Werror
echo "tidy.sh: no finding"
