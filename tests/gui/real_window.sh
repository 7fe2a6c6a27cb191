#!/usr/bin/env bash
# Starts the real timercheck under a real X server (Xvfb), checks that the
# report box comes before the window, closes the box, lets the timers tick
# and saves a screenshot of the window.
# Usage: real_window.sh TIMERCHECK SCREENSHOT.png
set -euo pipefail
program=$1 shot=$2
mkdir -p "$(dirname "$shot")"

if [ -z "${TIMERCHECK_IN_XVFB:-}" ]; then
  export TIMERCHECK_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 640x480x24" "$0" "$@"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
"$program" 2>"$shot.stderr" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

box=$(timeout 20 xdotool search --sync --onlyvisible --name '^Speed test report$' | head -n 1) \
  || fail "no report box appeared"
xdotool search --onlyvisible --name '^Form1$' >/dev/null && fail "the window is shown while the report box is open"
import -window "$box" "${shot%.png}-box.png"

xdotool windowfocus --sync "$box" key Return
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1) \
  || fail "no Form1 window after the box closed"
geometry=$(xdotool getwindowgeometry "$win" | awk '/Geometry/ {print $2}')
[ "$geometry" = "312x206" ] || fail "client area is $geometry, not 312x206"

sleep 3.2
import -window "$win" "$shot"
colours=$(convert "$shot" -format %k info:)
[ "$colours" -gt 8 ] || fail "the screenshot looks blank ($colours colours)"
kill -0 "$pid" || fail "timercheck ended by itself"
echo "screenshot: $shot ($colours colours)"
[ -s "$shot.stderr" ] && { echo "stderr of timercheck:"; cat "$shot.stderr"; }
exit 0
