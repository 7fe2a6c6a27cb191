#!/usr/bin/env bash
# One run, three formats (--output json:... --output openmetrics:... and
# the text on standard output): they must agree value by value. The
# histogram's count is the JSON's measured, each bucket is the number of
# --samples lateness values at or below its bound, _sum is the JSON's mean
# times the count, each clock's read cost and the lateness summary are the
# same in all three, and the metrics' quantiles are the JSON's; so are the
# noise check's share, causes, gaps and longest gap, and every figure of
# the table of figures (tests/report/figure_table.py: the counts of lost
# readings, the deviation, each clock's and each consistency check's).
# Usage: one_run_agrees.sh PROGRAM SCHEMA
set -euo pipefail
program=$1 schema=$2
. "$(dirname "$0")/../lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
on_fail() { head -c 3000 "$work/text"; }
status=0
"$program" --interval 1ms --seconds 2 --samples --consistency 0.1 --noise 0.3 \
  --output "json:$work/run.json" --output "openmetrics:$work/run.prom" >"$work/text" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "status $status: $(cat "$work/err")"
PYTHONPATH=$(dirname "$0") /usr/bin/python3 - "$work/run.json" "$work/run.prom" "$work/text" "$schema" <<'PY' \
  || fail "the formats disagree"
import json, re, sys, jsonschema
import figure_table
from prometheus_client.openmetrics.parser import text_string_to_metric_families
doc = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator(json.load(open(sys.argv[4]))).validate(doc)
families = {f.name: f for f in text_string_to_metric_families(open(sys.argv[2]).read())}
text = open(sys.argv[3]).read()
p = doc["periods"]

def samples(family, suffix, **labels):
    return [s for s in families[family].samples
            if s.name == family + suffix and all(s.labels.get(k) == v for k, v in labels.items())]

lateness = "timercheck_report_wakeup_lateness_seconds"
count = samples(lateness, "_count")[0].value
assert count == p["measured"] > 0, (count, p["measured"])
values_ns = [round(ms * 1e6) for ms in p["lateness_ms"]]
assert len(values_ns) == p["measured"]
for bucket in samples(lateness, "_bucket"):
    le = bucket.labels["le"]
    expected = len(values_ns) if le == "+Inf" else sum(1 for v in values_ns if v <= round(float(le) * 1e9))
    assert bucket.value == expected, (le, bucket.value, expected)
total = samples(lateness, "_sum")[0].value
mean = p["wakeup_lateness_ms"]["mean"] * p["measured"] / 1e3
assert abs(total - mean) <= 1e-9 * max(1.0, abs(mean)), (total, mean)

def ns_text(ns):
    # The text's own rendering, %.3g in the unit that suits.
    if ns >= 999.5e3: return "%.3g ms" % (ns / 1e6)
    if ns >= 999.5: return "%.3g us" % (ns / 1e3)
    return "%.3g ns" % ns

cost = "timercheck_report_clock_read_cost_seconds"
for row in doc["clocks"]:
    if row["read_cost_ns"] is None:
        continue
    median = row["read_cost_ns"]["median"]
    metric = samples(cost, "", clock=row["name"], stat="median")[0].value
    assert abs(metric * 1e9 - median) <= 1e-6 * max(1.0, median), (row["name"], metric, median)
    line = [l for l in text.splitlines() if l.startswith("  " + row["name"] + " ")][0]
    assert ns_text(median) in line, (row["name"], ns_text(median), line)

summary = p["wakeup_lateness_ms"]
line = [l for l in text.splitlines() if l.startswith("  wake-up lateness")][0]
for stat, label in (("min", "min"), ("median", "median"), ("p99", "p99"), ("max", "max")):
    assert "%s %+.3f" % (label, summary[stat]) in line, (stat, summary[stat], line)
# The metrics' own quantiles are the JSON's, each where the periods carry
# it, with the same count and sum as the histogram.
quantiles = "timercheck_report_wakeup_lateness_quantile_seconds"
by_quantile = {s.labels["quantile"]: s.value for s in samples(quantiles, "")}
for stat, quantile in (("min", "0"), ("median", "0.5"), ("p95", "0.95"), ("p99", "0.99"), ("p99_9", "0.999"), ("max", "1")):
    if summary[stat] is None or summary[stat] < 0:
        assert quantile not in by_quantile, (stat, by_quantile)
    else:
        assert abs(by_quantile[quantile] * 1e3 - summary[stat]) <= 1e-9, (stat, by_quantile[quantile], summary[stat])
assert samples(quantiles, "_count")[0].value == count and samples(quantiles, "_sum")[0].value == total
# Deadlines overrun under load are not measured.
heading = f"{p['measured']} measured" if p["measured"] == p["requested"] else f"{p['measured']} of {p['requested']} measured"
assert f"Timer periods of 1 ms, {heading}" in text, heading
# The noise check, CPU by CPU.
for c in doc["noise"]["cpus"]:
    cpu = str(c["cpu"])
    assert abs(samples("timercheck_report_noise_ratio", "", cpu=cpu)[0].value - c["share"]) <= 1e-12, cpu
    assert samples("timercheck_report_noise_gaps", "", cpu=cpu)[0].value == c["gaps"], cpu
    for cause, share in c["shares"].items():
        metric = samples("timercheck_report_noise_cause_ratio", "", cpu=cpu, cause=cause)[0].value
        assert abs(metric - share) <= 1e-12, (cpu, cause, metric, share)
    if c["gaps"]:
        assert abs(samples("timercheck_report_noise_max_gap_seconds", "", cpu=cpu)[0].value * 1e9 - c["max_gap_ns"]) < 1e-3, cpu
    line = [l for l in text.splitlines() if l.startswith("  CPU " + cpu + " ")][0]
    assert "%.3f %% lost in %d gaps" % (100 * c["share"], c["gaps"]) in line, (c["share"], c["gaps"], line)
    causes = {l.split()[0]: l for l in text.splitlines() if l.startswith("    ")}
    for row, cause in (("interrupts", "interrupts"), ("other", "other_task"), ("steal", "steal"), ("unexplained", "unexplained")):
        assert "%.3f %%" % (100 * c["shares"][cause]) in causes[row], (cause, causes[row])
# Every figure of the table, in all three.
exposed = [(s.name, s.labels, s.value) for f in families.values() for s in f.samples]
wrong = figure_table.disagreements_with_metrics(doc, exposed) + figure_table.disagreements_with_text(doc, text)
assert not wrong, "\n".join(wrong)
print("one run,", p["measured"], "periods: the text, the JSON and the metrics agree value by value,",
      len(figure_table.figures(doc)), "figures of the table among them")
PY
echo "one-run agreement test passed"
