"""The report's figures in one table: for each, where the JSON document keeps
it, the metric that carries it (family, labels, the factor from the JSON's
unit to the metric's), and the text's cell. The tests that hold one run's
formats to each other (one_run_agrees.sh) and Prometheus' copy to the JSON
(tests/fleet/prometheus_test.sh) read them from here, so that a figure that
one format gets wrong cannot pass because no test looked at it.
"""

import re


def ms_text(ms):
    """The text's milliseconds: signed, three decimals, never -0.000."""
    return "%+.3f" % (0.0 if abs(ms) < 0.0005 else ms)


class Figure:
    """One figure of a run: `value` as the JSON has it; `metric` (a family
    name) with `labels`, whose sample is value * `scale`; `text`, a pattern
    whose one group is the text's cell, and `cell`, how the value reads
    there."""

    def __init__(self, what, value, metric=None, labels=None, scale=1.0, text=None, cell=str):
        self.what, self.value, self.metric = what, value, metric
        self.labels, self.scale, self.text, self.cell = labels or {}, scale, text, cell

    def selector(self):
        """The PromQL selector of the figure's series."""
        inner = ",".join('%s="%s"' % (k, v.replace("\\", "\\\\").replace('"', '\\"')) for k, v in self.labels.items())
        return self.metric + ("{" + inner + "}" if inner else "")


def duration_words(seconds):
    """The text's duration in words ("2.5 s", "23.3 us"): three digits in
    the largest unit that it reaches."""
    ns = abs(seconds) * 1e9
    for bound, scale, unit in ((999.5e6, 1e9, "s"), (999.5e3, 1e6, "ms"), (999.5, 1e3, "us")):
        if ns >= bound:
            return "%.3g %s" % (seconds * 1e9 / scale, unit)
    return "%.3g ns" % (seconds * 1e9)


def figures(doc):
    """The run's figures, each where the run carries it."""
    out = []
    g = doc["granularity"]
    if g is not None:
        out.append(Figure("backward steps", g["backward_steps"], "timercheck_report_backward_steps",
                          text=r"^  backward steps\s+(\d+) "))
        out.append(Figure("failed reads", g["failed_reads"], "timercheck_report_failed_reads",
                          text=r"^  failed reads\s+(\d+) "))
    p = doc["periods"]
    if p is not None:
        out.append(Figure("periods measured", p["measured"], "timercheck_report_wakeup_lateness_seconds_count"))
        out.append(Figure("failed periods", p["failed"], "timercheck_report_periods_failed"))
        out.append(Figure("implausible periods", p["implausible"], "timercheck_report_periods_implausible"))
        out.append(Figure("overruns", p["overruns"], "timercheck_report_overruns", text=r"^  overruns\s+(\d+)"))
        out.append(Figure("stopped periods", p["stopped"]["periods"], "timercheck_report_periods_stopped"))
        # The time the stops took from the run, where any period was stopped.
        stopped_text = r"^  stopped\s+\d+ periods?, (.+?) taken from the run" if p["stopped"]["periods"] else None
        out.append(Figure("stopped seconds", p["stopped"]["seconds"], "timercheck_report_stopped_seconds",
                          text=stopped_text, cell=duration_words))
        deviation = p["period_deviation_ms"]
        for stat in ("min", "median", "p95", "max"):
            if deviation is not None and deviation[stat] is not None:
                out.append(Figure("period deviation " + stat, deviation[stat], "timercheck_report_period_deviation_seconds",
                                  {"stat": stat}, 1e-3, r"^  deviation from .*\b" + stat + r" (\S+)", ms_text))
        lateness = p["wakeup_lateness_ms"]
        for stat, quantile in (("min", "0"), ("median", "0.5"), ("p95", "0.95"), ("p99", "0.99"), ("p99_9", "0.999"),
                               ("max", "1")):
            if lateness is not None and lateness[stat] is not None:
                # A negative quantile (early wake-ups) is no metric: OpenMetrics allows none.
                label = stat.replace("_", ".")
                metric = "timercheck_report_wakeup_lateness_quantile_seconds" if lateness[stat] >= 0 else None
                out.append(Figure("wake-up lateness " + stat, lateness[stat], metric, {"quantile": quantile}, 1e-3,
                                  r"^  wake-up lateness .*\b" + re.escape(label) + r" (\S+)", ms_text))
    for row in doc["clocks"]:
        name = row["name"]
        if row["read_cost_ns"] is None:
            continue
        line = r"^  " + re.escape(name) + r"(?: \*)? +"
        out.append(Figure(name + " read cost", row["read_cost_ns"]["median"], "timercheck_report_clock_read_cost_seconds",
                          {"clock": name, "stat": "median"}, 1e-9))
        out.append(Figure(name + " backward steps", row["backward_steps"], "timercheck_report_clock_backward_steps",
                          {"clock": name}, text=line + r".*%\s+(\d+)  "))
        out.append(Figure(name + " equal reads", row["equal_share"], text=line + r".*?(\S+)%\s+\d+  ",
                          cell=lambda share: "%.1f" % (100 * share)))
        if row["smallest_step_ns"] is not None:
            out.append(Figure(name + " step", row["smallest_step_ns"], "timercheck_report_clock_step_seconds",
                              {"clock": name}, 1e-9))
    for check in doc["consistency"]:
        name = check["clock"]
        line = r"^  " + re.escape(name) + r" +"
        out.append(Figure(name + " inversions", check["inversions"], "timercheck_report_clock_inversions",
                          {"clock": name}, text=line + r".* (\d+) inversions?"))
        out.append(Figure(name + " hand-offs", check["handoffs"], text=line + r".* (\d+) passed between CPUs"))
        out.append(Figure(name + " consistency reads", check["reads"], text=line + r"(\d+) reads on"))
        if check["inversions"]:
            out.append(Figure(name + " largest inversion", check["max_inversion_ns"],
                              "timercheck_report_clock_max_inversion_seconds", {"clock": name}, 1e-9))
    t = doc["time_sync"]
    if t is not None and t["drift_ppm"] is not None:
        out.append(Figure("drift", t["drift_ppm"], "timercheck_report_drift_ratio", {"reference": t["reference"]}, 1e-6))
    return out


def close(a, b):
    return abs(a - b) <= 1e-9 * max(1.0, abs(b)) + 1e-15


def disagreements_with_metrics(doc, samples):
    """What disagrees between the JSON and the metrics; `samples` is a
    list of (name, labels, value) of the exposition."""
    wrong = []
    for f in figures(doc):
        if f.metric is None:
            continue
        found = [v for name, labels, v in samples
                 if name == f.metric and all(labels.get(k) == v2 for k, v2 in f.labels.items())]
        if len(found) != 1:
            wrong.append(f"{f.what}: {len(found)} samples of {f.selector()}")
        elif not close(found[0], f.value * f.scale):
            wrong.append(f"{f.what}: {f.selector()} is {found[0]}, the JSON's {f.value} x {f.scale}")
    return wrong


def disagreements_with_text(doc, text):
    """What disagrees between the JSON and the text report."""
    wrong = []
    for f in figures(doc):
        if f.text is None:
            continue
        cells = [m.group(1) for m in (re.search(f.text, line) for line in text.splitlines()) if m]
        if len(cells) != 1:
            wrong.append(f"{f.what}: {len(cells)} lines of the text match {f.text}")
        elif cells[0] != f.cell(f.value):
            wrong.append(f"{f.what}: the text says {cells[0]}, the JSON {f.cell(f.value)}")
    return wrong
