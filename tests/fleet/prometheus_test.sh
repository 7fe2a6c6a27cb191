#!/usr/bin/env bash
# The metrics in the monitoring that fleets run, end to end on loopback:
# the real report writes its metrics into a fresh textfile folder; Debian's
# prometheus-node-exporter serves them (textfile collector only) and must
# show the timercheck families without a scrape error; Debian's prometheus,
# with a fresh data folder, scrapes the exporter every second, and what its
# HTTP API answers must be the run's own figures, from the JSON that the
# same run wrote: the count is the periods measured, +Inf the count, each
# bucket the periods at or below its bound, _sum the mean times the count,
# histogram_quantile's p99 inside the bucket that holds the exact p99, the
# clocks' read costs and the drift the JSON's. Both servers are started
# and stopped here.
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
"$program" --seconds 2 --interval 100ms --consistency 0.2 --samples --output "json:$work/run.json" \
  --output "openmetrics:$work/textfile/timercheck.prom" --status-file "$work/textfile/timercheck-status.prom" \
  >/dev/null 2>"$work/report.log" || fail "the report"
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
              timercheck_report_backward_steps timercheck_report_last_run_status; do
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
PYTHONPATH=$(dirname "$0")/../report /usr/bin/python3 - "http://127.0.0.1:$server_port/api/v1/query" "$work/run.json" <<'PY' \
  || fail "Prometheus' figures are not the run's"
import json, math, sys, urllib.parse, urllib.request
import figure_table

api, document = sys.argv[1], json.load(open(sys.argv[2]))
periods = document["periods"]

def query(expression):
    url = api + "?" + urllib.parse.urlencode({"query": expression})
    return [(r["metric"], float(r["value"][1])) for r in json.load(urllib.request.urlopen(url, timeout=5))["data"]["result"]]

def one(expression):
    answer = query(expression)
    assert len(answer) == 1, (expression, answer)
    return answer[0][1]

def close(a, b, what):
    assert abs(a - b) <= 1e-9 * max(1.0, abs(b)), (what, a, b)

family = "timercheck_report_wakeup_lateness_seconds"
measured = periods["measured"]
assert one(family + "_count") == measured > 0
lateness_ns = sorted(round(ms * 1e6) for ms in periods["lateness_ms"])
buckets = sorted((float(m["le"]), v) for m, v in query(family + "_bucket"))
assert buckets[-1] == (math.inf, measured), buckets[-1]
for (le, count), (_, before) in zip(buckets[1:], buckets):
    assert count >= before, ("buckets not cumulative", le, count, before)
for le, count in buckets[:-1]:
    assert count == sum(1 for ns in lateness_ns if ns <= round(le * 1e9)), ("bucket", le, count)
close(one(family + "_sum"), periods["wakeup_lateness_ms"]["mean"] * measured / 1e3, "_sum")

# The exact p99 by nearest rank, and the bucket that holds it.
exact = lateness_ns[max(1, math.ceil(0.99 * measured)) - 1] / 1e9
upper = min(le for le, _ in buckets if le >= exact)
lower = max([le for le, _ in buckets if le < upper], default=0.0)
p99 = one(f"histogram_quantile(0.99, sum by (le) ({family}_bucket))")
assert lower <= p99 <= upper, ("histogram_quantile outside the bucket of the exact p99", p99, exact, lower, upper)

for row in document["clocks"]:
    if row["read_cost_ns"] is not None:
        selector = '{clock="%s",stat="median"}' % row["name"].replace("\\", "\\\\").replace('"', '\\"')
        close(one("timercheck_report_clock_read_cost_seconds" + selector) * 1e9, row["read_cost_ns"]["median"], row["name"])
# How the run ended, from the status file beside the figures: complete,
# published, and no alert that says otherwise.
assert one('timercheck_report_last_run_status{step=""}') == 0
assert one("timercheck_report_last_run_published") == 1
assert abs(one("timercheck_report_last_run_timestamp_seconds") - one("timercheck_report_timestamp_seconds")) < 5
assert query('ALERTS{alertname="TimercheckRunFailed"}') == [], "a complete run is called failed"
# Every figure of the table of figures that a metric carries, as
# Prometheus stores it.
table = [f for f in figure_table.figures(document) if f.metric is not None]
for f in table:
    assert figure_table.close(one(f.selector()), f.value * f.scale), (f.what, one(f.selector()), f.value, f.scale)
drift = document["time_sync"]["drift_ppm"]
if drift is not None:
    close(one("timercheck_report_drift_ratio") * 1e6, drift, "drift")
print(f"Prometheus: {measured} periods, +Inf and {len(buckets) - 1} buckets as the samples give them, "
      f"p99 {p99 * 1e6:.1f} us in ({lower * 1e6:g}, {upper * 1e6:g}] us beside the exact {exact * 1e6:.1f} us; "
      f"read costs, drift and the {len(table)} figures of the table as in the JSON")
PY
echo "prometheus test passed"
