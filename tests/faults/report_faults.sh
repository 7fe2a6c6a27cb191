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
# cases leave out the consistency check (base), whose threads would only
# load the machine that the other tests run on, unless they test it.
base=(--consistency 0)
run() {
  status=0
  env "${faults[@]}" "$program" "${base[@]}" "$@" 2>"$work/err" || status=$?
}
# Starts it in the background, output into out, the shim's events into
# events, and waits until it has set up its signal handlers (SIGINT among
# the caught signals).
start() {
  env "${faults[@]}" TCF_EVENTS="$work/events" LD_PRELOAD="$shim" "$program" "${base[@]}" "$@" \
    >"$work/out" 2>"$work/err" &
  pid=$!
  await "the signal handlers" handlers_installed
}
# The shell's child catches SIGINT too until it has become the program.
handlers_installed() {
  local caught
  [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$(readlink -f "$program")" ] || return 1
  caught=$(awk '/^SigCgt:/ {print $2}' "/proc/$pid/status" 2>/dev/null) || return 1
  [ -n "$caught" ] && (( (16#$caught >> 1) & 1 ))
}
# Waits for the shim's event line ("wait 2": the program's second sleep
# has ended, so that period 1 is being measured; "thread 1").
await_event() {
  await "the event '$1'" grep -qsx -- "$1" "$work/events"
}
finish() {
  status=0
  wait "$pid" || status=$?
  pid=
}
expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, not $1"; }
skip() { echo "skipped: $1"; exit 77; }
# The cases whose names end in _json ask for the JSON document.
json_if_asked() { [[ $test_case == *_json ]] && args+=(--json) || true; }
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
    # The status file names the step: the output.
    args=(--seconds 1 --status-file "$work/status.prom")
    json_if_asked
    if [[ $test_case == output_full_* ]]; then
      run "${args[@]}" >/dev/full
      expect_error_line '^timercheck-report: cannot write the report: No space left on device$'
    else
      run "${args[@]}" >&-
      expect_error_line '^timercheck-report: cannot write the report: Bad file descriptor$'
    fi
    expect_status 74
    grep -qx 'timercheck_report_last_run_status{step="the output"} 74' "$work/status.prom" \
      || fail "the status: $(grep step "$work/status.prom")" ;;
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
    await_event "wait 2"  # period 1 ends; the first began at the first wake-up
    kill -TERM "$pid"
    finish
    expect_status 143
    check_json 'assert doc["partial"] and doc["stopped_by"] == "SIGTERM", doc
p = doc["periods"]
assert 1 <= p["measured"] <= 3 and p["requested"] == 30, p
assert p["period_deviation_ms"] is not None and doc["context"] is not None' ;;
  sigpipe_during_periods_json)
    # SIGPIPE sent as a signal (not a closed pipe: standard output is
    # fine) stops the run as the other stop signals do.
    start --seconds 30 --json
    await_event "wait 2"
    kill -PIPE "$pid"
    finish
    expect_status 141
    check_json 'assert doc["partial"] and doc["stopped_by"] == "SIGPIPE", doc
p = doc["periods"]
assert 1 <= p["measured"] <= 3 and p["requested"] == 30, p' ;;
  fail_if_on_a_stopped_run)
    # A threshold that every run exceeds does not change the status of a
    # run that a signal stopped: it judges complete runs only.
    start --seconds 30 --json --fail-if 'max>0ns'
    await_event "wait 2"
    kill -TERM "$pid"
    finish
    expect_status 143
    grep -q -- '--fail-if' "$work/err" && fail "a stopped run was judged: $(cat "$work/err")"
    check_json 'assert doc["partial"], doc' ;;
  sigint_during_periods_json)
    # Ctrl-C in the third sleep or later: period 1 has been measured.
    start --seconds 60 --json
    await_event "wait 2"
    kill -INT "$pid"
    finish
    expect_status 130
    check_json 'p = doc["periods"]
assert doc["partial"] and doc["stopped_by"] == "SIGINT" and p["requested"] == 60 and 1 <= p["measured"] < 60, p' ;;
  sighup_during_periods_text)
    start --seconds 30
    await_event "wait 2"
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
assert p["lateness_histogram"] == [], p
# The signal may come before the periods begin or during the first wait
# (on a crowded machine): the drift is a figure or a note that says why
# not, never both and never neither.
t = doc["time_sync"]
assert (t["drift_ppm"] is None) == bool(t["drift_note"]), t' ;;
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
    # After the sleep that ends period 1 the program reads the counter five
    # times: its wake-up, the component's Interval, its own reading, the
    # component's Reset and its own again. The Reset reads a counter that
    # jumped to the most negative count: period 2's interval overflows;
    # periods 3 and 4 are measured from a new start.
    faults=(TCF_MONO_AT_WAIT=2 TCF_MONO_AT_SKIP=3 TCF_MONO_AT_S=-9223372036 LD_PRELOAD="$shim")
    args=(--seconds 4)
    json_if_asked
    run "${args[@]}" >"$work/out"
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
  counter_fails_mid_run_json|counter_fails_mid_run_openmetrics)
    # The counter answers until the sleep that ends period 2, then never:
    # period 1 is measured, periods 2 to 4 fail, and nothing is derived
    # from the failed reads. The run says the counter failed: status 1.
    faults=(TCF_MONO_FAIL_AT_WAIT=3 LD_PRELOAD="$shim")
    format=${test_case##*_}
    run --seconds 4 --format "$format" >"$work/out"
    expect_status 1
    expect_error_line '^timercheck-report: [0-9]+ counter reads failed during the run; the figures leave them out$'
    if [ "$format" = json ]; then
      check_json 'p = doc["periods"]
assert p["measured"] == 1 and p["failed"] == 3, p
assert [f["period"] for f in p["failures"]] == [2, 3, 4], p["failures"]
assert all("counter read failed" in f["reason"] for f in p["failures"]), p["failures"]
assert p["wakeup_lateness_ms"]["max"] >= 0 and p["period_deviation_ms"]["max"] > -500, p
assert doc["granularity"]["failed_reads"] > 0 and not doc["partial"], doc["granularity"]
t = doc["time_sync"]
assert t["drift_ppm"] is None and t["drift_note"] == "a read of the counter or the reference clock failed", t'
    else
      grep -Eq '^timercheck_report_periods_failed\{interval="1"\} 3$' "$work/out" || fail "the failed periods"
      grep -Eq '^timercheck_report_wakeup_lateness_seconds_count\{interval="1"\} 1$' "$work/out" \
        || fail "a failed period was counted as a wake-up"
      grep -Eq '^timercheck_report_failed_reads [1-9]' "$work/out" || fail "no failed reads"
      grep -q drift_ratio "$work/out" && fail "a drift from failed reads"
    fi ;;
  one_read_fails_in_interval_json|one_read_fails_in_reset_json)
    # One reading of period 2's five (see interval_overflows) lies beyond
    # the 64-bit nanosecond range, so that the counter read fails: the
    # component's Interval (which does not test its read) or its Reset
    # (which does). The period whose figure it would have spoilt fails,
    # with the reason; a failed read that the Reset saw counts (status 1).
    if [ "$test_case" = one_read_fails_in_interval_json ]; then
      skip=1 period=2 reason="interval: a reading outside the report's readings around it" expected=0
    else
      skip=3 period=3 reason="reset: counter read failed" expected=1
    fi
    faults=(TCF_MONO_AT_WAIT=3 TCF_MONO_AT_SKIP=$skip TCF_MONO_AT_S=9300000000 LD_PRELOAD="$shim")
    run --seconds 4 --json >"$work/out"
    expect_status "$expected"
    check_json "p = doc['periods']
assert p['measured'] == 3 and p['failed'] == 1, p
assert p['failures'] == [{'period': $period, 'reason': \"$reason\"}], p['failures']
assert abs(p['period_deviation_ms']['min']) < 500 and abs(p['period_deviation_ms']['max']) < 500, p
assert doc['granularity']['failed_reads'] == $expected" ;;
  clock_table_reads_fail_json)
    # CLOCK_MONOTONIC stops answering as the Clocks section reads it (after
    # the component's three reads, 20,000 for the read cost and 10,000 for
    # the granularity): its row and those it times say that they failed,
    # the speed test has no figure, and the periods cannot start (70).
    faults=(TCF_MONO_FAIL_FROM=35000 LD_PRELOAD="$shim")
    run --seconds 2 --json >"$work/out"
    expect_status 70
    expect_error_line '^timercheck-report: the periods: the counter did not answer at the start of the periods$'
    check_json 'rows = {c["name"]: c for c in doc["clocks"]}
for name in ("CLOCK_MONOTONIC", "CLOCK_MONOTONIC_COARSE", "CLOCK_REALTIME_COARSE"):
    r = rows[name]
    assert r["available"] and r["failed"] and r["read_cost_ns"] is None and r["verdict"] == "failed", r
assert rows["CLOCK_MONOTONIC_RAW"]["failed"] is None and rows["CLOCK_MONOTONIC_RAW"]["read_cost_ns"]["median"] > 0
assert doc["counter"]["read_cost_ns"]["median"] > 0 and doc["speed_test"] is None, doc["speed_test"]
assert doc["partial"] and doc["periods"]["measured"] == 0 and doc["context"] is not None' ;;
  thread_fails_in_consistency_json|thread_fails_in_consistency_text)
    # The second thread cannot be created, as under a small pids limit.
    faults=(TCF_THREAD_FAIL_FROM=2 LD_PRELOAD="$shim") base=(--consistency 0.2)
    args=(--seconds 1)
    json_if_asked
    run "${args[@]}" >"$work/out"
    expect_status 70
    expect_error_line '^timercheck-report: the consistency check: cannot start the thread for CPU [0-9]+: Resource temporarily unavailable$'
    if [ "$test_case" = thread_fails_in_consistency_json ]; then
      check_json 'assert doc["partial"] and doc["error"].startswith("the consistency check: "), doc["error"]
assert doc["clocks"] and doc["counter"]["read_cost_ns"] is not None and doc["periods"] is None'
    else
      grep -q '^Clocks, ' "$work/out" || fail "what was measured before the check is missing"
    fi ;;
  thread_fails_per_cpu_json)
    # The second measuring thread cannot be created: the first stops at its
    # next wake-up, and its rows are written with the error.
    faults=(TCF_THREAD_FAIL_FROM=2 LD_PRELOAD="$shim")
    run --seconds 3 --per-cpu --json >"$work/out"
    expect_status 70
    expect_error_line '^timercheck-report: the periods: cannot start the thread for CPU [0-9]+: Resource temporarily unavailable$'
    check_json 'assert doc["partial"] and doc["error"].startswith("the periods: cannot start the thread"), doc["error"]
assert len(doc["per_cpu"]) == 1 and doc["per_cpu"][0]["partial"], doc["per_cpu"]
assert doc["periods"] is not None and doc["periods"]["requested"] == 3 * len(doc["context"]["allowed_cpus"])' ;;
  output_disk_full_json)
    # The disk fills as the report is written: the old file stays as it
    # was, no temporary file is left, and the report is on standard output;
    # on a file system with unnamed files and on one without, whose
    # temporary file has a name from the start.
    for unnamed in 0 1; do
      test_case="output_disk_full_json, TCF_NO_TMPFILE=$unnamed"
      echo "the last complete report" >"$work/report.json"
      faults=(TCF_REPORT_WRITE_FAIL=28 TCF_NO_TMPFILE=$unnamed TCF_EVENTS="$work/events" LD_PRELOAD="$shim")
      rm -f "$work/events"
      run --seconds 1 --samples --json --output "$work/report.json" >"$work/out"
      expect_status 74
      expect_error_line "^timercheck-report: cannot write the report to $work/report.json: No space left on device; it is on standard output instead\$"
      [ "$(cat "$work/report.json")" = "the last complete report" ] || fail "the old file was changed"
      compgen -G "$work/.timercheck-*" >/dev/null && fail "a temporary file is left"
      grep -qx 'report write 0' "$work/events" || fail "the report's temporary file was never written"
      check_json 'assert doc["periods"]["measured"] == 1 and not doc["partial"], doc["periods"]'
    done ;;
  output_killed_before_rename)
    # SIGKILL between the temporary file's fsync and its rename: the old
    # file stays, and no temporary file outlives the run. One left by an
    # older run that had no unnamed file (an hour old) is removed by the
    # next run; a fresh one, perhaps another run's, is not.
    echo "the last complete report" >"$work/report.json"
    faults=(TCF_REPORT_KILL_AFTER_FSYNC=1 LD_PRELOAD="$shim")
    run --seconds 1 --output "json:$work/report.json" >/dev/null
    expect_status 137
    [ "$(cat "$work/report.json")" = "the last complete report" ] || fail "the old file was changed"
    compgen -G "$work/.timercheck-*" >/dev/null && fail "a temporary file outlived the run"
    # Only names of the program's own pattern are ever removed: a stale
    # one goes; a fresh one, perhaps another run's, and an old file of a
    # name near the pattern (a user's) stay.
    touch -d '2 hours ago' "$work/.timercheck-report-aB3xY9.tmp"
    touch "$work/.timercheck-report-fresh1.tmp"
    for near in .timercheck-notes .timercheck-report-notes.txt .timercheck-report-aB3xY.tmp .timercheck-report-aB3xY99.tmp; do
      touch -d '2 hours ago' "$work/$near"
    done
    faults=()
    run --seconds 1 --output "json:$work/report.json" >/dev/null
    expect_status 0
    [ -e "$work/.timercheck-report-aB3xY9.tmp" ] && fail "the stale temporary file is still there"
    [ -e "$work/.timercheck-report-fresh1.tmp" ] || fail "a fresh temporary file was removed"
    for near in .timercheck-notes .timercheck-report-notes.txt .timercheck-report-aB3xY.tmp .timercheck-report-aB3xY99.tmp; do
      [ -e "$work/$near" ] || fail "$near, not a temporary file of the program's, was removed"
    done
    ;;
  output_links_and_modes)
    # A link that another user planted in a shared sticky folder is never
    # followed (as root or not, whatever fs.protected_symlinks says); the
    # folder owner's or the caller's own link is; a replaced file keeps its
    # permission bits, and, written by root, its owner and group. Both as
    # root and as an ordinary user, where the machine has both.
    [ "$(id -u)" = 0 ] || { echo "skipped: needs root to be two users"; exit 77; }
    chmod 0755 "$work"
    mkdir -m 1777 "$work/shared"
    other=65534
    as_other() { setpriv --reuid=$other --regid=$other --clear-groups -- "$@"; }
    for caller in root user; do
      test_case="output_links_and_modes as $caller"
      # The file a link names, in a folder of the caller's own.
      victim=$work/home-$caller/victim
      rm -rf "$work/shared/"*
      mkdir "$work/home-$caller"
      echo "keep" >"$victim"
      chmod 0600 "$victim"
      if [ $caller = root ]; then
        as_planter() { as_other "$@"; }
        as_caller() { "$@"; }
      else
        # The ordinary user writes; root plants (a user with no right to
        # the folder's owner), into a file the user may write.
        chown $other "$work/home-$caller" "$victim"
        as_planter() { setpriv --reuid=1 --regid=1 --clear-groups -- "$@"; }
        as_caller() { as_other "$@"; }
      fi
      as_planter ln -s "$victim" "$work/shared/r.json"
      status=0
      as_caller "$program" "${base[@]}" --seconds 1 --interval 100ms --json --output "$work/shared/r.json" \
        >/dev/null 2>"$work/err" || status=$?
      expect_status 74
      grep -qx "timercheck-report: cannot write the report to $work/shared/r.json: a symbolic link of another user in a shared folder" \
        "$work/err" || fail "said: $(cat "$work/err")"
      [ "$(cat "$victim")" = keep ] || fail "the link was followed"
      [ "$(stat -c %a "$victim")" = 600 ] || fail "the victim's mode changed"
      # The caller's own link is followed, and the file it names keeps its
      # mode (and, for root, its owner).
      rm "$work/shared/r.json"
      as_caller ln -s "$victim" "$work/shared/mine.json"
      [ $caller = root ] && chown $other:$other "$victim"
      status=0
      as_caller "$program" "${base[@]}" --seconds 1 --interval 100ms --json --output "$work/shared/mine.json" \
        >/dev/null 2>"$work/err" || status=$?
      expect_status 0
      [ -L "$work/shared/mine.json" ] || fail "the link was replaced"
      grep -q '"schema_version"' "$victim" || fail "the caller's own link was not followed"
      [ "$(stat -c '%a %u %g' "$victim")" = "600 $other $other" ] \
        || fail "the replaced file is $(stat -c '%a %u %g' "$victim")"
      rm -f "$victim"
    done
    ;;
  output_steps_in_order)
    # The file reaches the disk before it takes the report's name, and the
    # name before the run ends: written, made readable by all, flushed,
    # (an unnamed file given its temporary name,) renamed over the report,
    # then the folder's entries flushed. Any other order can leave half a
    # report, or none, after a crash.
    echo "the last complete report" >"$work/report.json"
    faults=(TCF_EVENTS="$work/events" LD_PRELOAD="$shim")
    run --seconds 1 --output "json:$work/report.json" >/dev/null
    expect_status 0
    steps=$(grep -E '^(report|folder) ' "$work/events" | uniq | tr '\n' ',')
    case $steps in
      "report write 0,report fchmod 420,report fsync 0,report link 0,report rename 0,folder fsync 0,") ;;
      "report write 0,report fchmod 420,report fsync 0,report rename 0,folder fsync 0,") ;;
      *) fail "the steps of the write: $steps" ;;
    esac
    check_json_file() { cp "$work/report.json" "$work/out"; check_json 'assert doc["periods"]["measured"] == 1'; }
    check_json_file ;;
  output_fsync_fails_beside_text)
    # An I/O error at the fsync of a JSON file beside the text on standard
    # output: the JSON goes to standard error after the line that says so.
    echo "the last complete report" >"$work/report.json"
    faults=(TCF_REPORT_FSYNC_FAIL=5 LD_PRELOAD="$shim")
    run --seconds 1 --output "json:$work/report.json" >"$work/out"
    expect_status 74
    grep -q '^Timer periods of 1 s, 1 measured$' "$work/out" || fail "the text is not on standard output"
    head -n 1 "$work/err" | grep -qx "timercheck-report: cannot write the report to $work/report.json: Input/output error; it is on standard error instead" \
      || fail "the first line of standard error does not say so"
    [ "$(cat "$work/report.json")" = "the last complete report" ] || fail "the old file was changed"
    compgen -G "$work/.timercheck-*" >/dev/null && fail "a temporary file is left"
    tail -n +2 "$work/err" >"$work/out"
    check_json 'assert doc["periods"]["measured"] == 1, doc["periods"]' ;;
  invalid_utf8_from_the_system_json|invalid_utf8_from_the_system_openmetrics|invalid_utf8_from_the_system_text|\
  invalid_utf8_from_the_system_html)
    # The system's description holds bytes that are not UTF-8 (a Latin-1
    # e, a stray 0xFF) and control characters (a terminal's escape to red,
    # a C1 CSI, a NUL): every format is still written, valid, with U+FFFD
    # in their place, and no control character reaches the terminal.
    printf 'NAME="Caf\xe9"\nPRETTY_NAME="Caf\xe9 Linux \xff \x1b[31mred \xc2\x9b0m\x00end"\n' >"$work/os-release"
    faults=(TCF_SYSTEM_FILE=/etc/os-release="$work/os-release" LD_PRELOAD="$shim")
    case $test_case in
      *_json) run --seconds 1 --json >"$work/out" ;;
      *_openmetrics) run --seconds 1 --format openmetrics >"$work/out" ;;
      *_html) run --seconds 1 --format line --output "html:$work/out" >/dev/null ;;
      *) run --seconds 1 >"$work/out" ;;
    esac
    expect_status 0
    case $test_case in
      *_json)
        check_json 'assert doc["context"]["os"] == "Caf\ufffd Linux \ufffd \ufffd[31mred \ufffd0m\ufffdend", doc["context"]["os"]' ;;
      *_openmetrics)
        promtool check metrics <"$work/out" || fail "promtool check metrics"
        r=$'\xef\xbf\xbd'
        grep -qF "os=\"Caf$r Linux $r $r[31mred ${r}0m${r}end\"" "$work/out" || fail "no U+FFFD in the os label" ;;
      *_html)
        r=$'\xef\xbf\xbd'
        grep -qF "Caf$r Linux $r $r[31mred ${r}0m${r}end" "$work/out" || fail "no U+FFFD in the page" ;;
      *)
        /usr/bin/python3 -c 'import sys; open(sys.argv[1], "rb").read().decode("utf-8")' "$work/out" \
          || fail "the text is not UTF-8"
        r=$'\xef\xbf\xbd'
        grep -qF "Caf$r Linux $r $r[31mred ${r}0m${r}end" "$work/out" || fail "no U+FFFD in the text" ;;
    esac
    # No control character but the line ends in any format.
    LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]\|\xc2[\x80-\x9f]' "$work/out" && fail "a control character is in the output"
    true ;;
  system_file_without_end_json)
    # /dev/zero in place of a file of the system (bind-mounted over it):
    # read no further than its bound, and the run completes. What the
    # process took at its largest shows it: reading without end would take
    # all that the memory limit (400 MB) allows.
    # (Not under the sanitizers, whose shadow memory is beyond any limit.)
    limited=1
    sanitized "$program" && limited=0
    status=$(/usr/bin/python3 - "$program" "$shim" "$work/out" "$limited" <<'PY'
import os, resource, subprocess, sys
program, shim, out, limited = sys.argv[1:]
if limited == "1":
    resource.setrlimit(resource.RLIMIT_AS, (400 << 20, 400 << 20))
env = dict(os.environ, TCF_SYSTEM_FILE="/etc/os-release=/dev/zero", LD_PRELOAD=shim)
run = subprocess.run([program, "--consistency", "0", "--seconds", "1", "--interval", "100ms", "--json"],
                     env=env, stdout=open(out, "wb"), stderr=subprocess.DEVNULL)
largest_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss >> 10
assert limited == "0" or largest_mb < 100, f"{largest_mb} MB at its largest"
print(run.returncode)
PY
) || fail "the memory taken"
    expect_status 0
    check_json 'os = doc["context"]["os"]
assert not doc["partial"] and len(os) <= 257 and "\0" not in os, os' ;;
  thread_fails_for_the_steal_sampler_json)
    # The steal-time sampler, the run's only helper thread here (where the
    # machine is a guest with steal time), cannot be created: the run
    # completes without tying the wake-ups to steal time.
    faults=(TCF_THREAD_FAIL_FROM=1 LD_PRELOAD="$shim")
    run --seconds 2 --interval 10ms --json >"$work/out"
    expect_status 0
    check_json 'w = doc["periods"]["worst_wakeups"]
p = doc["periods"]
assert not doc["partial"] and p["measured"] + p["overruns"] + p["failed"] + p["stopped"]["periods"] == 200, p
assert w is None or w["stolen"] is None, w' ;;
  wait_fails_text)
    # The text names the error that ended the periods, not a stop signal.
    faults=(TCF_WAIT_FAIL_AT=4 LD_PRELOAD="$shim")
    run --seconds 6 >"$work/out"
    expect_status 70
    grep -Eq '^Timer periods of 1 s, partial: 2 of 6 measured before an error \(the wait for a deadline: Invalid argument\)$' \
      "$work/out" || fail "the periods' heading does not name the error"
    grep -q 'stop signal' "$work/out" && fail "a stop signal is named where none came" || true ;;
  wait_fails_json|wait_fails_per_cpu_json)
    # The system refuses the fourth sleep: periods 1 and 2 were measured
    # (on one CPU at least with --per-cpu), and are written with the error.
    # With --per-cpu the sleeps of all threads are counted together: the
    # thread whose third sleep is the one refused has measured period 1.
    faults=(TCF_WAIT_FAIL_AT=4 LD_PRELOAD="$shim")
    args=(--seconds 6 --json)
    if [ "$test_case" = wait_fails_per_cpu_json ]; then
      args+=(--per-cpu)
      faults[0]=TCF_WAIT_FAIL_AT=$(( 2 * $(nproc) + 1 ))
    fi
    run "${args[@]}" >"$work/out"
    expect_status 70
    expect_error_line '^timercheck-report: the periods: (CPU [0-9]+: )?the wait for a deadline: Invalid argument$'
    check_json 'p = doc["periods"]
assert doc["partial"] and doc["error"], doc["error"]
assert p["measured"] >= 1 and p["period_deviation_ms"] is not None, p
rows = doc["per_cpu"] or []
assert all(r["partial"] for r in rows) and sum(r["error"] is not None for r in rows) == (1 if rows else 0), rows
assert not rows or len(rows) == len(doc["context"]["allowed_cpus"]), rows
assert doc["context"] is not None and doc["time_sync"] is not None' ;;
  pinning_fails_json|pinning_fails_text)
    # No thread can be pinned: the check claims no CPU that it did not run on.
    faults=(TCF_PIN_FAIL=1 LD_PRELOAD="$shim") base=(--consistency 0.2)
    args=(--seconds 1)
    json_if_asked
    run "${args[@]}" >"$work/out"
    expect_status 0
    if [ "$test_case" = pinning_fails_json ]; then
      check_json 'for c in doc["consistency"]:
    assert c["cpus"] == [] and c["reads"] == 0 and c["pin_error"] == "Invalid argument", c
    assert c["unpinned_cpus"] == doc["context"]["allowed_cpus"], c'
    else
      grep -Eq '^  CLOCK_MONOTONIC +not checked: fewer than two threads could be pinned$' "$work/out" \
        || fail "the check claims CPUs it did not run on"
      grep -Eq '^ +could not pin to CPU [0-9 ]+ \(Invalid argument\); left out$' "$work/out" || fail "no reason"
    fi ;;
  pinning_fails_per_cpu_json)
    # No measuring thread can be pinned: the run ends with the error, and
    # its document is still valid, the interval what the waits ask for.
    faults=(TCF_PIN_FAIL=1 LD_PRELOAD="$shim")
    run --seconds 1 --interval 10ms --per-cpu --json >"$work/out"
    expect_status 70
    expect_error_line '^timercheck-report: the periods: CPU [0-9]+: pinning to CPU [0-9]+: Invalid argument$'
    check_json 'p = doc["periods"]
assert p["interval_ns"] == 10_000_000 and p["measured"] == 0 and doc["partial"], p
assert all(c["error"].startswith("pinning to CPU") for c in doc["per_cpu"]), doc["per_cpu"]' ;;
  sigterm_during_consistency_json)
    # An hour's check, stopped as it starts: the report comes at once.
    base=(--consistency 3600)
    start --seconds 10 --json
    await_event "thread 1"
    kill -TERM "$pid"
    finish
    expect_status 143
    check_json 'assert doc["partial"] and doc["stopped_by"] == "SIGTERM", doc
assert doc["consistency"][0]["stopped"] and doc["consistency"][0]["seconds"] < 3600, doc["consistency"]
assert doc["periods"]["measured"] == 0' ;;
  sigterm_while_writing_json)
    # A complete report of 10,000 periods' samples, larger than a pipe
    # holds, into a reader that waits, then reads: SIGTERM while the
    # program is blocked in its write. The whole document gets out within
    # the half second that the writing is given, so the run ended complete
    # and says so: the status, the document and the status file agree (0).
    # Into a reader that has stopped (never reads), the same signal ends
    # the program within that half second: 143, the document cut short,
    # and the status file says 143.
    for reader in reads stopped; do
      test_case="sigterm_while_writing_json, a reader that $reader"
      status=$(/usr/bin/python3 - "$program" "$schema" "$work/status.prom" "$reader" <<'PY'
import json, os, signal, subprocess, sys, time, jsonschema
program, schema, status_file, reader = sys.argv[1:]
run = subprocess.Popen([program, "--consistency", "0", "--seconds", "1", "--interval", "100us", "--samples", "--json",
                        "--status-file", status_file], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
def in_write():
    try:
        return open(f"/proc/{run.pid}/syscall").read().split()[0] == "1"
    except OSError:
        return False
for _ in range(2400):
    if in_write():
        break
    time.sleep(0.05)
else:
    sys.exit("the program never blocked in its write")
os.kill(run.pid, signal.SIGTERM)
if reader == "stopped":
    # Nothing is read until the program has ended; a hang is a failure.
    try:
        run.wait(timeout=60)
    except subprocess.TimeoutExpired:
        run.kill()
        sys.exit("still writing into a reader that has stopped, a minute after SIGTERM")
out, err = run.communicate()
status = open(status_file).read()
if reader == "reads":
    doc = json.loads(out)
    jsonschema.Draft202012Validator(json.load(open(schema))).validate(doc)
    p = doc["periods"]
    assert p["measured"] + p["overruns"] + p["failed"] + p["stopped"]["periods"] == 10000, "not whole"
    assert p["measured"] > 0 and len(p["lateness_ms"]) == p["measured"], "not whole"
    assert not doc["partial"] and doc["stopped_by"] is None, (doc["partial"], doc["stopped_by"])
    assert 'timercheck_report_last_run_status{step=""} 0' in status, status
    assert err == b"", err
else:
    try:
        json.loads(out)
        sys.exit("a whole document, though the writing was cut short")
    except ValueError:
        pass
    assert 'timercheck_report_last_run_status{step="the output"} 143' in status, status
    assert err.decode().startswith("timercheck-report: stopped by SIGTERM while the report was written"), err
print(run.returncode)
PY
) || fail "the document"
      if [ $reader = reads ]; then expect_status 0; else expect_status 143; fi
    done ;;
  output_fifo_nobody_reads)
    # A complete run whose --output is a FIFO that nobody opens: the open
    # waits for a reader, and SIGTERM there ends the program (143), the
    # status file saying so. A FIFO that a reader opens later still gets
    # the whole report.
    mkfifo "$work/fifo"
    start --seconds 1 --interval 100ms --output "json:$work/fifo" --status-file "$work/status.prom"
    # The text's last section, the context, is out: the files come next.
    await "the context section" grep -qs '^  clocksource' "$work/out"
    kill -TERM "$pid"
    await "the program's end after SIGTERM" eval '! kill -0 "$pid" 2>/dev/null'
    finish
    expect_status 143
    expect_error_line '^timercheck-report: stopped by SIGTERM while the report was written: what was written of it is cut short$'
    grep -qx 'timercheck_report_last_run_status{step="the output"} 143' "$work/status.prom" || fail "the status"
    grep -qx 'timercheck_report_last_run_published 0' "$work/status.prom" || fail "called published"
    start --seconds 1 --interval 100ms --output "json:$work/fifo"
    await "the context section" grep -qs '^  clocksource' "$work/out"
    cat "$work/fifo" >"$work/from-fifo"
    finish
    expect_status 0
    /usr/bin/python3 -c 'import json, sys; assert not json.load(open(sys.argv[1]))["partial"]' "$work/from-fifo" \
      || fail "the FIFO's late reader did not get the whole report" ;;
  limits_of_file_size_and_cpu_time_json)
    # Beyond a file-size limit (ulimit -f) a write fails: one line, 74, and
    # the report is not lost. A soft CPU-time limit (SIGXCPU) stops the run
    # as other stop signals do: a partial report, 128 + 24.
    status=0
    (ulimit -f 4; exec "$program" "${base[@]}" --seconds 1 --interval 100us --samples --json) \
      >"$work/big.json" 2>"$work/err" || status=$?
    expect_status 74
    expect_error_line '^timercheck-report: cannot write the report: File too large$'
    status=0
    (ulimit -St 1; exec "$program" --consistency 30 --seconds 5 --json) >"$work/out" 2>"$work/err" || status=$?
    expect_status 152
    check_json 'assert doc["partial"] and doc["stopped_by"] == "SIGXCPU", (doc["partial"], doc["stopped_by"])' ;;
  output_not_a_regular_file)
    # A FIFO and a device node are written in place, never replaced; a
    # link is followed, and the file it names replaced; a folder and a link
    # to nothing are refused before anything is measured.
    cd "$work"
    mkfifo fifo
    cat fifo >copy &
    reader=$!
    run --seconds 1 --interval 100ms --format openmetrics --output fifo
    [ -p fifo ] || { kill "$reader"; fail "the FIFO was replaced"; }
    wait "$reader"
    expect_status 0
    tail -n 1 copy | grep -qx '# EOF' || fail "the FIFO's reader did not get the report"
    # As root, a node of the machine's own would be at risk: a private one.
    if [ "$(id -u)" = 0 ]; then mknod null c 1 3; device=$work/null; else device=/dev/null; fi
    run --seconds 1 --interval 100ms --json --output "$device"
    expect_status 0
    [ -c "$device" ] || fail "the device node was replaced"
    echo old >real
    ln -s real link
    run --seconds 1 --interval 100ms --format openmetrics --output link
    expect_status 0
    [ -L link ] && tail -n 1 real | grep -qx '# EOF' || fail "the link was not followed"
    ln -s nowhere dangling
    mkdir folder
    for target in dangling folder missing/report.json; do
      faults=(TCF_EVENTS="$work/events" LD_PRELOAD="$shim")
      run --seconds 30 --json --output "$target"
      expect_status 74
      grep -Eq "^timercheck-report: cannot write the report to $target: (a symbolic link to nothing|Is a directory|No such file or directory)$" \
        "$work/err" || fail "$target: $(cat "$work/err")"
      [ -e "$work/events" ] && fail "$target: it measured before it found that the report cannot be written"
    done
    [ ! -e dangling ] && [ -d folder ] || fail "a refused target changed"
    [ "$(ls -A | grep -c '^\.timercheck')" = 0 ] || fail "a temporary file was left" ;;
  output_longest_name)
    # The longest name the folder allows: the temporary file's name is short.
    mkdir "$work/reports"
    name=$(printf 'r%.0s' $(seq "$(getconf NAME_MAX "$work/reports")"))
    run --seconds 1 --interval 100ms --json --output "$work/reports/$name"
    expect_status 0
    [ "$(ls -A "$work/reports")" = "$name" ] || fail "not the one file of the longest name: $(ls -A "$work/reports")" ;;
  numbers_in_one_form)
    # Every numeric option takes plain decimal digits (a fraction where it
    # has one) and refuses the rest with status 2 and a line that says why.
    base=()
    while IFS='|' read -r option value reason; do
      run "$option" "$value" >/dev/null
      expect_status 2
      # One line, never the whole help (a service's journal gets it a run).
      [ "$(wc -l <"$work/err")" = 1 ] || fail "$option '$value': $(wc -l <"$work/err") lines on standard error"
      grep -qxF -- "timercheck-report: $option: $reason (see timercheck-report --help)" "$work/err" \
        || fail "$option '$value': $(head -n 1 "$work/err")"
    done <<'CASES'
--fail-if|overruns>1000000000000000001|'overruns>1000000000000000001': overruns takes a whole number up to 1000000000000000000
--status-file||an empty FILE
--consistency|nan|'nan' is not a number such as 2.5
--consistency|inf|'inf' is not a number such as 2.5
--consistency|1e1|'1e1' is not a number such as 2.5
--consistency|-1|'-1' is not a number such as 2.5
--consistency|3600.5|3600.5 is not from 0 to 3600
--consistency|.5|'.5' is not a number such as 2.5
--slack|0x10|'0x10' is not a whole number
--slack| 5|' 5' is not a whole number
--slack|5 |'5 ' is not a whole number
--slack|0|0 is not from 1 to 1000000000
--seconds|1.5|'1.5' is not a whole number
--seconds|+5|'+5' is not a whole number
--realtime|1.5|'1.5' is not a whole number
--cpu|-1|'-1' is not a whole number
--timer-resolution|2000|2000 is not from 1 to 1000
CASES
    ;;
  thread_falls_behind_json)
    # The fourth sleep lasts 55 ms longer than asked, as a thread that
    # could not keep up: the deadlines that passed meanwhile are overruns,
    # not wake-ups late by their backlog, and the run keeps its length.
    faults=(TCF_WAIT_LONGER_AT=4 TCF_WAIT_LONGER_MS=55 LD_PRELOAD="$shim")
    run --seconds 1 --interval 10ms --json --fail-if 'overruns>0' >"$work/out"
    expect_status 3
    expect_error_line '^timercheck-report: --fail-if overruns>0: it was [0-9]+$'
    check_json 'p = doc["periods"]
assert p["overruns"] >= 5, p["overruns"]
assert p["measured"] + p["overruns"] + p["failed"] + p["stopped"]["periods"] == p["requested"] == 100, p
assert p["wakeup_lateness_ms"]["max"] >= 55 and p["wakeup_lateness_ms"]["median"] < 10, p["wakeup_lateness_ms"]
assert "overruns" in [f["code"] for f in doc["findings"]], doc["findings"]' ;;
  counter_jumps_ahead_json|counter_steps_back_json)
    # One wake-up reading 9e9 s ahead; or, from the sleep that ends period
    # 2 on, every reading 5 s behind. The independent clock fails the
    # period whose readings span the fault; every other period is
    # measured, and no figure comes from the fault.
    if [ "$test_case" = counter_jumps_ahead_json ]; then
      faults=(TCF_MONO_AT_WAIT=3 TCF_MONO_AT_SKIP=0 TCF_MONO_AT_S=9000000000 LD_PRELOAD="$shim")
      reason="the wake-up's reading lies outside the readings around it$"
    else
      faults=(TCF_MONO_SHIFT_AT_WAIT=3 TCF_MONO_SHIFT_S=-5 LD_PRELOAD="$shim")
      # About 4 s back against about 1 s: a loaded machine's late wake-up
      # adds its milliseconds to both, so the counter may read -3.99 s.
      reason="the counter moved -[34](\\.[0-9]+)? s against CLOCK_MONOTONIC_RAW's ([0-9]+ ms|1(\\.[0-9]+)? s)$"
    fi
    run --seconds 4 --json >"$work/out"
    expect_status 0
    check_json "p = doc['periods']
assert p['measured'] == 3 and p['failed'] == 1 and p['implausible'] == 1 and p['overruns'] == 0, p
import re
assert p['failures'][0]['period'] == 2 and re.match(r\"${reason}\", p['failures'][0]['reason']), p['failures']
assert p['independent_clock'] == 'CLOCK_MONOTONIC_RAW', p['independent_clock']
l, d = p['wakeup_lateness_ms'], p['period_deviation_ms']
assert 0 <= l['min'] and l['max'] < 900 and -900 < d['min'] and d['max'] < 900, (l, d)
t = doc['time_sync']
assert t['drift_ppm'] is None or abs(t['drift_ppm']) < 1000, t
assert 'implausible-readings' in [f['code'] for f in doc['findings']], doc['findings']" ;;
  counter_disagrees_with_the_waits_json)
    # The counter steps 5 s back from the sleep that ends period 2, jumps
    # 9e9 s ahead from it, or carries 9e9 s from its first read, while the
    # clock that the system sleeps on does not follow: no wake-up before
    # its deadline gives a figure, no wait outlasts its bound, and every
    # run ends at its length, with the periods that could not be measured
    # failed and counted.
    for fault in "3 -5" "3 9000000000" "0 9000000000"; do
      set -- $fault
      faults=(TCF_MONO_SHIFT_AT_WAIT=$1 TCF_MONO_SHIFT_S=$2 TCF_MONO_SHIFT_SLEEPS=0 LD_PRELOAD="$shim")
      began=$(date +%s%N)
      run --seconds 2 --interval 50ms --json >"$work/out"
      took_ms=$(( ($(date +%s%N) - began) / 1000000 ))
      expect_status 0
      # A run that ends at its length, not in the instant that
      # early wake-ups take.
      [ "$took_ms" -ge 1900 ] || fail "shift $2 from wait $1: the run took $took_ms ms of its 2 s"
      check_json "p = doc['periods']
assert p['measured'] + p['overruns'] + p['failed'] + p['stopped']['periods'] == p['requested'] == 40, p
assert p['implausible'] >= 1 and p['failed'] >= 1, p
l = p['wakeup_lateness_ms']
assert l is None or (0 <= l['min'] and l['max'] < 900), l
reasons = [f['reason'] for f in p['failures']]
assert any('disagree' in r or 'the counter moved' in r for r in reasons), reasons
assert 'implausible-readings' in [f['code'] for f in doc['findings']], doc['findings']"
    done ;;
  suspend_said_alike_json)
    # The machine suspended for 5 s after the fifth sleep (CLOCK_BOOTTIME
    # 5 s ahead of the monotonic clock, which stops in a suspend): the time
    # taken from the run is the same in the text and the JSON, and holds
    # the suspend.
    faults=(TCF_BOOT_AHEAD_AT_WAIT=5 TCF_BOOT_AHEAD_S=5 LD_PRELOAD="$shim")
    run --seconds 1 --interval 100ms --json >"$work/out"
    expect_status 0
    check_json 's = doc["periods"]["stopped"]
assert s["periods"] == 1 and 4.99 < s["suspended_seconds"] <= s["seconds"] < 5.5, s
assert s["held_periods"] == 0 and s["held_by"] is None, s'
    run --seconds 1 --interval 100ms >"$work/out"
    expect_status 0
    tr -d '\r' <"$work/out" | grep -Eq '^ *stopped +1 period, 5(\.0[0-9]*)? s taken from the run \(5(\.00)? s of it suspended\)' \
      || fail "the text's stopped row: $(grep -m1 stopped "$work/out")" ;;
  held_by_cgroup_freeze_json)
    # The run's own cgroup (v2, else the v1 freezer) frozen for 3 s, the
    # timing keyed to the program's 20th sleep: held time, counted apart
    # and named, never a wake-up's lateness nor overruns.
    [ "$(id -u)" = 0 ] || skip "freezing a cgroup needs root"
    v2=$(awk '$3 == "cgroup2" { print $2; exit }' /proc/self/mounts)
    v1=$(awk '$3 == "cgroup" && $4 ~ /(^|,)freezer(,|$)/ { print $2; exit }' /proc/self/mounts)
    for kind in v2 v1; do
      root=${!kind}
      [ -n "$root" ] || continue
      group=$root/timercheck-held-$$
      if [ $kind = v2 ]; then freeze=cgroup.freeze on=1 off=0; else freeze=freezer.state on=FROZEN off=THAWED; fi
      mkdir "$group" 2>/dev/null || continue
      [ -e "$group/$freeze" ] || { rmdir "$group"; continue; }
      trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; sleep 0.2; rmdir "$group" 2>/dev/null || true; rm -rf "$work"' EXIT
      # The program starts in the group: this shell goes in for the start
      # and back to its own group at once, out of the freeze.
      if [ $kind = v2 ]; then own=$(sed -n 's/^0:://p' /proc/self/cgroup); else
        own=$(sed -n 's/^[0-9]*:\([^:]*,\)\{0,1\}freezer\(,[^:]*\)\{0,1\}://p' /proc/self/cgroup); fi
      rm -f "$work/events"
      echo $$ >"$group/cgroup.procs"
      start --seconds 4 --interval 10ms --json
      echo $$ >"$root$own/cgroup.procs"
      await_event "wait 20"
      echo $on >"$group/$freeze"
      sleep 3
      echo $off >"$group/$freeze"
      finish
      expect_status 0
      expected=None
      [ $kind = v2 ] && expected='"its cgroup was frozen"'
      check_json "p = doc['periods']
s = p['stopped']
assert s['held_periods'] >= 1 and 2.5 <= s['held_seconds'] <= s['seconds'], s
assert s['held_by'] == (${expected} or 'frozen, traced or the machine paused: the system did not say which'), s
# Not a wake-up's lateness, nor the 300 deadlines of the hold overrun (a
# crowded machine may overrun a few others).
assert p['wakeup_lateness_ms']['max'] < 1000 and p['overruns'] < 150, p
assert 'stopped' in [f['code'] for f in doc['findings']], doc['findings']"
      rmdir "$group" 2>/dev/null || true
      tested=1
    done
    [ -n "${tested:-}" ] || skip "no cgroup v2 nor v1 freezer to freeze" ;;
  held_by_debugger_json)
    # A debugger attached for 3 s from the program's 20th sleep.
    command -v gdb >/dev/null || skip "no gdb"
    [ "$(id -u)" = 0 ] || [ "$(cat /proc/sys/kernel/yama/ptrace_scope 2>/dev/null || echo 0)" = 0 ] \
      || skip "ptrace_scope forbids attaching"
    start --seconds 4 --interval 10ms --json
    await_event "wait 20"
    gdb -p "$pid" -batch -nx -ex "shell sleep 3" -ex detach >/dev/null 2>&1 || skip "gdb could not attach"
    finish
    expect_status 0
    check_json "p = doc['periods']
s = p['stopped']
assert s['held_periods'] >= 1 and 2.5 <= s['held_seconds'] <= s['seconds'], s
assert p['wakeup_lateness_ms']['max'] < 1000 and p['overruns'] < 150, p
assert 'stopped' in [f['code'] for f in doc['findings']], doc['findings']" ;;
  stopped_in_the_check_json)
    # Stopped for 2 s as a 3 s check on every CPU at once starts its last
    # thread: the check names the time and leaves it out of its own, which
    # is its 3 s at most (all of them where the stop came before it began
    # to compare).
    [ "$(nproc)" -ge 2 ] || skip "one CPU: no consistency check"
    base=(--consistency 3)
    start --seconds 1 --interval 100ms --json
    await_event "thread $(nproc)"
    kill -STOP "$pid"
    sleep 2
    kill -CONT "$pid"
    finish
    expect_status 0
    check_json 'c = doc["consistency"][0]
assert 1.5 <= c["stopped_seconds"] and c["seconds"] <= 3 and c["pairs"] is None, c
f = [f for f in doc["findings"] if f["code"] == "stopped"]
assert f and "consistency check" in f[0]["sentence"], doc["findings"]' ;;
  stopped_and_continued_json)
    # Stopped in its periods and continued 1.5 s later: the stop is named
    # and left out of the lateness, and the run carries on.
    start --seconds 3 --interval 100ms --json
    await_event "wait 3"
    kill -STOP "$pid"
    sleep 1.5
    kill -CONT "$pid"
    finish
    expect_status 0
    check_json 'p = doc["periods"]
s = p["stopped"]
assert s["periods"] >= 1 and s["seconds"] >= 1.0, s
assert p["failed"] == 0 and p["wakeup_lateness_ms"]["max"] < s["seconds"] * 1000, p
assert "stopped" in [f["code"] for f in doc["findings"]], doc["findings"]' ;;
  fail_if_without_the_check)
    # A count that the run did not make cannot pass, as a percentile that
    # the periods do not carry cannot.
    run --seconds 1 --fail-if 'inversions>0' >/dev/null
    expect_status 3
    expect_error_line '^timercheck-report: --fail-if inversions>0: cannot be judged: the consistency check did not run \(--consistency 0\)$' ;;
  failing_clock_in_consistency_json)
    # CLOCK_MONOTONIC fails from the Clocks section on (see
    # clock_table_reads_fail_json), and an hour's consistency check is
    # stopped as it starts: the check is timed by the independent clock,
    # and the stop's status is the signal's, not the failed counter's.
    faults=(TCF_MONO_FAIL_FROM=35000) base=(--consistency 3600)
    start --seconds 10 --json
    await_event "thread 1"
    kill -TERM "$pid"
    finish
    expect_status 143
    check_json 'c = doc["consistency"]
assert c and all(0 <= x["seconds"] < 3600 and x["stopped"] for x in c), c
assert doc["stopped_by"] == "SIGTERM" and doc["partial"] and doc["error"] is None, doc["error"]' ;;
  backward_step_counted_once_json)
    # The tenth read of the run (one of the read-cost pairs) goes back to
    # 1 s: one backward step over the whole run, counted once.
    faults=(TCF_MONO_AT=10 TCF_MONO_AT_S=1 LD_PRELOAD="$shim")
    run --seconds 2 --json >"$work/out"
    expect_status 0
    check_json 'assert doc["granularity"]["backward_steps"] == 1, doc["granularity"]' ;;
  counter_does_not_answer_json|counter_does_not_answer_text)
    faults=(TCF_MONO_FAIL_FROM=1 LD_PRELOAD="$shim")
    args=(--seconds 2 --consistency 0)
    json_if_asked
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
  published_whatever_it_found)
    # A complete run replaces the figures whatever it found: the counter
    # failing some reads (1), a --fail-if threshold exceeded (3). The log
    # gets one line, and the status file the run's outcome.
    for expected in 1 3; do
      echo "the last complete report" >"$work/timercheck.prom"
      if [ "$expected" = 1 ]; then
        faults=(TCF_MONO_FAIL_AT_WAIT=3 LD_PRELOAD="$shim") more=()
      else
        faults=() more=(--fail-if 'max>0ns')
      fi
      run --seconds 4 --format line --output "openmetrics:$work/timercheck.prom" \
        --status-file "$work/status.prom" "${more[@]}" >"$work/out"
      expect_status "$expected"
      [ "$(wc -l <"$work/out")" -eq 1 ] || fail "not one line on standard output"
      grep -q '^timercheck-report: complete; lateness at 1 s ' "$work/out" || fail "the line"
      grep -q '^timercheck_report_periods_measured\|^timercheck_report_wakeup_lateness_seconds_count' \
        "$work/timercheck.prom" || fail "status $expected: the figures were not published"
      if [ "$expected" = 1 ]; then
        grep -Eq '^timercheck_report_failed_reads [1-9]' "$work/timercheck.prom" || fail "no failed reads"
      fi
      grep -qx "timercheck_report_last_run_status{step=\"\"} $expected" "$work/status.prom" \
        || fail "status $expected: $(cat "$work/status.prom")"
      grep -qx 'timercheck_report_last_run_published 1' "$work/status.prom" || fail "not called published"
    done ;;
  status_file_at_every_end)
    # An error (70) and a stop signal (143) leave the figures as they were
    # and say so in the status file, with the step the run ended in.
    echo "the last complete report" >"$work/timercheck.prom"
    faults=(TCF_WAIT_FAIL_AT=4 LD_PRELOAD="$shim")
    run --seconds 6 --format line --output "openmetrics:$work/timercheck.prom" --status-file "$work/status.prom" \
      >"$work/out"
    expect_status 70
    grep -q '^timercheck-report: partial, ended by an error in the periods: the wait for a deadline' "$work/out" \
      || fail "the line"
    grep -qx 'timercheck_report_last_run_status{step="the periods"} 70' "$work/status.prom" || fail "the status"
    grep -qx 'timercheck_report_last_run_published 0' "$work/status.prom" || fail "called published"
    [ "$(cat "$work/timercheck.prom")" = "the last complete report" ] || fail "the figures were replaced"
    faults=()
    start --seconds 30 --format line --output "openmetrics:$work/timercheck.prom" --status-file "$work/status.prom"
    await_event "wait 2"
    kill -TERM "$pid"
    finish
    expect_status 143
    [ "$(wc -l <"$work/out")" -eq 1 ] || fail "not one line on standard output"
    grep -qx 'timercheck_report_last_run_status{step="the periods"} 143' "$work/status.prom" || fail "the status"
    [ "$(cat "$work/timercheck.prom")" = "the last complete report" ] || fail "the figures were replaced"
    # The status in the file of the figures is refused.
    run --seconds 1 --output "openmetrics:$work/timercheck.prom" --status-file "$work/timercheck.prom" >"$work/out"
    expect_status 2
    grep -q "^timercheck-report: --status-file: the file of an --output; give it a file of its own" "$work/err" \
      || fail "the same file twice: $(head -n 1 "$work/err")"
    # A status file that cannot be written is found before measuring.
    run --seconds 1 --status-file "$work/none/status.prom" >"$work/out"
    expect_status 74
    expect_error_line "^timercheck-report: cannot write the status to $work/none/status.prom: "
    [ -s "$work/out" ] && fail "something was measured" || true ;;
  realtime_refused)
    # An unprivileged user without a real-time priority limit.
    status=0
    setpriv --reuid=65534 --regid=65534 --clear-groups "$program" --realtime 50 --seconds 1 --consistency 0 \
      >"$work/out" 2>"$work/err" || status=$?
    expect_status 1
    expect_error_line '^timercheck-report: real-time scheduling at priority 50 was refused: '
    [ -s "$work/out" ] && fail "something was measured" ;;
  tuned_refused)
    # An unprivileged user: every privilege and limit that --tuned needs
    # and lacks is named, with how to grant it, and nothing is measured.
    status=0
    # --samples of 600,000 periods need some 9 MiB locked: over any
    # ordinary user's limit of a few MiB.
    setpriv --reuid=65534 --regid=65534 --clear-groups "$program" --tuned --interval 100us --seconds 60 --samples \
      >"$work/out" 2>"$work/err" || status=$?
    expect_status 1
    head -n 1 "$work/err" | grep -E '^timercheck-report: --tuned cannot be had as this user: nothing was measured' \
      >/dev/null || fail "the first line: $(cat "$work/err")"
    grep -E '^  real-time scheduling at priority 80: .*CAP_SYS_NICE.*rtprio' "$work/err" >/dev/null \
      || fail "real-time scheduling is not named with how to grant it"
    grep -E '^  --pm-qos 0: /dev/cpu_dma_latency: .*udev rule' "$work/err" >/dev/null \
      || fail "PM QoS is not named with how to grant it"
    # The locked-memory limit is named, unless this user has none.
    if [ "$(setpriv --reuid=65534 --regid=65534 bash -c 'ulimit -l')" != unlimited ]; then
      grep -E '^  --mlock: .*ulimit -l.*memlock' "$work/err" >/dev/null || fail "--mlock is not named"
    fi
    [ -s "$work/out" ] && fail "something was measured" || true ;;
  tuned_held)
    # As root: while the periods run, the process is at SCHED_FIFO 80 with
    # its memory locked and /dev/cpu_dma_latency held at 0, as /proc and
    # the device say; at the end the document says the same.
    [ "$(id -u)" -eq 0 ] || { echo "not root: skipped"; exit 77; }
    [ -w /dev/cpu_dma_latency ] || { echo "no /dev/cpu_dma_latency: skipped"; exit 77; }
    base=()
    start --tuned --seconds 30 --consistency 0.2 --json
    await_event "wait 2"
    locked=$(awk '/^VmLck:/ {print $2}' "/proc/$pid/status")
    [ "${locked:-0}" -gt 0 ] || fail "no memory locked: VmLck ${locked:-none}"
    # Field 41 of a task's stat is its policy (1: SCHED_FIFO), 40 its
    # real-time priority.
    fifo=$(for task in /proc/$pid/task/*/stat; do sed 's/.*) //' "$task" | awk '{print $39, $38}'; done \
      | grep -c '^1 80$' || true)
    [ "$fifo" -ge 1 ] || fail "no task at SCHED_FIFO 80"
    held=$(od -An -t d4 -N 4 /dev/cpu_dma_latency | tr -d ' ')
    [ "$held" = 0 ] || fail "/dev/cpu_dma_latency holds $held, not 0"
    # The measuring thread set its timer slack to 1 ns (under SCHED_FIFO
    # the kernel reads it back as 0).
    grep -qx 'timer slack 1' "$work/events" || fail "no thread set its timer slack to 1 ns"
    kill -TERM "$pid"
    finish
    expect_status 143
    check_json 's = doc["settings"]
assert s["policy"] == "SCHED_FIFO" and s["priority"] == 80, s
assert s["memory_locked"] and s["pm_qos_us"] == 0 and s["pm_qos_in_force_us"] == 0, s' ;;
  helpers_leave_realtime)
    # As root under --realtime: the measuring thread runs at SCHED_FIFO and
    # the helper that samples steal time (started where a CPU shows steal,
    # as this /proc/stat does) at ordinary scheduling, so that its reads
    # cannot hold up a wake-up due on its CPU. The shim says the policy of
    # each thread that opens /proc/stat.
    [ "$(id -u)" -eq 0 ] || { echo "not root: skipped"; exit 77; }
    printf 'cpu  10 0 10 1000 0 0 0 5 0 0\ncpu0 10 0 10 1000 0 0 0 5 0 0\nintr 1\nsoftirq 1\n' >"$work/stat"
    faults=(TCF_SYSTEM_FILE=/proc/stat="$work/stat")
    start --realtime --interval 10ms --seconds 30 --json
    await "the helper's first read" grep -qs '^system file helper ' "$work/events"
    kill -TERM "$pid"
    finish
    expect_status 143
    grep -qx 'system file main 1' "$work/events" || fail "the main thread did not read at SCHED_FIFO: $(cat "$work/events")"
    helpers=$(grep '^system file helper ' "$work/events" | sort -u)
    [ "$helpers" = 'system file helper 0' ] || fail "a helper at policy ${helpers##* }, not SCHED_OTHER (0)"
    check_json 'assert doc["settings"]["policy"] == "SCHED_FIFO", doc["settings"]' ;;
  seconds_not_whole)
    for value in abc 1.5 ''; do
      run --seconds "$value"
      expect_status 2
      grep -q "^timercheck-report: --seconds: '$value' is not a whole number (see timercheck-report --help)$" "$work/err" \
        || fail "--seconds '$value' is not called a bad whole number"
    done ;;
  *) echo "report_faults.sh: no case '$test_case'" >&2; exit 2 ;;
esac
echo "ok ($test_case)"
