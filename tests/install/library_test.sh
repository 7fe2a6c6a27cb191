#!/usr/bin/env bash
# The timing library on its own, as another project gets it: configured
# with the programs, tests and benchmarks off and Qt, CLI11 and
# nlohmann/json out of reach, built and installed into a temporary prefix;
# then a consumer project links it into a shared library through its CMake
# package, and a program built with pkg-config alone runs. The consumer has
# headers of its own named as the library's (platform/types.h,
# timing/ctimer.h) first on its include path, and uses both cTimer and the
# Stopwatch.
# Usage: library_test.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../lib.sh"

echo "--- the library alone"
cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DTIMERCHECK_BUILD_PROGRAMS=OFF -DTIMERCHECK_BUILD_TESTS=OFF -DTIMERCHECK_BUILD_BENCH=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON >"$work/configure.log" \
  || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" || { cat "$work/build.log"; fail "build"; }
prefix=$work/prefix
cmake --install "$work/build" --prefix "$prefix" | sed "s|$prefix|PREFIX|"
for path in bin share; do
  [ -e "$prefix/$path" ] && fail "the library alone installed $path/"
done

echo "--- a shared library and a program on it, through the CMake package"
consumer=$source/tests/install/consumer
cmake -S "$consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null || fail "the consumer did not build"
file -L "$work/consumer/libmeasure.so" | grep -q 'shared object' || fail "no shared library"
"$work/consumer/consumer" || fail "the consumer's measurement is off"

echo "--- a program built with pkg-config alone"
pc=$(find "$prefix" -name timercheck-timing.pc)
[ -n "$pc" ] || fail "no timercheck-timing.pc"
export PKG_CONFIG_PATH=$(dirname "$pc")
flags=$(pkg-config --cflags --libs timercheck-timing)
echo "pkg-config --cflags --libs timercheck-timing: ${flags//$prefix/PREFIX}"
# shellcheck disable=SC2086  # the flags are words
c++ -std=c++20 -I "$consumer/include" -o "$work/pc-consumer" "$consumer/main.cpp" "$consumer/measure.cpp" $flags \
  || fail "the pkg-config consumer did not build"
"$work/pc-consumer" || fail "the pkg-config consumer's measurement is off"
echo "library test passed"
