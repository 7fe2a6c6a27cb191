#!/usr/bin/env bash
# When Qt cannot start a thread that it needs (a small `ulimit -v`, a
# container's pids limit), timercheck prints one line and exits with status
# 1 instead of waiting for ever without a window. The fault shim refuses
# the first, then the second, thread that the process starts.
# Usage: no_thread.sh TIMERCHECK SHIM
set -euo pipefail
program=$1 shim=$2
. "$(dirname "$0")/../lib.sh"
in_xvfb 640x480 "$0" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
on_fail() { cat "$work/err"; }
for refused in 1 2; do
  test_case="thread $refused refused"
  status=0
  # The time limit only ends a program that would otherwise never end.
  TCF_THREAD_FAIL_FROM=$refused LD_PRELOAD="$shim" timeout 60 "$program" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 1 ] || fail "status $status, not 1"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "not one line on standard error"
  grep -qx 'timercheck: Qt could not start a thread that it needs (Resource temporarily unavailable).' "$work/err" \
    || fail "the line does not say why"
  echo "ok ($test_case): $(cat "$work/err")"
done
