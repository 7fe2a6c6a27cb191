#!/usr/bin/env bash
# The house rules that tools hold: clang-tidy (.clang-tidy) over every
# source of the programs and the library, on the clang preset's compile
# database (no link-time optimisation, which clang-tidy cannot read) and,
# for the Windows sources, on the windows preset's, and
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

echo "--- clang-tidy, the Windows sources"
# They compile under MinGW-w64 only: their commands come from the windows
# preset's configuration, read by clang as the same target, with MinGW's
# C++ library and Windows headers in place of the host's.
windows=build/windows-tidy
cmake -S . -B "$windows" --preset windows -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF >"$windows.log" 2>&1 || {
  cat "$windows.log" >&2
  exit 1
}
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
mingw_args=(-extra-arg=--target=x86_64-w64-mingw32 -extra-arg=-nostdinc++)
for folder in "$gcc_dir/include/c++" "$gcc_dir/include/c++/x86_64-w64-mingw32" "$gcc_dir/include/c++/backward" \
  /usr/x86_64-w64-mingw32/include; do
  mingw_args+=("-extra-arg=-isystem$folder")
done
run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -p "$windows" -j "$(nproc)" -quiet "${mingw_args[@]}" \
  "$(pwd)/(report/os/windows/|platform/win32/|ui/[a-z_0-9]*win32[a-z_0-9]*\.cpp)" \
  >"$windows/tidy.log" 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' "$windows/tidy.log" | grep -E '(warning|error):' | sort -u
  echo "tidy.sh: clang-tidy has findings in the Windows sources ($windows/tidy.log)" >&2
  exit 1
}

echo "--- clang-format"
git ls-files '*.cpp' '*.h' | xargs clang-format-14 --dry-run --Werror
echo "tidy.sh: no finding"
