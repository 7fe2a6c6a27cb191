#!/usr/bin/env bash
# The metrics in the monitoring that fleets run, end to end on loopback:
# the real report writes its metrics into a fresh textfile folder; Debian's
# prometheus-node-exporter serves them (textfile collector only) and must
# show the timercheck families without a scrape error; Debian's prometheus,
# with a fresh data folder, scrapes the exporter every second and its HTTP
# API must return the lateness histogram's count as the number of periods
# measured. Both servers are started and stopped here.
# Usage: prometheus_test.sh PROGRAM RULES
set -euo pipefail
program=$1 rules=$2
. "$(dirname "$0")/../lib.sh"
work=$(mktemp -d)
exporter= server=
trap '[ -n "$exporter" ] && kill "$exporter" 2>/dev/null; [ -n "$server" ] && kill "$server" 2>/dev/null;
      wait 2>/dev/null; rm -rf "$work"' EXIT
on_fail() {
  for log in "$work"/*.log; do [ -f "$log" ] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; }; done
}
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
fetch() {
  /usr/bin/python3 -c 'import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())' "$1"
}

mkdir "$work/textfile" "$work/data"
"$program" --seconds 2 --interval 100ms --consistency 0.2 --format openmetrics \
  --output "$work/textfile/timercheck.prom" 2>"$work/report.log" || fail "the report"
measured=$(awk '$1 ~ /^timercheck_report_wakeup_lateness_seconds_count/ {print $2}' "$work/textfile/timercheck.prom")
[ "$measured" -gt 0 ] || fail "no periods measured"
echo "the report measured $measured periods"

exporter_port=$(free_port)
prometheus-node-exporter --web.listen-address="127.0.0.1:$exporter_port" --collector.disable-defaults \
  --collector.textfile --collector.textfile.directory="$work/textfile" >"$work/exporter.log" 2>&1 &
exporter=$!
await "the node exporter" fetch "http://127.0.0.1:$exporter_port/metrics" >/dev/null
fetch "http://127.0.0.1:$exporter_port/metrics" >"$work/scraped"
for family in timercheck_report_info timercheck_report_wakeup_lateness_seconds_bucket \
              timercheck_report_clock_read_cost_seconds timercheck_report_drift_ratio \
              timercheck_report_backward_steps; do
  grep -q "^$family" "$work/scraped" || fail "the exporter does not serve $family"
done
grep -q '^node_textfile_scrape_error 0$' "$work/scraped" || fail "the textfile collector reports an error"
echo "the node exporter serves $(grep -c '^timercheck_report_' "$work/scraped") timercheck samples"

server_port=$(free_port)
cat >"$work/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - $rules
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ['127.0.0.1:$exporter_port']
YAML
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
  --web.listen-address="127.0.0.1:$server_port" >"$work/prometheus.log" 2>&1 &
server=$!
query() {
  /usr/bin/python3 - "http://127.0.0.1:$server_port/api/v1/query" "$1" <<'PY'
import json, sys, urllib.parse, urllib.request
url = sys.argv[1] + "?" + urllib.parse.urlencode({"query": sys.argv[2]})
answer = json.load(urllib.request.urlopen(url, timeout=5))
result = answer["data"]["result"]
print(result[0]["value"][1] if result else "")
PY
}
count_is_measured() { [ "$(query timercheck_report_wakeup_lateness_seconds_count 2>/dev/null)" = "$measured" ]; }
AWAIT_SECONDS=60 await "Prometheus to store the lateness count" count_is_measured
p99=$(query 'histogram_quantile(0.99, sum by (instance, le) (timercheck_report_wakeup_lateness_seconds_bucket))')
echo "Prometheus: timercheck_report_wakeup_lateness_seconds_count = $measured; p99 lateness $p99 s"
echo "prometheus test passed"
