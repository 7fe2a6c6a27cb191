#!/usr/bin/env bash
# Started where no display can be reached, timercheck prints one clear line
# and exits with status 1, without aborting.
# Usage: no_display.sh TIMERCHECK
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ulimit -c unlimited 2>/dev/null || true

check() {
  local what=$1; shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$program" >"$work/out" 2>"$work/err"
  local status=$?
  [ "$status" -eq 1 ] || { echo "FAIL ($what): status $status, not 1"; cat "$work/err"; exit 1; }
  grep -q '^timercheck: no display can be reached' "$work/err" \
    || { echo "FAIL ($what): message missing"; cat "$work/err"; exit 1; }
  [ "$(wc -l <"$work/err")" -eq 1 ] || { echo "FAIL ($what): more than one line"; cat "$work/err"; exit 1; }
  ls "$work" | grep -q '^core' && { echo "FAIL ($what): core file"; exit 1; }
  echo "ok ($what): $(head -n 1 "$work/err")"
}
check "nothing set"
check "an X display that does not answer" DISPLAY=:93
