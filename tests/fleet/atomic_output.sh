#!/usr/bin/env bash
# --output replaces its file whole: a reader that reads the file in a loop
# while runs replace it never sees part of one; the file is 0644 and no
# temporary file is left; a run that fails (a counter that does not answer),
# cannot write, or is stopped by a signal leaves the old file as it was.
# Usage: atomic_output.sh PROGRAM CLOCK_SHIM
set -euo pipefail
program=$1 shim=$2
. "$(dirname "$0")/../lib.sh"
work=$(mktemp -d)
reader= pid=
trap '[ -n "$reader" ] && kill "$reader" 2>/dev/null; [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
# The shim must come before the sanitizer runtime in the sanitizer build.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
file=$work/metrics/timercheck.prom
mkdir "$work/metrics"
run() { "$program" --seconds 1 --interval 100ms --consistency 0 --format openmetrics "$@"; }
run --output "$file" || fail "the first run"

/usr/bin/python3 - "$file" "$work/stop" >"$work/reads" <<'PY' &
import os, sys
path, stop = sys.argv[1:]
reads = 0
while not os.path.exists(stop):
    with open(path) as f:
        text = f.read()
    if not (text.startswith("# HELP ") and text.endswith("# EOF\n")):
        print("partial file seen:", repr(text[:80]), "...", repr(text[-80:]))
        sys.exit(1)
    reads += 1
print(reads)
PY
reader=$!
for _ in 1 2 3 4 5; do run --output "$file" || fail "a replacing run"; done
touch "$work/stop"
wait "$reader" || fail "the reader saw a partial file: $(cat "$work/reads")"
reader=
echo "the reader read the file $(cat "$work/reads") times while 5 runs replaced it, never in part"
[ "$(stat -c %a "$file")" = 644 ] || fail "mode $(stat -c %a "$file"), not 644"
[ "$(ls -A "$work/metrics")" = timercheck.prom ] || fail "left behind: $(ls -A "$work/metrics")"

before=$(sha256sum <"$file")
status=0
TCF_MONO_FAIL_FROM=1 LD_PRELOAD="$shim" run --output "$file" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "a run without a counter: status $status, not 1"
grep -q '^timercheck-report: the high-resolution counter does not answer' "$work/err" \
  || fail "a run without a counter does not say so: $(head -n 3 "$work/err")"
[ "$(sha256sum <"$file")" = "$before" ] || fail "a failed run changed the file"
status=0
run --output "$work/missing/timercheck.prom" 2>"$work/err" || status=$?
[ "$status" -eq 74 ] || fail "an output folder that does not exist: status $status, not 74"
grep -q "^timercheck-report: cannot write the report to $work/missing/timercheck.prom: No such file or directory$" \
  "$work/err" || fail "the error does not name the file and the reason: $(cat "$work/err")"
[ "$(sha256sum <"$file")" = "$before" ] || fail "the file changed"
# A run that a signal stops keeps the last complete file, and writes its
# partial report to standard output (SIGTERM once period 1 is measured: the
# shim's "wait 2").
before=$(sha256sum <"$file")
TCF_EVENTS="$work/events" LD_PRELOAD="$shim" "$program" --seconds 30 --consistency 0 --format openmetrics \
  --output "$file" >"$work/partial" 2>"$work/err" &
pid=$!
await "period 1" grep -qsx "wait 2" "$work/events"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 143 ] || fail "a stopped run: status $status, not 143"
[ "$(sha256sum <"$file")" = "$before" ] || fail "a stopped run replaced the complete file"
grep -qx 'timercheck_report_partial 1' "$work/partial" || fail "the partial report is not on standard output"
grep -qx "timercheck-report: stopped by SIGTERM: the --output files keep their last complete report; the partial one is on standard output" \
  "$work/err" || fail "standard error does not say where the partial report went: $(cat "$work/err")"
[ "$(ls -A "$work/metrics")" = timercheck.prom ] || fail "left behind: $(ls -A "$work/metrics")"
echo "atomic output test passed"
