#!/usr/bin/env bash
# The service's privileged publish step against what a compromised
# measuring step can leave in its state folder: the step runs as root, as
# under systemd, over a state folder that an ordinary user owns and fills.
# A good run's files are published; a link to a secret, a FIFO, a hard
# link to root's file, a 1 GB file, a file that is not the report's
# metrics and a link where the status goes are each refused with one line
# on standard error, the secret never copied, nothing written outside the
# textfile folder, and the status says the figures were refused.
# Needs root (to be root and an ordinary user both); skipped otherwise.
# Usage: publish_test.sh PUBLISH REPORT
set -euo pipefail
publish=$1 report=$2
. "$(dirname "$0")/../lib.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the publish step runs as root"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
user=65534
as_user() { setpriv --reuid=$user --regid=$user --clear-groups -- "$@"; }
state=$work/state folder=$work/textfile secret=$work/secret
mkdir -m 0700 "$state" "$folder"
chown $user:$user "$state"
# A file only root may read, which must never reach the textfile folder.
printf 'root:$y$secret:19000:0:99999:7:::\n' >"$secret"
chmod 0600 "$secret"
# A real run's figures, written by the user into the state folder.
"$report" --seconds 1 --interval 100ms --consistency 0 --format line --output "openmetrics:$work/good.prom" >/dev/null
chmod 0644 "$work/good.prom"

run_publish() {
  : >"$work/said"
  STATE_DIRECTORY=$state TIMERCHECK_REPORT_TEXTFILE_DIR=$folder SERVICE_RESULT=success EXIT_CODE=exited \
    EXIT_STATUS=0 timeout 20 "$publish" publish 2>"$work/said" || fail "publish ended with $?: $(cat "$work/said")"
}
published_status() { grep -x "timercheck_report_last_run_status{step=\"$1\"} $2" "$folder/timercheck-status.prom" >/dev/null; }

test_case="a good run"
as_user cp "$work/good.prom" "$state/timercheck.prom"
run_publish
cmp -s "$work/good.prom" "$folder/timercheck.prom" || fail "the figures were not published"
[ "$(stat -c '%a %u' "$folder/timercheck.prom")" = "644 0" ] || fail "published as $(stat -c '%a %u' "$folder/timercheck.prom")"
[ -s "$work/said" ] && fail "it said: $(cat "$work/said")"
[ -e "$state/timercheck.prom" ] && fail "the state folder kept the figures"
cp "$folder/timercheck.prom" "$work/before.prom"

# Each case: how the user (or, for the hard link, root on a host without
# fs.protected_hardlinks) fills the state folder, and the word the refusal
# must hold.
cases=(
  "a link to a secret|as_user ln -s $secret $state/timercheck.prom|a symbolic link"
  "a FIFO|as_user mkfifo $state/timercheck.prom|a fifo"
  "a hard link to root's file|ln $secret $state/timercheck.prom|not by the run's user"
  "a 1 GB file|as_user truncate -s 1G $state/timercheck.prom|more than"
  "another file's text|as_user cp /etc/passwd $state/timercheck.prom|not ended by # EOF"
  "a foreign line|as_user sh -c 'sed \"1i root:x:0:0\" $work/good.prom >$state/timercheck.prom'|not the report's metrics (line 1)"
  "a control byte|as_user sh -c 'sed \"3s/1\$/1\\x1b[31m/\" $work/good.prom >$state/timercheck.prom'|not the report's metrics (line 3)"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r test_case plant word <<<"$entry"
  eval "$plant"
  run_publish
  [ "$(grep -c . "$work/said")" = 1 ] || fail "not one line: $(cat "$work/said")"
  grep -qF "not published: $state/timercheck.prom is" "$work/said" || fail "said: $(cat "$work/said")"
  grep -qF "$word" "$work/said" || fail "the line does not say \"$word\": $(cat "$work/said")"
  cmp -s "$work/before.prom" "$folder/timercheck.prom" || fail "the figures were replaced"
  grep -rqF 'secret' "$folder" && fail "the secret reached the textfile folder"
  published_status "its figures were refused (see the journal)" 1 || fail "status: $(cat "$folder/timercheck-status.prom")"
  [ -e "$state/timercheck.prom" ] && fail "the refused entry stays in the state folder"
  [ "$(ls -A "$folder" | tr '\n' ' ')" = "timercheck-status.prom timercheck.prom " ] || fail "left $(ls -A "$folder")"
done

# Where the status goes, a link to a file that root would create: root
# writes nothing into the state folder, nor through it.
test_case="a link where the status goes"
as_user ln -s "$work/planted" "$state/timercheck-status.prom"
run_publish
[ -e "$work/planted" ] && fail "root wrote through the user's link"
published_status "before the run (see the journal)" 0 || fail "status: $(cat "$folder/timercheck-status.prom")"
grep -qF "is a symbolic link" "$work/said" || fail "said: $(cat "$work/said")"
echo "publish test passed"
