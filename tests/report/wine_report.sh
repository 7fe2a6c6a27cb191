#!/usr/bin/env bash
# timercheck-report.exe under Wine as Windows users run it: --per-cpu ends
# on time with both sleep kinds (each measuring thread waits on a timer of
# its own), --output NUL is written in place, and the console's closing and
# Ctrl-Break stop the run with its partial report, named as such; the
# system timer's findings follow its resolution and the run's request.
# Usage: wine_report.sh WINE PROGRAM CONSOLE_EVENT SCHEMA
set -euo pipefail
wine=$1 program=$2 console_event=$3 schema=$4
. "$(dirname "$0")/../lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
on_fail() { for f in "$work"/out "$work"/err; do [ -f "$f" ] && { echo "--- $f"; head -c 3000 "$f"; }; done; }

for sleep in absolute relative; do
  test_case="per-cpu, $sleep"
  status=0
  # Two periods of 100 ms on every CPU: seconds, unless a thread's wait
  # never ends.
  timeout 120 "$wine" "$program" --per-cpu --sleep "$sleep" --interval 100ms --seconds 2 --consistency 0 --json \
    >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] || fail "status $status"
  tr -d '\r' <"$work/out" >"$work/doc.json"
  /usr/bin/python3 - "$schema" "$work/doc.json" "$sleep" <<'PY' || fail "the per-CPU document"
import json, sys, jsonschema
schema, doc = (json.load(open(path)) for path in sys.argv[1:3])
jsonschema.Draft202012Validator(schema).validate(doc)
rows = doc["per_cpu"]
# A deadline that a loaded machine let pass is an overrun, not a wake-up.
# Relative sleeps keep to the run's two seconds: as many as fit, each a
# sleep and its lateness.
expected = (lambda r: 20) if sys.argv[3] == "absolute" else (lambda r: r["requested"])
assert rows and all(r["measured"] + r["overruns"] + r["failed"] == expected(r) and not r["partial"] for r in rows), rows
assert all(r["requested"] == 20 if sys.argv[3] == "absolute" else 15 <= r["requested"] <= 20 for r in rows), rows
print(len(rows), "CPUs, 20 deadlines each")
PY
done

# The noise check on every CPU: each thread pinned, its section complete;
# the interrupt figures are the processor performance information's (the
# thread's wait for its CPU is not counted on Windows). Under emulation
# the figures mean little: behaviour only.
test_case="noise check, per CPU"
status=0
timeout 120 "$wine" "$program" --per-cpu --seconds 1 --interval 100ms --consistency 0 --noise 0.5 --json \
  >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "status $status"
tr -d '\r' <"$work/out" >"$work/doc.json"
/usr/bin/python3 - "$schema" "$work/doc.json" <<'PY' || fail "the noise check"
import json, sys, jsonschema
schema, doc = (json.load(open(path)) for path in sys.argv[1:3])
jsonschema.Draft202012Validator(schema).validate(doc)
noise = doc["noise"]
cpus = noise["cpus"]
assert [c["cpu"] for c in cpus] == doc["context"]["allowed_cpus"], cpus
for c in cpus:
    assert c["error"] is None and c["reads"] > 0 and c["seconds"] >= 0.45 and not c["stopped"], c
    assert c["causes"]["interrupts"] is not None and c["causes"]["interrupt_seconds"] is not None, c["causes"]
    assert c["other_task_gaps"] is None and c["causes"]["run_queue_wait_seconds"] is None, c
    assert abs(sum(c["shares"].values()) - c["share"]) < 1e-9, c
print(len(cpus), "CPUs checked with", noise["counter"])
PY

# Beside a program busy on the same CPU: Windows does not count other
# tasks, so the time they take is not attributed, and the hardware is
# never blamed for it.
test_case="noise beside a busy program"
status=0
taskset -c 0 sh -c 'while :; do :; done' &
busy=$!
timeout 120 taskset -c 0 "$wine" "$program" --cpu 0 --seconds 1 --interval 100ms --consistency 0 --noise 2 --json \
  >"$work/out" 2>"$work/err" || status=$?
kill "$busy"
wait "$busy" 2>/dev/null || true
[ "$status" -eq 0 ] || fail "status $status"
tr -d '\r' <"$work/out" >"$work/doc.json"
/usr/bin/python3 - "$work/doc.json" <<'PY' || fail "the busy CPU's noise"
import json, sys
doc = json.load(open(sys.argv[1]))
codes = {f["code"]: f for f in doc["findings"]}
assert "noise-unexplained" not in codes, codes["noise-unexplained"]["sentence"]
assert "noise-unattributed" in codes, sorted(codes)
assert "firmware" not in codes["noise-unattributed"]["sentence"], codes["noise-unattributed"]["sentence"]
print("beside a busy program:", codes["noise-unattributed"]["sentence"])
PY

# Relative sleeps of 500 us: Windows sleeps whole milliseconds, so the
# periods are 1 ms sleeps, the heading says so, and the run keeps to its
# two seconds whatever each sleep takes.
test_case="relative sleeps shorter than a millisecond"
status=0
timeout 120 "$wine" "$program" --interval 500us --sleep relative --seconds 2 --consistency 0 \
  >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "status $status"
tr -d '\r' <"$work/out" >"$work/text"
grep -q '^Timer periods of 1 ms (500 us asked, rounded as the system'"'"'s sleeps are), ' "$work/text" \
  || fail "the heading: $(grep '^Timer periods' "$work/text")"
grep -Eq '^ *waits +relative sleeps of 1 ms' "$work/text" || fail "the waits row: $(grep 'waits' "$work/text")"
measured=$(sed -n 's/^Timer periods of .*, \([0-9]*\)\( of [0-9]*\)\{0,1\} measured$/\1/p' "$work/text")
[ -n "$measured" ] && [ "$measured" -le 2000 ] || fail "$(grep '^Timer periods' "$work/text"): more than 2 s of 1 ms sleeps"

# The timer-resolution findings: Wine's system timer runs at 1 ms
# whatever is asked, so without --timer-resolution the run finds it raised
# by someone else; with it at 1, as asked, it finds nothing to say; at 5,
# finer than asked, raised again. Before and after the run it is read too.
for asked in "" "--timer-resolution 1" "--timer-resolution 5"; do
  test_case="the system timer's finding, ${asked:-not asked}"
  status=0
  # shellcheck disable=SC2086
  "$wine" "$program" --seconds 1 --interval 100ms --consistency 0 --json $asked >"$work/out" 2>"$work/err" \
    || status=$?
  [ "$status" -eq 0 ] || fail "status $status"
  tr -d '\r' <"$work/out" >"$work/doc.json"
  /usr/bin/python3 - "$work/doc.json" "$asked" <<'PY' || fail "the findings"
import json, sys
doc, asked = json.load(open(sys.argv[1])), sys.argv[2]
codes = [f["code"] for f in doc["findings"]]
timer = doc["timer_resolution"]
current = timer["current_ms"]
assert timer["before_ms"] is not None and timer["after_ms"] is not None, timer
coarse = current > 1.5
asked_ms = int(asked.split()[1]) if asked else None
assert ("coarse-system-timer" in codes) == coarse, (current, codes)
raised = not coarse and (asked_ms is None or current < asked_ms)
assert ("system-timer-raised" in codes) == raised, (current, asked, codes)
print("system timer", current, "ms,", "asked" if asked else "not asked", "->", codes)
PY
done

# --tuned on Windows: the real-time class (or the high class that
# Windows grants without the privilege) and a 1 ms system timer; no
# slack, PM QoS or locked memory, which Windows does not have.
test_case="--tuned"
status=0
timeout 120 "$wine" "$program" --tuned --interval 10ms --seconds 1 --consistency 0 --json >"$work/out" 2>"$work/err" \
  || status=$?
[ "$status" -eq 0 ] || fail "status $status"
tr -d '\r' <"$work/out" >"$work/doc.json"
/usr/bin/python3 - "$work/doc.json" <<'PY' || fail "the tuned document"
import json, sys
s = json.load(open(sys.argv[1]))["settings"]
assert s["policy"] in ("realtime", "high"), s
assert s["timer_resolution_requested_ms"] == 1 and not s["memory_locked"] and s["pm_qos_us"] is None, s
print("tuned on Windows:", s["policy"], "timer", s["timer_resolution_requested_ms"], "ms")
PY

test_case="--output NUL"
status=0
"$wine" "$program" --seconds 1 --interval 100ms --consistency 0 --json --output NUL >"$work/out" 2>"$work/err" \
  || status=$?
[ "$status" -eq 0 ] || fail "status $status"

test_case="a read-only --output"
# Windows cannot replace a read-only file: said before anything is
# measured, the file as it was.
echo "the last complete report" >"$work/readonly.json"
"$wine" cmd /c attrib +r "$(winepath -w "$work/readonly.json" 2>/dev/null)" >/dev/null 2>&1
status=0
"$wine" "$program" --seconds 60 --consistency 0 --output "$(winepath -w "$work/readonly.json" 2>/dev/null)" \
  >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 74 ] || fail "status $status"
tr -d '\r' <"$work/err" | grep -q '^timercheck-report: cannot write the report to .*readonly.json: the file is read-only' \
  || fail "standard error: $(cat "$work/err")"
[ -s "$work/out" ] && fail "something was measured"
[ "$(cat "$work/readonly.json")" = "the last complete report" ] || fail "the file was changed"

for event in close break; do
  test_case="console $event"
  case $event in
    close) expected=129 name=CTRL_CLOSE_EVENT ;;
    break) expected=149 name=SIGBREAK ;;
  esac
  code=$("$wine" "$console_event" "$event" "$(winepath -w "$work/report.txt" 2>/dev/null)" "$program" --seconds 60 \
           --consistency 0 2>"$work/err" | tr -d '\r') || fail "the console event"
  [ "$code" = "$expected" ] || fail "exit code $code, not $expected"
  tr -d '\r' <"$work/report.txt" >"$work/out"
  grep -q "^Timer periods of 1 s, partial: .* before $name\$" "$work/out" || fail "the report does not name $name"
  grep -q '^Context$' "$work/out" || fail "the partial report stops short"
  echo "ok: $event ends the run with status $code and the partial report before $name"
done
# Under a terminal of its own (a pty: the only process of its console, as
# when started from Explorer) the report asks for a key once it has ended
# and waits; the key is sent when the question shows. With standard input
# redirected, as in a script, it never asks.
test_case="a console of its own"
mkfifo "$work/keys"
script -qefc "'$wine' '$program' --seconds 1 --consistency 0 --quiet" /dev/null <"$work/keys" >"$work/out" 2>&1 &
pid=$!
exec 9>"$work/keys"
for _ in $(seq 1200); do
  grep 'Press a key to close this window' "$work/out" >/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
grep 'Press a key to close this window' "$work/out" >/dev/null || fail "no question before the window closes"
kill -0 "$pid" 2>/dev/null || fail "it did not wait for the key"
printf x >&9
exec 9>&-
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "status $status after the key"
echo "ok: a console of its own waits for a key"
test_case="a console of its own, standard input redirected"
status=0
timeout 200 script -qefc "'$wine' '$program' --seconds 1 --consistency 0 --quiet </dev/null" /dev/null \
  </dev/null >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "status $status"
grep 'Press a key' "$work/out" >/dev/null && fail "a script's run asked for a key"
echo "ok: with standard input redirected it does not ask"
echo "Wine report test passed"
