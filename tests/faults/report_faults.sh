#!/usr/bin/env bash
# The real timercheck-report under faults, as scripts and service managers
# run it: a full or closed standard output, stop signals, a counter that
# jumps, fails or nears its limit, bad values. One case of the table below
# per run; each checks the exit status, the one line on standard error and,
# where JSON is written, the document against the schema.
# Usage: report_faults.sh CASE PROGRAM CLOCK_SHIM SCHEMA
set -euo pipefail
test_case=$1 program=$2 shim=$3 schema=$4
. "$(dirname "$0")/../lib.sh"
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT
on_fail() {
  echo "--- standard output"; head -c 4000 "$work/out" 2>/dev/null
  echo "--- standard error"; cat "$work/err" 2>/dev/null
}
# The shim must come before the sanitizer runtime in the sanitizer build.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0

# Runs the program with the arguments given, standard output into out (or
# as redirected by the caller), standard error into err; sets status. The
# cases leave out the consistency check, whose threads would only load the
# machine that the other tests run on.
run() {
  status=0
  "$program" --consistency 0 "$@" 2>"$work/err" || status=$?
}
# Starts it in the background, output into out, and waits until it has set
# up its signal handlers (SIGINT among the caught signals).
start() {
  env "${faults[@]}" "$program" --consistency 0 "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  await "the signal handlers" handlers_installed
}
handlers_installed() {
  local caught
  caught=$(awk '/^SigCgt:/ {print $2}' "/proc/$pid/status" 2>/dev/null) || return 1
  [ -n "$caught" ] && (( (16#$caught >> 1) & 1 ))
}
# Waits until the program sleeps between periods, at least MS ms after its
# start (the periods begin some 20 ms after it).
await_wait_after() {
  local ms=$1 began=$(date +%s%N)
  waiting() { in_clock_nanosleep "$pid" && [ $(( ($(date +%s%N) - began) / 1000000 )) -ge "$ms" ]; }
  await "a wait between periods after $ms ms" waiting
}
finish() {
  status=0
  wait "$pid" || status=$?
  pid=
}
expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, not $1"; }
expect_error_line() {
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "not one line on standard error"
  grep -Eq -- "$1" "$work/err" || fail "standard error does not say: $1"
}
# Validates out against the schema, then runs a Python test on it (doc).
check_json() {
  /usr/bin/python3 - "$schema" "$work/out" "$1" <<'PY' || fail "the JSON document"
import json, sys, jsonschema
schema, doc = (json.load(open(path)) for path in sys.argv[1:3])
jsonschema.Draft202012Validator(schema).validate(doc)
exec(sys.argv[3])
PY
}
faults=()

case $test_case in
  output_full_text|output_full_json|output_closed_text|output_closed_json)
    mode=${test_case##*_}
    args=(--seconds 1)
    [ "$mode" = json ] && args+=(--json)
    if [[ $test_case == output_full_* ]]; then
      run "${args[@]}" >/dev/full
      expect_error_line '^timercheck-report: cannot write the report: No space left on device$'
    else
      run "${args[@]}" >&-
      expect_error_line '^timercheck-report: cannot write the report: Bad file descriptor$'
    fi
    expect_status 74 ;;
  help_output_full)
    run --help >/dev/full
    expect_status 74
    expect_error_line '^timercheck-report: cannot write the help: No space left on device$' ;;
  version_output_closed)
    run --version >&-
    expect_status 74
    expect_error_line '^timercheck-report: cannot write the version: Bad file descriptor$' ;;
  text_into_closed_pipe)
    # Standard output is a pipe whose reader has gone before the first
    # section: the report ends by SIGPIPE at once, as other filters do,
    # instead of measuring 30 s first.
    status=$(/usr/bin/python3 - "$program" "$work/err" <<'PY'
import os, subprocess, sys
read, write = os.pipe()
os.close(read)
with open(sys.argv[2], "w") as err:
    # The child gets SIGPIPE's default back (restore_signals).
    run = subprocess.run([sys.argv[1], "--seconds", "30", "--consistency", "0"], stdout=write, stderr=err,
                         timeout=20)
print(128 - run.returncode if run.returncode < 0 else run.returncode)
PY
) || fail "it measured on into a pipe whose reader had gone"
    expect_status 141 ;;
  sigterm_during_periods_json)
    start --seconds 30 --json
    await_wait_after 2500  # after the first period, which begins 1 s in
    kill -TERM "$pid"
    finish
    expect_status 143
    check_json 'assert doc["partial"] and doc["stopped_by"] == "SIGTERM", doc
p = doc["periods"]
assert 1 <= p["measured"] <= 3 and p["requested"] == 30, p
assert p["period_deviation_ms"] is not None and doc["context"] is not None' ;;
  sighup_during_periods_text)
    start --seconds 30
    await_wait_after 2500
    kill -HUP "$pid"
    finish
    expect_status 129
    grep -Eq '^Timer periods of 1 s, partial: [0-9]+ of 30 measured before SIGHUP$' "$work/out" \
      || fail "the text does not say that SIGHUP ended the periods"
    grep -q '^Context$' "$work/out" || fail "the text report stops before the context" ;;
  stopped_before_first_period_json)
    start --seconds 10 --json
    kill -INT "$pid"
    finish
    expect_status 130
    check_json 'p = doc["periods"]
assert doc["partial"] and doc["stopped_by"] == "SIGINT", doc
assert p["measured"] == 0 and p["period_deviation_ms"] is None and p["wakeup_lateness_ms"] is None, p
assert p["lateness_histogram"] == [] and doc["time_sync"]["drift_ppm"] is None, doc' ;;
  stopped_before_first_period_text)
    start --seconds 10
    kill -INT "$pid"
    finish
    expect_status 130
    grep -q '^Timer periods of 1 s, partial: none of 10 measured before SIGINT$' "$work/out" \
      || fail "the text does not say that no period was measured"
    grep -q '^  periods                  no period was measured$' "$work/out" || fail "summaries of nothing"
    grep -Eq '\+0\.000  median' "$work/out" && fail "summaries of nothing" ;;
  interval_overflows_json|interval_overflows_text)
    # The Reset that ends period 1 (at about 2 s: the first period starts
    # at the first wake-up, 1 s in) reads a counter that jumped to the most
    # negative count: period 2's interval overflows; periods 3 and 4 are
    # measured from a new start.
    faults=(TCF_MONO_AT_AFTER_MS=1500 TCF_MONO_AT_SKIP=2 TCF_MONO_AT_S=-9223372036 LD_PRELOAD="$shim")
    args=(--seconds 4 --consistency 0)
    [ "$test_case" = interval_overflows_json ] && args+=(--json)
    status=0
    env "${faults[@]}" "$program" "${args[@]}" >"$work/out" 2>"$work/err" || status=$?
    expect_status 0
    [ -s "$work/err" ] && fail "unexpected standard error"
    if [ "$test_case" = interval_overflows_json ]; then
      check_json 'p = doc["periods"]
assert p["failed"] == 1 and p["measured"] == 3 and not doc["partial"], p
assert p["failures"] == [{"period": 2, "reason": "interval: overflow"}], p["failures"]'
    else
      grep -q '^Timer periods of 1 s, 3 of 4 measured$' "$work/out" || fail "the failed period is not counted"
      grep -q '^  failed periods           1 (interval: overflow: 1)$' "$work/out" || fail "no reason given"
    fi ;;
  counter_does_not_answer_json|counter_does_not_answer_text)
    faults=(TCF_MONO_FAIL_FROM=1 LD_PRELOAD="$shim")
    args=(--seconds 2 --consistency 0)
    [ "$test_case" = counter_does_not_answer_json ] && args+=(--json)
    status=0
    env "${faults[@]}" "$program" "${args[@]}" >"$work/out" 2>"$work/err" || status=$?
    expect_status 1
    expect_error_line '^timercheck-report: the high-resolution counter does not answer'
    if [ "$test_case" = counter_does_not_answer_json ]; then
      check_json 'assert doc["counter"]["high_resolution"] is False and doc["counter"]["read_cost_ns"] is None
assert doc["granularity"] is None and doc["speed_test"] is None and doc["periods"] is None
assert doc["context"]["os"]'
    else
      grep -q '^  high resolution          no$' "$work/out" || fail "the counter section"
      grep -q '^Context$' "$work/out" || fail "no context"
      grep -q 'periods' "$work/out" && fail "periods without a counter"
    fi ;;
  unexpected_error_json)
    # Readings that near the 64-bit limit: a later deadline does not fit.
    faults=(TCF_MONO_LIMIT_IN_S=3 LD_PRELOAD="$shim")
    status=0
    env "${faults[@]}" "$program" --seconds 6 --consistency 0 --json >"$work/out" 2>"$work/err" || status=$?
    expect_status 70
    expect_error_line "^timercheck-report: the periods: the deadline of period [0-9]+ lies beyond the counter's 64-bit range$"
    check_json 'assert doc["partial"] and doc["error"].startswith("the periods: "), doc["error"]
assert doc["speed_test"] is not None' ;;
  realtime_refused)
    # An unprivileged user without a real-time priority limit.
    status=0
    setpriv --reuid=65534 --regid=65534 --clear-groups "$program" --realtime 50 --seconds 1 --consistency 0 \
      >"$work/out" 2>"$work/err" || status=$?
    expect_status 1
    expect_error_line '^timercheck-report: real-time scheduling at priority 50 was refused: '
    [ -s "$work/out" ] && fail "something was measured" ;;
  seconds_not_whole)
    for value in abc 1.5 ''; do
      run --seconds "$value"
      expect_status 2
      grep -q "^timercheck-report: --seconds: '$value' is not a whole number$" "$work/err" \
        || fail "--seconds '$value' is not called a bad whole number"
    done ;;
  *) echo "report_faults.sh: no case '$test_case'" >&2; exit 2 ;;
esac
echo "ok ($test_case)"
