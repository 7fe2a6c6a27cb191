#!/usr/bin/env bash
# The real timercheck under faults: started under Xvfb with the fault shim
# preloaded, it must show its report box, then Form1 with live rows, keep
# near idle, write one line per failed step and end with status 0 when the
# window is closed. One case of the table below per run.
# Usage: faults.sh CASE TIMERCHECK SHIM WM_CLOSE
set -euo pipefail
name=$1 program=$2 shim=$3 wm_close=$4

. "$(dirname "$0")/../lib.sh"
in_xvfb 640x480 "$0" "$@"

# The table. Each case sets
#   faults   TCF_* settings of the shim (see fault_shim.cpp)
#   stream   standard error: file (kept and checked), closed, or broken (a
#            pipe whose reader has gone)
#   counter  the report's first line says the counter is high-resolution
#            (True) or not (False)
#   frequence  the report's resolution text: the counter's, or empty when
#            it never answered
#   label4   what Label4 shows after the box: a pattern for every value,
#            "between LOW HIGH" for every value but the first (the period
#            that began as the box closed), or "unchanged" when Timer1's
#            steps fail before writing it
#   label1   a pattern for every Label1 value after the box, or "unchanged"
#   errors   a pattern for each standard error line, one per Timer1 tick,
#            or "none"
#   ending   how the run ends: the window manager closes Form1 (close, exit
#            status 0) or the X server goes away (vanish, exit status 1
#            after one line that says so)
number='-?[0-9]+(\.[0-9]{1,4})?'
datetime='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'
stream=file counter=True frequence='1/1000000000 seconds' label1=$datetime errors=none faults=() ending=close
case $name in
  no_faults)
    # A second in counts / 10,000, from half a second to two: a one-second
    # timer on a crowded machine wakes late, and a late tick makes one
    # period long and the next short. A wrong unit, sign or interval is
    # far outside; how close to a second the periods come is the report's
    # to measure, not this test's.
    label4='between 50000 200000' ;;
  counter_fails_from_start)
    faults=(TCF_MONO_FAIL_FROM=1) counter=False frequence= label4=$number ;;
  counter_fails_after_start)
    faults=(TCF_AFTER_BOX=1 TCF_MONO_FAIL_FROM=3) label4=$number ;;
  counter_swings_back_and_forth)
    # Every read alternates a million seconds ahead and behind, so each
    # interval spans minus two million seconds and its one second (half a
    # second to two, as above).
    faults=(TCF_AFTER_BOX=1 TCF_MONO_SWING_FROM=1 TCF_MONO_SWING_S=1000000)
    label4='between -199999950000 -199999800000' ;;
  counter_reaches_64_bit_limit)
    # Past the limit the reads fail; until then intervals are normal.
    faults=(TCF_MONO_LIMIT_IN_S=3) label4=$number ;;
  one_interval_overflows)
    # A start reading near the most negative count: every later interval
    # overflows, and Timer1's steps end before they write a row.
    faults=(TCF_AFTER_BOX=1 TCF_MONO_AT=1 TCF_MONO_AT_S=-9223372036)
    label4=unchanged label1=unchanged errors='^timercheck: Timer1 tick: overflow$' ;;
  stderr_closed)
    faults=(TCF_AFTER_BOX=1 TCF_MONO_AT=1 TCF_MONO_AT_S=-9223372036)
    stream=closed label4=unchanged label1=unchanged ;;
  stderr_reader_gone)
    faults=(TCF_AFTER_BOX=1 TCF_MONO_AT=1 TCF_MONO_AT_S=-9223372036)
    stream=broken label4=unchanged label1=unchanged ;;
  display_vanishes)
    label4='between 50000 200000' ending=vanish ;;
  local_time_fails)
    # The row falls back to the time in UTC.
    faults=(TCF_LOCALTIME_FAIL=1 TZ=Asia/Kolkata) label4=$number label1=utc ;;
  *) echo "faults.sh: no case '$name'" >&2; exit 2 ;;
esac

work=$(mktemp -d)
pid= xserver=
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; [ -n "$xserver" ] && kill "$xserver" 2>/dev/null; rm -rf "$work"' EXIT
test_case=$name
on_fail() {
  echo "--- shim log"; tail -n 20 "$work/log" 2>/dev/null
  if [ -f "$work/stderr" ]; then echo "--- standard error"; cat "$work/stderr"; fi
}
after_box() { sed -n '/^closed$/,$p' "$work/log"; }
count_after_box() { after_box | grep -c "^label $1 " || true; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }

if [ "$ending" = vanish ]; then
  # An X server of this case's own, which it can end.
  Xvfb -displayfd 5 -screen 0 640x480x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
  xserver=$!
  await "an X server" test -s "$work/display"
  export DISPLAY=:$(cat "$work/display")
fi
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
# The sanitizer runtime must come first unless told otherwise; the shim
# needs to see the program's own calls, so it comes first.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
run=(env "${faults[@]}" TCF_LOG="$work/log" LD_PRELOAD="$shim" "$program")
case $stream in
  file)   "${run[@]}" 2>"$work/stderr" & ;;
  closed) "${run[@]}" 2>&- & ;;
  broken)
    mkfifo "$work/fifo"
    # The reader opens the pipe, which lets the program's open finish, and
    # leaves at once.
    (exec 3<"$work/fifo") &
    "${run[@]}" 2>"$work/fifo" & ;;
esac
pid=$!

box=$(timeout 20 xdotool search --sync --onlyvisible --name '^Speed test report$' | head -n 1) \
  || fail "no report box appeared"
# The shim logs the box's four lines joined by '|', which is escaped here.
report="^box Is high resolution timer : $counter\\|Frequence : $frequence\\|API Overhead :$number"
report+="\\|Speed : -?[0-9]+(\\.[0-9]+)?(e[-+][0-9]+)? seconds$"
grep -Eq -- "$report" "$work/log" || fail "the report box does not read as expected: $(grep '^box' "$work/log")"
xdotool windowfocus --sync "$box" key Return
await "the box to close" grep -qx closed "$work/log"
timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' >/dev/null || fail "no Form1 after the box"

start_ticks=$(cpu_ticks) start_time=$(date +%s%N)
ticks_at_least() { [ "$(count_after_box Label2)" -ge "$1" ]; }
await "five ticks of Timer2" ticks_at_least 5
kill -0 "$pid" 2>/dev/null || fail "timercheck ended by itself"
cpu=$(( ($(cpu_ticks) - start_ticks) * 1000000000 / $(getconf CLK_TCK) ))
elapsed=$(( $(date +%s%N) - start_time ))
# Under 5 % of one core: the program waits for its timers, it does not spin.
[ $(( cpu * 100 / elapsed )) -lt 5 ] || fail "CPU use $(( cpu * 100 / elapsed )) % of one core"

# Row 2 counts on by one, whatever the counter does.
after_box | sed -n 's/^label Label2 //p' | awk 'NR > 1 && $1 != last + 1 {bad = 1} {last = $1} END {exit bad}' \
  || fail "Label2 does not count by one"
rows() { after_box | sed -n "s/^label $1 //p"; }
check_row() {
  local row=$1 expect=$2
  case $expect in
    unchanged) [ -z "$(rows "$row")" ] || fail "$row was written: $(rows "$row" | head -n 1)" ;;
    utc)
      [ -n "$(rows "$row")" ] || fail "$row was never written"
      local shown now
      shown=$(date -u -d "$(rows "$row" | tail -n 1)" +%s) now=$(date -u +%s)
      [ $(( now - shown )) -le 3 ] && [ $(( now - shown )) -ge 0 ] \
        || fail "$row shows $(rows "$row" | tail -n 1), not the time in UTC" ;;
    between\ *)
      local bad
      bad=$(rows "$row" | tail -n +2 | awk -v range="$expect" \
        'BEGIN {split(range, r, " ")} $1 < r[2] || $1 > r[3] {print; exit}')
      [ "$(rows "$row" | wc -l)" -ge 3 ] || fail "$row was written only $(rows "$row" | wc -l) times"
      [ -z "$bad" ] || fail "$row shows $bad, outside $expect" ;;
    *)
      [ -n "$(rows "$row")" ] || fail "$row was never written"
      rows "$row" | grep -Evx -- "$expect" | head -n 1 | grep -q . \
        && fail "$row shows $(rows "$row" | grep -Evx -- "$expect" | head -n 1)"
      true ;;
  esac
}
check_row Label1 "$label1"
check_row Label4 "$label4"

xwininfo -root -tree | grep -q '"Form1"' || fail "Form1 is gone"
if [ "$ending" = close ]; then
  "$wm_close" Form1 || fail "no Form1 to close"
  expected_status=0
else
  kill "$xserver"
  xserver=
  expected_status=1 errors='^The X11 connection broke'
fi
ended() { [ ! -d "/proc/$pid" ] || [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = Z ]; }
await "timercheck to end" ended
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq "$expected_status" ] || fail "exit status $status, not $expected_status"

if [ "$ending" = vanish ]; then
  [ "$(grep -c . "$work/stderr")" -eq 1 ] && grep -Eq -- "$errors" "$work/stderr" \
    || fail "not one line about the lost display"
elif [ "$stream" = file ]; then
  if [ "$errors" = none ]; then
    [ -s "$work/stderr" ] && fail "unexpected standard error"
  else
    grep -Ev -- "$errors" "$work/stderr" | grep -q . && fail "an unexpected line on standard error"
    ticks=$(count_after_box Label2) lines=$(wc -l <"$work/stderr")
    # One line per Timer1 tick: Timer1 and Timer2 tick together, give or
    # take the one that was due as the window closed.
    [ "$lines" -ge $(( ticks - 1 )) ] && [ "$lines" -le $(( ticks + 2 )) ] \
      || fail "$lines error lines for $ticks ticks"
  fi
fi
echo "ok ($name)"
