#!/usr/bin/env bash
# The shipped units under a real systemd: Debian 12 booted with
# systemd-nspawn --boot (Debian's systemd-container), from a root that
# debootstrap makes once and that is kept between runs (each boot writes
# to a tmpfs over it: --volatile=overlay). Inside, with no network, the
# timercheck-report package is installed beside Debian's
# prometheus-node-exporter, and a unit
# run at boot checks: the service succeeds (a drop-in shortens its run),
# its file is in the textfile folder with mode 0644 and the NTP families,
# the node exporter serves the timercheck families on loopback, the timer
# is listed once enabled, and a purge leaves no link, file or state.
# debootstrap and systemd-nspawn need root: sudo when not root.
# Usage: nspawn_test.sh BUILD_DIR   (the .deb is built from it with cpack)
set -euo pipefail
build=$1
. "$(dirname "$0")/../lib.sh"
cache=${TIMERCHECK_NSPAWN_CACHE:-/var/cache/timercheck}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
# A server installs the report's package alone.
deb=$(ls "$work"/deb/timercheck-report_*.deb)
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
cp "$deb" "$work/in/timercheck-report.deb"
cat >"$work/in/inside.sh" <<'INSIDE'
#!/bin/bash
# Runs inside the container, as a unit at boot; writes its log and, at
# the end, "passed" to /mnt/out.
exec >/mnt/out/log 2>&1
set -x
check() { echo "FAILED: $*"; systemctl poweroff; exit 1; }
dpkg -i /mnt/in/timercheck-report.deb || check "dpkg -i"
# No Qt came with it.
dpkg -l | grep -Eq "libqt6|libx11" && check "a desktop library is installed"
systemctl is-enabled timercheck-report.timer && check "the timer is enabled by the install"
mkdir -p /etc/systemd/system/timercheck-report.service.d
cat >/etc/systemd/system/timercheck-report.service.d/short.conf <<'CONF'
[Service]
ExecStart=
ExecStart=/usr/bin/timercheck-report --seconds 2 --interval 100ms --consistency 0.02 --format openmetrics --output ${STATE_DIRECTORY}/timercheck.prom
CONF
systemctl daemon-reload
systemctl start timercheck-report.service || { journalctl -u timercheck-report.service --no-pager; check "the service"; }
[ "$(systemctl show -p Result --value timercheck-report.service)" = success ] || check "the service's result"
file=/var/lib/prometheus/node-exporter/timercheck.prom
[ "$(stat -c %a "$file")" = 644 ] || check "the file's mode: $(stat -c %a "$file")"
for family in timercheck_report_ntp_synchronised timercheck_report_ntp_max_error_seconds; do
  grep -q "^$family " "$file" || check "no $family in the file"
done
grep -q '^timercheck_report_time_service_read_failed 0$' "$file" || check "the time service could not be read"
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
systemctl enable --now timercheck-report.timer || check "enable the timer"
systemctl list-timers --all --no-pager | grep -q 'timercheck-report.timer' || check "the timer is not listed"
systemctl stop timercheck-report.timer
dpkg --purge timercheck-report || check "dpkg --purge"
left=$(ls /etc/systemd/system/timers.target.wants/ /var/lib/prometheus/node-exporter/ /var/lib/private/ 2>/dev/null | grep timercheck || true)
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

echo "booting Debian 12 under systemd-nspawn"
start=$(date +%s)
status=0
# nspawn's own filter denies @clock to the container; the reads that the
# report makes are let through, so that the service's sandbox is what is
# tested.
as_root timeout 300 systemd-nspawn --quiet --boot --register=no --keep-unit --volatile=overlay --private-network \
  --system-call-filter="adjtimex clock_adjtime clock_adjtime64" \
  --directory="$root" --machine="timercheck-$$" \
  --bind-ro="$work/in:/mnt/in" --bind="$work/out:/mnt/out" \
  --bind-ro="$work/in/inside.service:/etc/systemd/system/inside.service" \
  systemd.unit=inside.service >"$work/boot.log" 2>&1 </dev/null || status=$?
[ -f "$work/out/result" ] || fail "the checks inside did not pass (systemd-nspawn: status $status)"
grep -E '^\+ (systemctl start|dpkg|systemctl enable)' "$work/out/log" | sed 's/^+ /inside: /'
echo "nspawn test passed in $(( $(date +%s) - start )) s"
