#!/usr/bin/env bash
# Runs the real timercheck-report as a script would: --seconds 2 --json
# must give one document that the schema accepts, with the expected counter
# frequency and periods within 250 ms of a second; bad options must give one
# line that points at --help, with status 2; --help and --version status 0. (Stop
# signals are the fault tests' cases, keyed to the program's events.)
# Usage: report_run.sh SCHEMA FREQUENCY PROGRAM [RUNNER...]
# (RUNNER: the emulator, such as wine64, that runs PROGRAM.) CPU_COUNTER
# names the CPU counter's row where it is not the TSC's (CNTVCT_EL0 on arm64).
set -euo pipefail
schema=$1 frequency=$2 program=$3
shift 3
run=("$@" "$program")
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/../lib.sh"
on_fail() { for f in "$work"/out "$work"/err; do [ -f "$f" ] && cat "$f"; done; }

# Checks a document against the schema, then runs a Python test on it
# (`doc` is the parsed document).
check_json() {
  local file=$1 test=$2
  /usr/bin/python3 - "$schema" "$file" "$test" <<'PY'
import json, sys, jsonschema
schema, document = (json.load(open(path)) for path in sys.argv[1:3])
jsonschema.Draft202012Validator(schema).validate(document)
doc = document
exec(sys.argv[3])
PY
}

echo "--- --seconds 2 --samples --json"
status=0
"${run[@]}" --seconds 2 --samples --consistency 0.2 --json >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "status $status"
tr -d '\r' <"$work/out" >"$work/doc.json"
[ "$(grep -c . "$work/doc.json")" -eq 1 ] || fail "standard output holds more than the one document"
check_json "$work/doc.json" "
c, p = doc['counter'], doc['periods']
assert c['frequency_hz'] == $frequency, c['frequency_hz']
assert c['high_resolution'] and not doc['partial']
assert p['measured'] == 2 and len(p['deviations_ms']) == 2
# A second within a quarter of one: on a fully loaded machine a wake-up can
# come tens of milliseconds late.
assert all(abs(d) < 250 for d in p['deviations_ms']), p['deviations_ms']
assert doc['granularity']['backward_steps'] == 0
assert doc['speed_test']['report'][0].startswith('Is high resolution timer : ')
assert doc['time_sync']['drift_ppm'] is not None and abs(doc['time_sync']['drift_ppm']) < 1000
names = [row['name'] for row in doc['clocks']]
if $frequency == 1000000000:
    wanted = ['CLOCK_MONOTONIC', 'CLOCK_MONOTONIC_RAW', 'CLOCK_MONOTONIC_COARSE', 'CLOCK_BOOTTIME',
              'CLOCK_REALTIME', 'CLOCK_REALTIME_COARSE', 'CLOCK_TAI']
    assert all(row['available'] for row in doc['clocks'] if row['name'] in wanted), doc['clocks']
else:
    wanted = ['QueryPerformanceCounter', 'QueryInterruptTimePrecise', 'QueryUnbiasedInterruptTimePrecise',
              'GetSystemTimePreciseAsFileTime', 'GetSystemTimeAsFileTime', 'GetTickCount64', 'timeGetTime']
assert all(name in names for name in wanted) and '${CPU_COUNTER:-TSC (rdtscp)}' in names, names
assert all(row['available'] or row['missing'] for row in doc['clocks'])
component = [row for row in doc['clocks'] if row['component_counter']]
assert len(component) == 1 and component[0]['name'] == wanted[0] and component[0]['backward_steps'] == 0, component
for check in doc['consistency']:
    assert check['reads'] > 0 and check['inversions'] == 0, check
print('clocks:', ', '.join(f\"{row['name']} {row['read_cost_ns']['median'] if row['available'] else 'missing'}\" for row in doc['clocks']))
print('frequency', c['frequency_hz'], 'Hz; periods off 1 s by', p['deviations_ms'], 'ms; read cost median',
      c['read_cost_ns']['median'], 'ns')
" || fail "the document is not what the schema and the run say"

echo "--- --interval 1ms --seconds 3 --json"
status=0
"${run[@]}" --interval 1ms --seconds 3 --consistency 0 --json >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "status $status"
tr -d '\r' <"$work/out" >"$work/doc.json"
check_json "$work/doc.json" "
p, s = doc['periods'], doc['settings']
assert s['interval_ns'] == 1000000 and s['sleep'] == 'absolute' and p['requested'] == 3000, (s, p['requested'])
assert sum(b['count'] for b in p['lateness_histogram']) == p['measured'] > 0, p['lateness_histogram']
assert p['deviations_ms'] is None and p['lateness_ms'] is None, 'samples only with --samples'
l = p['wakeup_lateness_ms']
assert l['min'] <= l['median'] <= l['p99'] <= l['p99_9'] <= l['max'], l
print(p['measured'], 'periods of 1 ms; lateness median', l['median'], 'p99', l['p99'], 'max', l['max'], 'ms')
" || fail "the 1 ms document"

echo "--- compare: a run against itself, from a file and from standard input"
cp "$work/doc.json" "$work/one.json"
status=0
"${run[@]}" compare "$work/one.json" - --json <"$work/one.json" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "compare: status $status: $(cat "$work/err")"
# Checks a comparison against its schema, then runs a Python test on it (`c`).
check_comparison() {
  /usr/bin/python3 - "$(dirname "$schema")/compare.schema.json" "$1" "$2" <<'PY'
import json, sys, jsonschema
schema, document = (json.load(open(path)) for path in sys.argv[1:3])
jsonschema.Draft202012Validator(schema).validate(document)
c = document
rows = {r['name']: r for r in c['figures']}
exec(sys.argv[3])
PY
}
check_comparison "$work/out" "
assert c['method'] == 'one run a side' and len(c['old']) == len(c['new']) == 1, c
assert all(r['change'] == 0 for r in c['figures'] if r['change'] is not None), c['figures']
assert rows['median']['verdict'] == 'within noise' and rows['p99']['verdict'] == 'within noise', rows
assert rows['max']['verdict'] is None, rows['max']
assert not c['findings_gained'] and not c['findings_lost'] and not c['settings_differ'], c
" || fail "the comparison of a run with itself"
echo "--- compare: four runs a side, judged by the rank test"
status=0
"${run[@]}" compare --json "$work/one.json" "$work/one.json" "$work/one.json" "$work/one.json" -- \
  "$work/one.json" "$work/one.json" "$work/one.json" - <"$work/one.json" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "compare OLD... -- NEW...: status $status: $(cat "$work/err")"
check_comparison "$work/out" "
assert c['method'] == 'rank test' and c['alpha'] == 0.05 and len(c['old']) == len(c['new']) == 4, c
assert rows['median']['verdict'] == 'within noise' and rows['median']['p_value'] == 1, rows['median']
assert len(rows['p99']['new_runs']) == 4 and not c['sides_differ'], c
" || fail "the comparison of four runs a side"
"${run[@]}" compare "$work/one.json" "$work/one.json" | tr -d '\r' >"$work/out"
grep '^lateness p99 ' "$work/out" | grep 'within noise' >/dev/null || fail "the text: $(cat "$work/out")"
# The maximum has no interval: a change of 0 is at least 0, status 3 and one line.
status=0
"${run[@]}" compare "$work/one.json" "$work/one.json" --fail-if 'max_change>=0' --fail-if 'p99_change>0%' \
  >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 3 ] || fail "compare --fail-if crossed: status $status"
[ "$(grep -c 'timercheck-report compare: ' "$work/err")" -eq 1 ] || fail "compare --fail-if: $(cat "$work/err")"
grep 'max_change>=0: the lateness max changed by +0' "$work/err" >/dev/null || fail "compare: $(cat "$work/err")"
printf 'not json\n' >"$work/not.json"
# Natively, a device and a file beyond the largest document are refused
# before they are read, under a memory limit that reading them would pass.
cases=("66 $work/missing.json" "65 $work/not.json" "2 --fail-if p99>1ms" "65 -" "2 $work/one.json $work/one.json"
       "2 --" "2 -- - -" "66 -- $work/missing.json")
limit=unlimited
if [ ${#run[@]} -eq 1 ]; then
  truncate -s 600M "$work/huge.json"
  cases+=("66 /dev/zero" "66 $work/huge.json")
  sanitized "$program" || limit=400000
fi
for case in "${cases[@]}"; do
  expected=${case%% *} argument=${case#* }
  status=0
  # shellcheck disable=SC2086 # the argument may be two words
  (ulimit -v $limit; exec "${run[@]}" compare "$work/one.json" $argument) >"$work/out" 2>"$work/err" </dev/null \
    || status=$?
  [ "$status" -eq "$expected" ] || fail "compare ... $argument: status $status, not $expected: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "compare ... $argument: something on standard output"
  head -n 1 "$work/err" | grep '^timercheck-report compare: ' >/dev/null || fail "compare ... $argument: $(cat "$work/err")"
done
# Several documents a side take no more memory than one of the largest:
# two of 300 MiB, each within the bound, are refused together.
if [ ${#run[@]} -eq 1 ]; then
  truncate -s 300M "$work/big1.json" "$work/big2.json"
  status=0
  "${run[@]}" compare "$work/big1.json" "$work/big2.json" >"$work/out" 2>"$work/err" </dev/null || status=$?
  [ "$status" -eq 66 ] || fail "compare of two 300 MiB documents: status $status: $(cat "$work/err")"
  grep 'big2.json: the documents together are larger than 512 MiB' "$work/err" >/dev/null \
    || fail "compare of two 300 MiB documents: $(cat "$work/err")"
  rm -f "$work/big1.json" "$work/big2.json"
fi

# Documents that the schema refuses, or whose figures do not add up, are
# refused with 65 and the JSON pointer of the first violation; the run's
# own document is accepted whole.
while IFS='|' read -r change says; do
  /usr/bin/python3 - "$work/one.json" "$work/bad.json" "$change" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
exec(sys.argv[3])
open(sys.argv[2], "w").write(json.dumps(doc).replace("18446744073709551616.0", "18446744073709551616"))
PY
  status=0
  "${run[@]}" compare "$work/one.json" "$work/bad.json" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 65 ] || fail "compare with $change: status $status, not 65"
  [ "$(wc -l <"$work/err")" -eq 1 ] && grep -qF "$work/bad.json: $says" "$work/err" || fail "compare with $change: $(cat "$work/err")"
done <<'CASES'
del doc["periods"]|/periods: missing
doc["periods"]["overruns"] = -5|/periods/overruns: -5 is less than 0
doc["schema_version"] = 999|/schema_version: 999 is not one of [11,12,13]
doc["periods"]["measured"] = "12"|/periods/measured: "12" is not of type "integer"
doc["periods"]["overruns"] = 1.5|/periods/overruns: 1.5 is not of type "integer"
doc["periods"]["failed"] = -1|/periods/failed: -1 is less than 0
doc["periods"]["overruns"] = 18446744073709551616.0|/periods/overruns: 1.8446744073709552e+19 is beyond any count of a run
doc["periods"]["lateness_histogram"] = []|its lateness_histogram holds 0 periods, not the
doc["periods"]["surprise"] = 1|/periods/surprise: not a key of the report
CASES
echo "ok: compare refuses documents that the schema does not hold, at their first violation"

echo "--- --format openmetrics with the noise check, checked by promtool"
status=0
"${run[@]}" --interval 100ms --seconds 1 --consistency 0.1 --noise 0.2 --format openmetrics >"$work/out" 2>"$work/err" \
  || status=$?
[ "$status" -eq 0 ] || fail "status $status"
grep -q $'\r' "$work/out" && fail "CR LF line breaks in the metrics"
[ "$(tail -n 1 "$work/out")" = "# EOF" ] || fail "the metrics do not end with # EOF"
promtool check metrics <"$work/out" || fail "promtool check metrics"
# The strict OpenMetrics parser: counters with _total, histograms with
# cumulative buckets, +Inf equal to _count, and # EOF.
/usr/bin/python3 - "$work/out" <<'PY' || fail "the strict OpenMetrics parser refuses the metrics"
import sys
from prometheus_client.openmetrics.parser import text_string_to_metric_families
families = list(text_string_to_metric_families(open(sys.argv[1]).read()))
names = {f.name for f in families}
assert {"timercheck_report_noise_ratio", "timercheck_report_noise_cause_ratio"} <= names, sorted(names)
print("ok: the OpenMetrics parser reads", len(families), "families")
PY
echo "ok: promtool check metrics, $(grep -c '^timercheck_report_' "$work/out") samples"

echo "--- --fail-if"
# A complete run: a threshold that it exceeds gives status 3 and one line
# per threshold, the report written as usual; one that it does not, 0.
status=0
"${run[@]}" --seconds 1 --consistency 0 --json --fail-if 'max>0ns' --fail-if 'backward_steps>1000000' \
  --fail-if 'p99>1ms' >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 3 ] || fail "an exceeded threshold: status $status, not 3"
[ "$(grep -c -- '--fail-if' "$work/err")" -eq 2 ] || fail "not one line per exceeded threshold: $(cat "$work/err")"
grep -q -- '--fail-if max>0ns: the max lateness was' "$work/err" || fail "max>0ns: $(cat "$work/err")"
grep -q -- '--fail-if p99>1ms: cannot be judged: p99 needs 100 periods' "$work/err" || fail "p99 on one period"
/usr/bin/python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$work/out" || fail "no report with status 3"
status=0
"${run[@]}" --seconds 1 --consistency 0 --format openmetrics --fail-if 'max>10s' --fail-if 'backward_steps>1000000' \
  >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "thresholds not exceeded: status $status: $(cat "$work/err")"
echo "ok: --fail-if exceeded gives 3 with a line each, not exceeded 0"

echo "--- bad options"
for bad in "--bogus" "--seconds 0" "--seconds 86401" "--seconds ten" "extra" "--fail-if p98>1ms" \
           "--fail-if max>2" "--fail-if finding>problem" "--fail-if backward_steps>1.5"; do
  status=0
  # shellcheck disable=SC2086
  "${run[@]}" $bad >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 2 ] || fail "'$bad': status $status, not 2"
  [ ! -s "$work/out" ] || fail "'$bad': something on standard output"
  # One line that names what is wrong and points at the help, never the
  # help itself: a service's journal gets the line every run.
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "'$bad': $(wc -l <"$work/err") lines on standard error"
  tr -d '\r' <"$work/err" | grep -q '^timercheck-report: .* (see timercheck-report --help)$' \
    || fail "'$bad': $(cat "$work/err")"
  echo "ok '$bad': $(head -n 1 "$work/err" | tr -d '\r')"
done
# A value beyond ASCII comes back unchanged, in UTF-8 (on Windows through
# the wide command line and a UTF-8 console).
status=0
"${run[@]}" --seconds zwölf >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 2 ] || fail "'--seconds zwölf': status $status, not 2"
grep -q "^timercheck-report: --seconds: 'zwölf' is not a whole number" "$work/err" \
  || fail "'--seconds zwölf' does not come back as it was given"
echo "ok '--seconds zwölf': $(head -n 1 "$work/err" | tr -d '\r')"
"${run[@]}" --help | tr -d '\r' | grep '^Usage: timercheck-report' >/dev/null || fail "--help"
version=$("${run[@]}" --version | tr -d '\r')
[[ $version =~ ^timercheck-report\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version says '$version'"
echo "ok --help, --version: $version"

if [ $# -eq 0 ]; then
  echo "--- --per-cpu on two CPUs, relative sleeps, a slack of 1 ns"
  status=0
  taskset -c 0,1 "${run[@]}" --per-cpu --interval 1ms --seconds 1 --sleep relative --slack 1 --consistency 0 --json \
    >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] || fail "status $status"
  check_json "$work/out" "
cpus = [c['cpu'] for c in doc['per_cpu']]
assert cpus == [0, 1] and doc['settings']['cpus'] == [0, 1] and doc['context']['allowed_cpus'] == [0, 1], cpus
assert all(c['measured'] > 0 for c in doc['per_cpu']), doc['per_cpu']
assert doc['periods']['measured'] == sum(c['measured'] for c in doc['per_cpu'])
assert doc['settings']['sleep'] == 'relative' and doc['settings']['slack_ns'] == 1, doc['settings']
print('per CPU:', [(c['cpu'], c['measured'], c['wakeup_lateness_ms']['median']) for c in doc['per_cpu']])
" || fail "the per-CPU document"
  if [ "$(id -u)" -eq 0 ]; then
    echo "--- --realtime, pinned"
    "${run[@]}" --realtime --cpu 0 --interval 1ms --seconds 1 --consistency 0 --json >"$work/out" 2>"$work/err" \
      || fail "--realtime as root"
    check_json "$work/out" "
s = doc['settings']
assert s['policy'] == 'SCHED_FIFO' and s['priority'] == 80 and s['cpus'] == [0], s
print('granted', s['policy'], s['priority'], 'on CPU', s['cpus'])
" || fail "the real-time document"
    # The consistency check keeps every CPU busy; under real-time
    # scheduling its threads once shut out the thread that ends it, for
    # ever. The timeout only bounds that fault.
    echo "--- --realtime with the consistency check on every CPU"
    status=0
    timeout -s KILL 300 "${run[@]}" --realtime --interval 1ms --seconds 1 --consistency 0.2 --json \
      >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 0 ] || fail "--realtime with the consistency check: status $status"
    check_json "$work/out" "
assert doc['settings']['policy'] == 'SCHED_FIFO' and doc['consistency'], doc['settings']
assert all(c['seconds'] < 5 for c in doc['consistency']), doc['consistency']
" || fail "the real-time document with the consistency check"
  fi
fi
echo "report test passed"
