#!/usr/bin/env bash
# Starts the real timercheck natively on Wayland, under a headless weston,
# and checks from the fault shim's log (with no fault set) that the report
# box comes first and is closed, that Form1 is then shown on the wayland
# platform, and that its rows update.
# Usage: wayland_window.sh TIMERCHECK SHIM
set -euo pipefail
program=$1 shim=$2

. "$(dirname "$0")/../lib.sh"
on_fail() {
  echo "--- log"; head -n 20 "$work/log" 2>/dev/null
  echo "--- standard error"; cat "$work/stderr" 2>/dev/null
}
work=$(mktemp -d)
compositor= pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$compositor" ] && kill "$compositor" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
weston --backend=headless-backend.so --socket=timercheck-test --idle-time=0 --no-config >"$work/weston.log" 2>&1 &
compositor=$!
await "the compositor" test -S "$work/runtime/timercheck-test"

# The shim must come before the sanitizer runtime in the sanitizer build.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
env -u DISPLAY WAYLAND_DISPLAY=timercheck-test QT_QPA_PLATFORM=wayland \
  TCF_LOG="$work/log" TCF_CLOSE_BOX_MS=500 LD_PRELOAD="$shim" "$program" 2>"$work/stderr" &
pid=$!
ticks() { [ "$(sed -n '/^shown /,$p' "$work/log" 2>/dev/null | grep -c '^label Label2 ')" -ge 3 ]; }
await "three ticks after Form1 was shown" ticks
kill -0 "$pid" 2>/dev/null || fail "timercheck ended by itself"

# The order of events: box, closed, then Form1 shown on Wayland.
events=$(grep -E '^(box|closed|shown)' "$work/log" | cut -d' ' -f1 | tr '\n' ' ')
[ "$events" = "box closed shown " ] || fail "events in the order: $events"
grep -qx 'shown Form1 on wayland' "$work/log" || fail "Form1 was not shown on the wayland platform"
grep -Eq '^box Is high resolution timer : True\|' "$work/log" || fail "the report box does not read as expected"
rows=$(sed -n '/^shown /,$p' "$work/log")
grep -Eq '^label Label1 [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$' <<<"$rows" || fail "Label1 did not update"
grep -Eq '^label Label4 [0-9]+' <<<"$rows" || fail "Label4 did not update"
echo "on Wayland: $(grep -c '^label Label2 ' "$work/log") ticks of Timer2, last rows:"
grep '^label' "$work/log" | tail -n 4
[ -s "$work/stderr" ] && { echo "standard error:"; cat "$work/stderr"; }
echo "ok"
