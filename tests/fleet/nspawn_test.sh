#!/usr/bin/env bash
# The shipped units under a real systemd: Debian 12 booted with
# systemd-nspawn --boot (Debian's systemd-container), from a root that
# debootstrap makes once and that is kept between runs (each boot writes
# to a tmpfs over it: --volatile=overlay). Inside, with no network, the
# timercheck-report package is installed with apt-get from the flat
# repository of the Debian source package's build, beside Debian's
# prometheus-node-exporter, and a unit run at boot checks the service as
# an admin runs it, its settings in /etc/default/timercheck-report (a
# conffile) and faults from the fault shim through a drop-in: a missing
# textfile folder is found before measuring; a complete run is published
# (0644, root's, the NTP families, its status beside it), and so is one
# with failed reads (1) or over a --fail-if threshold (3); a run that an
# error ends (70) or that systemctl stop ends keeps the figures and
# publishes its status, the stop leaving the unit inactive, not failed;
# a link, a FIFO, a hard link to root's file or a 1 GB file in place of
# the figures is refused and nothing of it published; the journal has one
# line a run and no metrics; the node exporter serves
# the figures and the status on loopback; the timer is listed once
# enabled; a removal takes the published files away, and a purge leaves
# no link, file or state.
# debootstrap and systemd-nspawn need root: sudo when not root.
# Usage: nspawn_test.sh REPO SHIM   (REPO: the flat apt repository that
# debian_package.sh makes; SHIM: the fault shim that a drop-in preloads)
set -euo pipefail
repo=$1 shim=$2
. "$(dirname "$0")/../lib.sh"
cache=${TIMERCHECK_NSPAWN_CACHE:-/var/cache/timercheck}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
# A server installs the report's package alone, from the repository.
deb=$(ls "$repo"/timercheck-report_*.deb)
on_fail() { [ -f "$work/out/log" ] && tail -n 40 "$work/out/log"; [ -f "$work/boot.log" ] && tail -n 20 "$work/boot.log"; }

# The root, with what the package needs, made once.
depends=$(dpkg-deb -f "$deb" Depends | sed 's/ *([^)]*)//g; s/, */,/g')
key=$(echo "systemd,systemd-sysv,dbus,prometheus-node-exporter,$depends" | md5sum | cut -c1-12)
root=$cache/bookworm-$key
if [ ! -d "$root" ]; then
  echo "making the root with debootstrap (once): $root"
  as_root mkdir -p "$cache"
  as_root rm -rf "$root.tmp"
  as_root debootstrap --variant=minbase --include="systemd,systemd-sysv,dbus,prometheus-node-exporter,$depends" \
    bookworm "$root.tmp" http://deb.debian.org/debian >"$work/debootstrap.log" 2>&1 \
    || { tail -n 20 "$work/debootstrap.log"; fail "debootstrap"; }
  as_root mv "$root.tmp" "$root"
fi

mkdir "$work/in" "$work/out"
cp -r "$repo" "$work/in/repo"
cp "$shim" "$work/in/shim.so"
cat >"$work/in/inside.sh" <<'INSIDE'
#!/bin/bash
# Runs inside the container, as a unit at boot; writes its log and, at
# the end, "passed" to /mnt/out.
exec >/mnt/out/log 2>&1
set -x
check() {
  echo "FAILED: $*"
  journalctl -u timercheck-report.service -o cat --no-pager | grep -v "^  " | tail -n 12
  systemctl poweroff
  exit 1
}
unit=timercheck-report.service
folder=/var/lib/prometheus/node-exporter
figures=$folder/timercheck.prom status=$folder/timercheck-status.prom
# From the flat repository alone: the container has no network.
echo 'deb [trusted=yes] file:/mnt/in/repo ./' >/etc/apt/sources.list.d/timercheck.list
apt_local=(-o Dir::Etc::SourceList=/etc/apt/sources.list.d/timercheck.list -o Dir::Etc::SourceParts=-)
apt-get "${apt_local[@]}" update || check "apt-get update"
DEBIAN_FRONTEND=noninteractive apt-get "${apt_local[@]}" install -y --no-install-recommends timercheck-report \
  || check "apt-get install timercheck-report"
# No Qt came with it.
dpkg -l | grep -Eq "libqt6|libx11" && check "a desktop library is installed"
systemctl is-enabled timercheck-report.timer && check "the timer is enabled by the install"
dpkg-query -W -f='${Conffiles}' timercheck-report | grep -q '/etc/default/timercheck-report' \
  || check "/etc/default/timercheck-report is not a conffile"
# The settings of each run, as an admin gives them.
settings() { printf 'TIMERCHECK_REPORT_OPTIONS="%s"\n' "$*" >/etc/default/timercheck-report; }
# Runs the service once; sets result and main (its exit status).
runs=0
run_once() {
  systemctl start "$unit" || true
  runs=$((runs + 1))
  result=$(systemctl show -p Result --value "$unit")
  main=$(systemctl show -p ExecMainStatus --value "$unit")
}
status_is() { grep -qx "timercheck_report_last_run_status{step=\"$1\"} $2" "$status" || check "status: $(cat "$status")"; }
published_is() { grep -qx "timercheck_report_last_run_published $1" "$status" || check "published: $(cat "$status")"; }

# A textfile folder that is not there is found before measuring, and
# said in one line.
settings --seconds 1 --consistency 0
echo 'TIMERCHECK_REPORT_TEXTFILE_DIR=/var/lib/no-such-folder' >>/etc/default/timercheck-report
systemctl start "$unit" && check "the service ran without a textfile folder"
journalctl -u "$unit" -o cat --no-pager | grep -q '^timercheck-report: no folder /var/lib/no-such-folder for the node exporter.s textfile collector: install prometheus-node-exporter' \
  || check "no line that says what to install"
journalctl -u "$unit" -o cat --no-pager | grep -q '^timercheck-report: complete' && check "it measured without a textfile folder"

# A complete run: published, root's, readable by all, its status beside it.
settings --seconds 2 --interval 100ms --consistency 0.02
run_once
[ "$result" = success ] || check "the service's result: $result"
[ "$(stat -c '%a %U %G' "$figures")" = "644 root root" ] || check "the file: $(stat -c '%a %U %G' "$figures")"
[ "$(stat -c '%a %U' "$status")" = "644 root" ] || check "the status file: $(stat -c '%a %U' "$status")"
for family in timercheck_report_ntp_synchronised timercheck_report_ntp_max_error_seconds; do
  grep -q "^$family " "$figures" || check "no $family in the file"
done
grep -q '^timercheck_report_time_service_read_failed 0$' "$figures" || check "the time service could not be read"
status_is "" 0
published_is 1
ls -A /var/lib/private/timercheck-report | grep -q prom && check "the state folder kept a published file"

# The fault shim through a drop-in, as an admin would add a variable.
mkdir -p /etc/systemd/system/$unit.d
faults() {
  printf '[Service]\nEnvironment=LD_PRELOAD=/mnt/in/shim.so TCF_EVENTS=/var/lib/timercheck-report/events %s\n' "$*" \
    >/etc/systemd/system/$unit.d/faults.conf
  systemctl daemon-reload
}
# Failed reads (1), then a threshold exceeded (3): published all the same.
for case in reads threshold; do
  cp "$figures" /tmp/before
  if [ $case = reads ]; then
    faults TCF_MONO_FAIL_AT_WAIT=3
    settings --seconds 4 --consistency 0
    expected=1
  else
    faults
    settings --seconds 2 --interval 100ms --consistency 0 --fail-if 'max>0ns'
    expected=3
  fi
  run_once
  [ "$main" = $expected ] || check "$case: exit status $main"
  cmp -s /tmp/before "$figures" && check "$case: the figures were not published"
  status_is "" $expected
  published_is 1
  if [ $case = reads ]; then
    grep -Eq '^timercheck_report_failed_reads [1-9]' "$figures" || check "the failed reads are not in the figures"
  fi
done
# An error ends a run (70): the figures stay, its status is published.
cp "$figures" /tmp/before
faults TCF_WAIT_FAIL_AT=4
settings --seconds 6 --consistency 0
run_once
[ "$main" = 70 ] || check "an error: exit status $main"
cmp -s /tmp/before "$figures" || check "a failed run replaced the figures"
status_is "the periods" 70
published_is 0
# systemctl stop in the middle of the periods: inactive, not failed; the
# figures stay; the status says so.
faults
settings --seconds 60 --consistency 0
rm -f /var/lib/private/timercheck-report/events
systemctl start --no-block "$unit"
runs=$((runs + 1))
for try in $(seq 600); do
  grep -qsx 'wait 2' /var/lib/private/timercheck-report/events && break
  sleep 0.1
done
grep -qsx 'wait 2' /var/lib/private/timercheck-report/events || check "the run never reached its periods"
systemctl stop "$unit"
[ "$(systemctl is-active "$unit")" = inactive ] || check "stopped: $(systemctl is-active "$unit")"
systemctl is-failed --quiet "$unit" && check "a stop left the unit failed"
[ "$(systemctl show -p Result --value "$unit")" = success ] || check "stopped: result $(systemctl show -p Result --value "$unit")"
cmp -s /tmp/before "$figures" || check "a stopped run replaced the figures"
status_is "the periods" 143
published_is 0
rm /etc/systemd/system/$unit.d/faults.conf
systemctl daemon-reload

# A compromised measuring step: what it leaves in the state folder in place
# of its figures is refused by the root step, in one journal line, and
# nothing of it is published. The hard link is root's own doing (the
# kernel's fs.protected_hardlinks stops the run's user from making it).
cp "$figures" /tmp/before
for plant in "ln -sf /etc/shadow" "mkfifo" "truncate -s 1G" "root"; do
  if [ "$plant" = root ]; then
    # Root's secret within the state folder's own mount (the service sees
    # only its own folder, and a hard link cannot cross a mount), linked
    # as root.
    printf '[Service]\nExecStart=\nExecStart=/bin/true\nExecStartPost=+/bin/sh -c "umask 077; echo root:secret >$${STATE_DIRECTORY}/secret; ln -f $${STATE_DIRECTORY}/secret $${STATE_DIRECTORY}/timercheck.prom"\n' \
      >/etc/systemd/system/$unit.d/planted.conf
  else
    printf '[Service]\nExecStart=\nExecStart=/bin/sh -c "%s $${STATE_DIRECTORY}/timercheck.prom"\n' "$plant" \
      >/etc/systemd/system/$unit.d/planted.conf
  fi
  systemctl daemon-reload
  refusals() { journalctl -u "$unit" -o cat --no-pager | grep -c 'not published: .*timercheck.prom is' || true; }
  before=$(refusals)
  timeout 120 systemctl start "$unit" || true
  refused=$(( $(refusals) - before ))
  [ "$refused" = 1 ] || check "$plant: $refused refusals in the journal"
  cmp -s /tmp/before "$figures" || check "$plant: the figures were replaced"
  grep -rqs '^root:' "$folder" && check "$plant: /etc/shadow was published"
  status_is "its figures were refused (see the journal)" 1
done
rm /etc/systemd/system/$unit.d/planted.conf /var/lib/private/timercheck-report/secret
systemctl daemon-reload

# The journal: one line a run (the report's), never the metrics.
journalctl -u "$unit" -o cat --no-pager >/tmp/journal
lines=$(grep -Ec '^timercheck-report: (complete|partial)' /tmp/journal)
[ "$lines" = $runs ] || check "$lines report lines in the journal for $runs runs"
grep -Eq '^(# HELP|# TYPE|timercheck_report_)' /tmp/journal && check "metrics in the journal"

settings --seconds 2 --interval 100ms --consistency 0.02
run_once
[ "$result" = success ] || check "the last run's result: $result"
systemctl start prometheus-node-exporter.service
# Until the exporter answers: up to a minute, for a loaded machine.
for try in $(seq 300); do
  if exec 3<>/dev/tcp/127.0.0.1/9100; then
    printf 'GET /metrics HTTP/1.0\r\nHost: localhost\r\n\r\n' >&3
    cat <&3 >/tmp/scraped
    exec 3<&-
    grep -q '^timercheck_report_wakeup_lateness_seconds_count' /tmp/scraped && break
  fi
  sleep 0.2
done
grep -q '^timercheck_report_wakeup_lateness_seconds_count' /tmp/scraped || check "the node exporter does not serve the report"
grep -q '^timercheck_report_ntp_synchronised' /tmp/scraped || check "the node exporter does not serve the NTP families"
grep -q '^timercheck_report_last_run_status{step=""} 0' /tmp/scraped || check "the node exporter does not serve the status"
grep -q '^node_textfile_scrape_error 0' /tmp/scraped || check "the textfile collector reports an error"
systemctl enable --now timercheck-report.timer || check "enable the timer"
systemctl list-timers --all --no-pager | grep -q 'timercheck-report.timer' || check "the timer is not listed"
# A removal takes the published files away; a purge the rest.
apt-get "${apt_local[@]}" remove -y timercheck-report || check "apt-get remove"
ls -A "$folder" | grep -q timercheck && check "the removal left $(ls -A "$folder")"
apt-get "${apt_local[@]}" purge -y timercheck-report || check "apt-get purge"
left=$(ls -A /etc/systemd/system/timers.target.wants/ "$folder" /var/lib/private/ /etc/default 2>/dev/null | grep timercheck || true)
[ -z "$left" ] || check "the purge left $left"
[ -e /var/lib/timercheck-report ] && check "the purge left /var/lib/timercheck-report"
echo passed >/mnt/out/result
systemctl poweroff
INSIDE
chmod +x "$work/in/inside.sh"
cat >"$work/in/inside.service" <<'UNIT'
[Unit]
Description=The timercheck package under test
Wants=multi-user.target
After=multi-user.target

[Service]
Type=oneshot
ExecStart=/mnt/in/inside.sh
UNIT

# Each container boots in control groups of its own, below the caller's:
# two at once (two test runs side by side) would otherwise share them, and
# the second one's systemd could not set its groups up (219/CGROUP). With
# --keep-unit and no machined, nspawn stays in the groups it starts in.
# One in each hierarchy that systemd uses (cgroup v1's name=systemd, the
# unified one); where one cannot be made, the container runs where it is.
make_cgroups() {
  local hierarchy path mount group
  while IFS=: read -r _ hierarchy path; do
    case $hierarchy in
      name=systemd) mount=/sys/fs/cgroup/systemd ;;
      '') mount=/sys/fs/cgroup/unified; [ -e "$mount/cgroup.procs" ] || mount=/sys/fs/cgroup ;;
      *) continue ;;
    esac
    group=$mount${path%/}/timercheck-nspawn-$$
    as_root mkdir "$group" 2>/dev/null && echo "$group"
  done </proc/self/cgroup
}
mapfile -t cgroups < <(make_cgroups)
remove_cgroups() {
  local group
  for group in "${cgroups[@]}"; do as_root find "$group" -depth -type d -exec rmdir {} + 2>/dev/null || true; done
}
trap 'remove_cgroups; rm -rf "$work"' EXIT

echo "booting Debian 12 under systemd-nspawn"
start=$(date +%s)
status=0
# nspawn's own filter denies @clock to the container; the reads that the
# report makes are let through, so that the service's sandbox is what is
# tested.
as_root env TIMERCHECK_CGROUPS="${cgroups[*]}" timeout 300 bash -c \
  'for group in $TIMERCHECK_CGROUPS; do echo $$ >"$group/cgroup.procs" 2>/dev/null || true; done; exec "$@"' nspawn \
  systemd-nspawn --quiet --boot --register=no --keep-unit --volatile=overlay --private-network \
  --system-call-filter="adjtimex clock_adjtime clock_adjtime64" \
  --directory="$root" --machine="timercheck-$$" \
  --bind-ro="$work/in:/mnt/in" --bind="$work/out:/mnt/out" \
  --bind-ro="$work/in/inside.service:/etc/systemd/system/inside.service" \
  systemd.unit=inside.service >"$work/boot.log" 2>&1 </dev/null || status=$?
[ -f "$work/out/result" ] || fail "the checks inside did not pass (systemd-nspawn: status $status)"
grep -E '^\+ (systemctl start|dpkg|systemctl enable)' "$work/out/log" | sed 's/^+ /inside: /'
echo "nspawn test passed in $(( $(date +%s) - start )) s"
