#!/usr/bin/env bash
# Runs timercheck-report and puts its real output into the documentation:
# the README's quick start (trimmed), the run of docs/report.md and the JSON
# sample of docs/json.md (trimmed to two clock rows, four CPUs a list and
# three of each list of the noise check).
# Run it on an idle machine after a change to what the report writes.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_deps build
cmake --preset default >/dev/null
cmake --build --preset default --target timercheck-report -j "$(nproc)" >/dev/null
report=build/default/report/timercheck-report
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$report" --seconds 5 >"$work/quick.txt"
"$report" --interval 1ms --seconds 3 --noise 1 >"$work/run.txt"
"$report" --seconds 2 --consistency 0.2 --noise 0.5 --json >"$work/run.json"
/usr/bin/python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]

def replace_block(path, after, fence, text):
    page = open(path).read()
    start = page.index(fence, page.index(after)) + len(fence)
    end = page.index("```", start)
    open(path, "w").write(page[:start] + text.rstrip() + "\n" + page[end:])

lines = open(os.path.join(work, "quick.txt")).read().split("\n")
def section(prefix):
    first = next(i for i, line in enumerate(lines) if line.startswith(prefix))
    last = first + 1
    while last < len(lines) and lines[last].strip():
        last += 1
    return lines[first:last]
counter = section("Counter")
clocks = section("Clocks,")
# The findings first, as a whole text report has them.
trimmed = [lines[0], ""] + section("Findings") + ["", counter[0]]
trimmed += [l for l in counter if l.startswith(("  high resolution", "  frequency", "  read cost"))]
trimmed += [""] + clocks[:4] + ["  ..."] + [l for l in clocks if l.startswith("  TSC")]
trimmed += [""] + section("Timer periods") + [""] + section("Time discipline")
replace_block("README.md", "them and the headline figures):", "```\n", "\n".join(trimmed))
replace_block("docs/report.md", "## A run, section by section", "```\n", open(os.path.join(work, "run.txt")).read())
doc = json.load(open(os.path.join(work, "run.json")))
doc["clocks"] = doc["clocks"][:2]
for check in doc["consistency"]:
    check["cpus"] = check["cpus"][:4]
doc["context"]["allowed_cpus"] = doc["context"]["allowed_cpus"][:4]
for cpu in doc["noise"]["cpus"]:
    for key in ("gap_buckets", "other_task_gap_buckets", "largest_gaps"):
        if cpu[key]:
            cpu[key] = cpu[key][:3]
    cpu["causes"]["sources"] = cpu["causes"]["sources"][:3]
replace_block("docs/json.md", "## A sample", "```json\n", json.dumps(doc, indent=2, ensure_ascii=False))
PY
echo "the samples in README.md, docs/report.md and docs/json.md are fresh"
