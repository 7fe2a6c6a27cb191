#!/usr/bin/env bash
# Starts the real timercheck.exe under Wine and a real X server, drives it
# with win32_probe.exe, saves a screenshot of its window (found with
# xdotool) and checks that closing the window ends the program.
# Usage: wine_smoke.sh WINE TIMERCHECK.EXE WIN32_PROBE.EXE SCREENSHOT.png
set -euo pipefail
wine=$1 program=$2 probe=$3 shot=$4
mkdir -p "$(dirname "$shot")"

. "$(dirname "$0")/../lib.sh"
in_xvfb 640x480 "$0" "$@"

"$wine" "$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

# The probe returns once Form1's count has ticked twice, and leaves it open
# for the screenshot.
"$wine" "$probe" --keep | tr -d '\r' || fail "the probe found a fault"
win=$(xdotool search --onlyvisible --name '^Form1$' | head -n 1) || fail "no Form1 to take"
import -window "$win" "$shot"
[ -s "$shot" ] || fail "no screenshot of Form1"
echo "screenshot: $shot"

"$wine" "$probe" --close | tr -d '\r'
timeout 20 tail --pid="$pid" -f /dev/null || fail "timercheck.exe still runs after its window was closed"
status=0
wait "$pid" || status=$?
echo "timercheck.exe ended with status $status"
[ "$status" -eq 0 ] || fail "exit status $status"
