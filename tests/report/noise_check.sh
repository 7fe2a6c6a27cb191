#!/usr/bin/env bash
# The noise check on the real program with a known source of noise: a
# SCHED_FIFO helper (noise_source) pinned to the measured CPU that takes it
# for 200 us every 10 ms, 100 times, started when the report's "Noise check"
# heading appears: a turn longer than the few tens of microseconds that
# other work on a crowded machine takes from the CPU now and then. The
# report, at a real-time priority below the helper's so that no ordinary
# task (a crowded machine's) takes its CPU, must find the helper's turns
# as gaps that another task took: their count within 10 % of 100, their
# median within 20 % of how long the helper says it held the CPU in its
# median turn. Without the helper no such gaps show; with --per-cpu only
# the helper's CPU shows them. A stop signal during the check gives the
# partial report and 130. Skipped (77) where real-time scheduling is
# refused.
# Usage: noise_check.sh PROGRAM NOISE_SOURCE SCHEMA
set -euo pipefail
program=$1 source=$2 schema=$3
. "$(dirname "$0")/../lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
on_fail() { for f in "$work"/*.out "$work"/*.err; do [ -f "$f" ] && { echo "--- $f"; head -c 3000 "$f"; }; done; }

# One noise check with a real-time helper at a time on this machine, even
# with a second copy of the test command beside this one: each would see
# the other's helper.
exec 9>"${TMPDIR:-/tmp}/timercheck-noise-check.lock"
flock 9

status=0
"$source" 0 1000 1 0 >/dev/null 2>&1 || status=$?
if [ "$status" -eq 77 ]; then echo "SKIP: real-time scheduling is refused here"; exit 77; fi
mapfile -t cpus < <(/usr/bin/python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)), sep="\n")')
cpu=${cpus[-1]}

# run NAME HELPER_CPU [taskset -c LIST] REPORT_ARGS...: runs the report
# (under taskset where given) with its JSON in NAME.json, and the helper
# (none for -) once the heading shows; the helper's words in NAME.helper.
run() {
  local name=$1 helper_cpu=$2; shift 2
  local prefix=()
  if [ "${1:-}" = taskset ]; then prefix=("$1" "$2" "$3"); shift 3; fi
  /usr/bin/python3 - "$work/$name" "$helper_cpu" "$source" "${#prefix[@]}" "${prefix[@]}" "$program" "$@" <<'PY'
import subprocess, sys
base, helper_cpu, source, prefixed = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
command = sys.argv[5:6 + prefixed]
args = sys.argv[6 + prefixed:]
with open(base + ".out", "w") as out, open(base + ".err", "w") as err:
    report = subprocess.Popen([*command, "--seconds", "1", "--consistency", "0", "--realtime", "50", "--noise", "4",
                               "--output", "json:" + base + ".json", *args], stdout=subprocess.PIPE, stderr=err,
                              text=True)
    helper = None
    for line in report.stdout:
        out.write(line)
        if line.startswith("Noise check") and helper_cpu != "-":
            helper = subprocess.Popen([source, helper_cpu, "10000", "200", "100"], stdout=subprocess.PIPE, text=True)
    status = report.wait()
    if helper:
        open(base + ".helper", "w").write(helper.communicate()[0])
sys.exit(status)
PY
}

# check NAME PYTHON: the document against the schema, then the test, with
# `doc`, `noise` (by CPU) and `held` (the helper's, else that of the
# first case) to hand, and `turns(cpu)`: the gaps another task took from
# 0.6 to 1.6 times `held`, and their median. On a failure the other
# tasks' gaps from 10 us to 1 ms are shown.
check() {
  local helper="$work/$1.helper"
  [ -f "$helper" ] || helper="$work/with.helper"
  /usr/bin/python3 - "$schema" "$work/$1.json" "$helper" "$2" <<'PY'
import json, re, sys, jsonschema
schema, doc = (json.load(open(path)) for path in sys.argv[1:3])
for error in jsonschema.Draft202012Validator(schema).iter_errors(doc):
    sys.exit("not valid against the schema: %s at %s" % (error.message[:300], list(error.absolute_path)))
held = int(re.search(r"held_ns (\d+)", open(sys.argv[3]).read()).group(1))
noise = {c["cpu"]: c for c in doc["noise"]["cpus"]}
def turns(cpu):
    window = [b for b in noise[cpu]["other_task_gap_buckets"] if 0.6 * held <= b["le_ns"] <= 1.6 * held]
    count, seen, median = sum(b["count"] for b in window), 0, None
    for b in window:
        seen += b["count"]
        if median is None and seen >= count / 2:
            median = b["le_ns"]
    return count, median
try:
    exec(sys.argv[4])
except AssertionError:
    for cpu, c in noise.items():
        print("CPU", cpu, "held", held, "preemptions", c["causes"]["involuntary_switches"], "other tasks' gaps:",
              [(b["le_ns"], b["count"]) for b in c["other_task_gap_buckets"] or [] if b["le_ns"] <= 1_000_000])
    raise
PY
}

# Each case is tried up to three times: other work on a crowded machine
# (a stop-class migration when another program moves its threads, another
# program's real-time thread) can add preemptions of the helper's length to
# one run; a check that miscounts misses every time.
tries() {
  local attempt
  for attempt in 1 2 3; do
    "$@" && return 0
    echo "(attempt $attempt of 3 did not hold)"
  done
  return 1
}

test_case="one CPU with the helper"
with_helper() {
  run with "$cpu" --cpu "$cpu" || return 1
  grep -q '^  CPU '"$cpu"' ' "$work/with.out" || { echo "no row for CPU $cpu in the text"; return 1; }
  check with "
count, median = turns($cpu)
print('helper held the CPU', held, 'ns a turn; found', count, 'turns, median', median, 'ns')
assert 90 <= count <= 110, count
assert 0.8 * held <= median <= 1.2 * held, (median, held)
c = noise[$cpu]
assert c['causes']['involuntary_switches'] >= 90 and c['shares']['other_task'] > 0, c['causes']
assert 'noise-other-task' in [f['code'] for f in doc['findings']]
assert not doc['partial'] and not c['stopped']
"
}
tries with_helper || fail "the helper's turns"

test_case="one CPU without the helper"
without_helper() {
  run without - --cpu "$cpu" || return 1
  check without "
count, median = turns($cpu)
print('without the helper:', count, 'such gaps')
assert count <= 10, count
"
}
tries without_helper || fail "gaps with no source"

if [ "${#cpus[@]}" -ge 2 ]; then
  test_case="--per-cpu on two CPUs, the helper on one"
  other=${cpus[-2]}
  per_cpu() {
    run per_cpu "$cpu" taskset -c "$other,$cpu" --per-cpu || return 1
    check per_cpu "
assert sorted(noise) == sorted([$other, $cpu]), list(noise)
here, there = turns($cpu)[0], turns($other)[0]
print('per CPU: CPU $cpu', here, 'turns, CPU $other', there)
assert 90 <= here <= 110 and there <= 10, (here, there)
"
  }
  tries per_cpu || fail "per-CPU"
fi

# A busy ordinary task on the measured CPU, started when the heading shows:
# a real-time loop that keeps the CPU meets the kernel's limits on
# real-time tasks (the fair server from Linux 6.12, else real-time
# throttling where sched_rt_runtime_us is below its period), which hold
# it off for their window once a period; those gaps are named as such, not
# as other tasks'. Only where the kernel has such a limit.
limited=no
read -r major minor < <(uname -r | sed 's/[.-]/ /g' | awk '{print $1, $2}')
if [ "$major" -gt 6 ] || { [ "$major" -eq 6 ] && [ "$minor" -ge 12 ]; }; then limited=yes; fi
runtime=$(cat /proc/sys/kernel/sched_rt_runtime_us 2>/dev/null || echo -1)
period=$(cat /proc/sys/kernel/sched_rt_period_us 2>/dev/null || echo 0)
if [ "$runtime" -ge 0 ] && [ "$runtime" -lt "$period" ]; then limited=yes; fi
if [ "$limited" = yes ]; then
  test_case="a busy ordinary task beside a real-time check: the kernel's limits"
  throttled() {
    /usr/bin/python3 - "$work/throttled" "$cpu" "$program" <<'PY' || return 1
import subprocess, sys
base, cpu, program = sys.argv[1], sys.argv[2], sys.argv[3]
with open(base + ".out", "w") as out, open(base + ".err", "w") as err:
    report = subprocess.Popen([program, "--seconds", "1", "--consistency", "0", "--realtime", "50", "--noise", "4",
                               "--cpu", cpu, "--output", "json:" + base + ".json"], stdout=subprocess.PIPE,
                              stderr=err, text=True)
    busy = None
    for line in report.stdout:
        out.write(line)
        if line.startswith("Noise check"):
            busy = subprocess.Popen(["taskset", "-c", cpu, "sh", "-c", "while :; do :; done"])
    status = report.wait()
    if busy:
        busy.kill()
        busy.wait()
sys.exit(status)
PY
    cp "$work/with.helper" "$work/throttled.helper"
    check throttled "
c = noise[$cpu]
t = c['throttled']
print('throttled:', t, 'shares:', c['shares'])
assert t is not None and t['gaps'] >= 2, t
assert 0.8 * t['window_seconds'] <= t['seconds'] / t['gaps'] <= t['window_seconds'] + max(t['window_seconds'] / 4, 0.005), t
assert c['shares']['throttle'] > c['shares']['other_task'], c['shares']
codes = [f['code'] for f in doc['findings']]
assert 'noise-throttled' in codes and 'noise-other-task' not in codes, codes
"
  }
  tries throttled || fail "the kernel's limits on real-time tasks"
else
  echo "(no limit on real-time tasks in this kernel: the throttled case is left out)"
fi

test_case="a stop signal during the check"
/usr/bin/python3 - "$program" "$work/stop" <<'PY' || fail "the stop"
import signal, subprocess, sys, json
program, base = sys.argv[1], sys.argv[2]
report = subprocess.Popen([program, "--seconds", "1", "--consistency", "0", "--noise", "60",
                           "--output", "json:" + base + ".json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)
import glob, os, time
for line in report.stdout:
    if line.startswith("Noise check"):
        break
# Once a thread of the check runs (busy, so running or runnable), the
# signal comes during its loop.
def checking():
    for stat in glob.glob("/proc/%d/task/*/stat" % report.pid):
        tid, state = os.path.basename(os.path.dirname(stat)), open(stat).read().rsplit(")", 1)[1].split()[0]
        if int(tid) != report.pid and state == "R":
            return True
    return False
deadline = time.monotonic() + 60
while not checking():
    assert time.monotonic() < deadline, "no thread of the check ran"
    time.sleep(0.01)
report.send_signal(signal.SIGINT)
rest = report.stdout.read()
status = report.wait(timeout=30)
assert status == 130, status
# A stopped run leaves --output files as they were and puts its partial
# report on standard output.
assert "stopped early" in rest, rest
print("stopped within a poll: status", status)
PY
