#!/usr/bin/env bash
# Starts the real timercheck under a real X server (Xvfb), checks that the
# report box comes before the window, closes the box, waits for the timers
# to write every row (which the fault shim, preloaded with no fault set,
# logs) and saves a screenshot of the window.
# Usage: real_window.sh TIMERCHECK SHIM SCREENSHOT.png
set -euo pipefail
program=$1 shim=$2 shot=$3
mkdir -p "$(dirname "$shot")"

. "$(dirname "$0")/../lib.sh"
in_xvfb 640x480 "$0" "$@"

work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
# The shim must come before the sanitizer runtime in the sanitizer build.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
TCF_LOG="$work/log" LD_PRELOAD="$shim" "$program" 2>"$shot.stderr" &
pid=$!

box=$(timeout 20 xdotool search --sync --onlyvisible --name '^Speed test report$' | head -n 1) \
  || fail "no report box appeared"
xdotool search --onlyvisible --name '^Form1$' >/dev/null && fail "the window is shown while the report box is open"

# The sizes of the window icon (_NET_WM_ICON), as one line.
icon_sizes() {
  xprop -id "$1" _NET_WM_ICON | grep -ao 'Icon ([0-9]* x [0-9]*)' | tr -dc '0-9 \n' | awk '{printf "%s%s", s, $1; s=" "}'
}
icons="16 24 32 48 64"
[ "$(icon_sizes "$box")" = "$icons" ] || fail "the report box's icon sizes are '$(icon_sizes "$box")', not '$icons'"
import -window "$box" "${shot%.png}-box.png"

xdotool windowfocus --sync "$box" key Return
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1) \
  || fail "no Form1 window after the box closed"
geometry=$(xdotool getwindowgeometry "$win" | awk '/Geometry/ {print $2}')
[ "$geometry" = "312x206" ] || fail "client area is $geometry, not 312x206"
# What a dock matches to the desktop entry: the class that StartupWMClass
# names, and the window's own icon.
xprop -id "$win" WM_CLASS | grep -q '"timercheck"' || fail "WM_CLASS is $(xprop -id "$win" WM_CLASS)"
grep -qx 'StartupWMClass=timercheck' "$(dirname "$0")/../../data/io.github.timercheck.TimerCheck.desktop" \
  || fail "the desktop entry does not name the window's class"
[ "$(icon_sizes "$win")" = "$icons" ] || fail "the window's icon sizes are '$(icon_sizes "$win")', not '$icons'"

# Two ticks after the box: each row has been written since it closed.
written_since_box() {
  local row
  for row in Label1 Label2 Label4; do
    [ "$(sed -n '/^closed$/,$p' "$work/log" | grep -c "^label $row ")" -ge 2 ] || return 1
  done
}
await "the timers to write the rows twice" written_since_box
import -window "$win" "$shot"
colours=$(convert "$shot" -format %k info:)
[ "$colours" -gt 8 ] || fail "the screenshot looks blank ($colours colours)"
kill -0 "$pid" || fail "timercheck ended by itself"
echo "screenshot: $shot ($colours colours)"
[ -s "$shot.stderr" ] && { echo "stderr of timercheck:"; cat "$shot.stderr"; }
exit 0
