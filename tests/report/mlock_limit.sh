#!/usr/bin/env bash
# --mlock as an ordinary user under a locked-memory limit of 8 MiB (ulimit
# -l 8192): a run whose threads fit works; one whose threads would not
# (a thread on each CPU) is refused before anything is measured, with one
# line naming the limit, and status 1, instead of failing midway.
# Usage: mlock_limit.sh PROGRAM
set -euo pipefail
program=$1
. "$(dirname "$0")/../lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
on_fail() { cat "$work/err" 2>/dev/null; }
as_user() { prlimit --memlock=8388608 setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
if ! as_user true 2>/dev/null; then echo "SKIP: cannot run as an ordinary user here"; exit 77; fi

test_case="threads that fit"
status=0
as_user "$program" --mlock --seconds 1 --consistency 0 --json >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "status $status"
/usr/bin/python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); assert d["settings"]["memory_locked"] and d["periods"]["measured"] == 1, d["settings"]' "$work/out" \
  || fail "the run"

if [ "$(nproc)" -ge 4 ]; then
  test_case="a thread on each CPU"
  status=0
  as_user "$program" --mlock --seconds 1 --consistency 0 --per-cpu >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 1 ] || fail "status $status"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "not one line on standard error"
  grep -Eq '^timercheck-report: --mlock was refused: the run needs about [0-9]+ MiB of locked memory .*, above the locked-memory limit of 8192 KiB \(ulimit -l\); raise the limit, or run without --mlock$' "$work/err" \
    || fail "the line does not name the limit"
  [ -s "$work/out" ] && fail "something was measured"
fi
echo "ok: --mlock under ulimit -l 8192"
