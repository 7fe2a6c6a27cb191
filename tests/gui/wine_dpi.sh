#!/usr/bin/env bash
# Starts the real timercheck.exe under Wine at a display resolution of DPI
# dots per inch (Wine's LogPixels, which Windows programs see as the
# system's DPI) and has win32_probe.exe check Form1's layout and fonts at
# that DPI. Saves screenshots of the report box and of Form1 in SHOT_DIR.
# Usage: wine_dpi.sh WINE TIMERCHECK.EXE WIN32_PROBE.EXE DPI SHOT_DIR
set -euo pipefail
wine=$1 program=$2 probe=$3 dpi=$4 shots=$5
mkdir -p "$shots"

. "$(dirname "$0")/../lib.sh"
in_xvfb 1280x1024 "$0" "$@"

# Tried three times, a second apart, and wine's own words shown if all
# fail: once in CI the write that restores 96 dpi failed right after the
# program had ended, which failed a run whose checks had all passed.
set_dpi() {
  local try said
  for try in 1 2 3; do
    said=$("$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f 2>&1 </dev/null) && return 0
    sleep 1
  done
  echo "wine_dpi.sh: could not set LogPixels to $1: $said" >&2
  return 1
}
pid=
# The prefix serves the other tests too: leave it at 96 dpi.
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; set_dpi 96' EXIT
set_dpi "$dpi"

"$wine" "$program" &
pid=$!
box=$(timeout 30 xdotool search --sync --onlyvisible --name '^Speed test report$' | head -n 1) \
  || fail "no report box appeared"
import -window "$box" "$shots/wine-${dpi}dpi-box.png"

"$wine" "$probe" --dpi "$dpi" --keep | tr -d '\r' || fail "the probe found a fault"
win=$(xdotool search --onlyvisible --name '^Form1$' | head -n 1) || fail "no Form1 to take"
import -window "$win" "$shots/wine-${dpi}dpi-form1.png"
echo "screenshots: $shots/wine-${dpi}dpi-box.png $shots/wine-${dpi}dpi-form1.png"

"$wine" "$probe" --close | tr -d '\r'
status=0
timeout 20 tail --pid="$pid" -f /dev/null || fail "timercheck.exe still runs after its window was closed"
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status"
echo "ok at $dpi dpi"
