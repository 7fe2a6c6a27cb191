#!/usr/bin/env bash
# Starts the real timercheck.exe under Wine and a real X server, drives it
# with win32_probe.exe, saves a screenshot of its window (found with
# xdotool) and checks that closing the window ends the program.
# Usage: wine_smoke.sh WINE TIMERCHECK.EXE WIN32_PROBE.EXE SCREENSHOT.png
set -euo pipefail
wine=$1 program=$2 probe=$3 shot=$4
mkdir -p "$(dirname "$shot")"

if [ -z "${TIMERCHECK_IN_XVFB:-}" ]; then
  export TIMERCHECK_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 640x480x24" "$0" "$@"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
"$wine" "$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

( sleep 5.5
  win=$(xdotool search --onlyvisible --name '^Form1$' | head -n 1) && import -window "$win" "$shot" ) &
shooter=$!

"$wine" "$probe" || fail "the probe found a fault"
wait "$shooter" || true
[ -s "$shot" ] && echo "screenshot: $shot"

for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "timercheck.exe still runs after its window was closed"
wait "$pid"; status=$?
echo "timercheck.exe ended with status $status"
[ "$status" -eq 0 ] || fail "exit status $status"
