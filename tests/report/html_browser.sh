#!/usr/bin/env bash
# The HTML report in a real browser, Debian's Chromium headless: a real
# run's page loads with nothing in the console (no error, no refused
# fetch) and holds no script (its policy would refuse one), so that it
# reads the same with scripts off; and the
# plotted bars are the JSON's figures: one histogram bar per power of two
# of microseconds with the JSON's counts and their log-scaled heights, one
# over-time bar per bin with wake-ups with the bin's maximum. A screenshot
# of the page is kept for the documentation.
# Usage: html_browser.sh PROGRAM SCREENSHOT
set -euo pipefail
program=$1 screenshot=$2
. "$(dirname "$0")/../lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
on_fail() { for f in "$work"/console.log "$work"/err; do [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }; done; }
browser=$(command -v chromium || true)
[ -n "$browser" ] || { echo "no chromium: skipped"; exit 77; }

"$program" --interval 1ms --seconds 3 --per-cpu --consistency 0.1 --format line \
  --output "html:$work/run.html" --output "json:$work/run.json" >"$work/line" 2>"$work/err" \
  || fail "the run: status $?"
grep -i '<script' "$work/run.html" >/dev/null && fail "the page holds a script"
grep "default-src 'none'" "$work/run.html" >/dev/null || fail "the page has no content security policy"

# The browser's own profile, in the work folder; no sandbox as root.
chrome() {
  HOME=$work timeout 120 "$browser" --headless=new --no-sandbox --disable-gpu --no-first-run \
    --user-data-dir="$work/profile" --enable-logging=stderr --v=0 "$@"
}
chrome --dump-dom "file://$work/run.html" >"$work/dom.html" 2>"$work/console.log" || fail "chromium: status $?"
# Page messages come as CONSOLE lines; a fetch that the page's policy
# refuses as "Refused to ...".
if grep -E 'CONSOLE|Refused to|Uncaught|Failed to load resource' "$work/console.log"; then
  fail "the page's console is not empty"
fi

/usr/bin/python3 - "$work/dom.html" "$work/run.json" <<'PY' || fail "the plotted bars are not the JSON's"
import json, math, sys
from html.parser import HTMLParser

class Rects(HTMLParser):
    def __init__(self):
        super().__init__()
        self.rects = []
        self.svg = None
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "svg":
            self.svg = a.get("id")
        elif tag == "rect":
            self.rects.append((self.svg, a))

page = Rects()
page.feed(open(sys.argv[1], encoding="utf-8").read())
doc = json.load(open(sys.argv[2]))
p = doc["periods"]

# The JSON's buckets into rows of a power of two of microseconds, as the
# report lays them out: the empty rows between the lowest and the highest
# filled in, early wake-ups in a row of their own.
rows = []
for b in p["lateness_histogram"]:
    le = 1.0
    while le * 1000 < b["le_ns"] + 1 and le < 1e9:
        le *= 2
    if b["le_ns"] < 0:
        le = 0.0
    if not rows or rows[-1][0] < le:
        while rows and rows[-1][0] > 0 and rows[-1][0] * 2 < le:
            rows.append([rows[-1][0] * 2, 0])
        rows.append([le, 0])
    rows[-1][1] += b["count"]

bars = [a for svg, a in page.rects if svg == "histogram" and a.get("class") == "bar"]
assert len(bars) == len(rows), (len(bars), rows)
most = max(c for _, c in rows)
for (le, count), bar in zip(rows, bars):
    assert float(bar["data-le-us"]) == le and int(bar["data-count"]) == count, (le, count, bar)
    height = 0 if count == 0 else round(200 * math.log10(1 + count) / math.log10(1 + most) * 10) / 10
    assert abs(float(bar["height"]) - height) < 0.01, (count, height, bar["height"])
print(len(bars), "histogram bars, counts", [c for _, c in rows])

bins = [b for b in p["over_time"]["bins"] if b["wakeups"] > 0]
plotted = [a for svg, a in page.rects if svg == "over-time" and a.get("class") == "maxbar"]
assert len(plotted) == len(bins), (len(plotted), len(bins))
for b, bar in zip(bins, plotted):
    assert float(bar["data-start-seconds"]) == b["start_seconds"], (b, bar)
    assert math.isclose(float(bar["data-max-ms"]), b["max_ms"], rel_tol=1e-5), (b, bar)
overruns = sum(float(a["data-overruns"]) for svg, a in page.rects if a.get("class") == "overrun")
assert overruns == sum(b["overruns"] for b in p["over_time"]["bins"]), overruns
print(len(plotted), "over-time bars, overruns", overruns)

cells = [a for svg, a in page.rects if svg == "heat-map"]
expected = sum(1 for c in doc["per_cpu"] for b in c["over_time"]["bins"] if b["wakeups"] > 0)
assert doc["per_cpu"] and len(cells) >= len(doc["per_cpu"]), (len(cells), expected)
print(len(cells), "heat-map cells for", len(doc["per_cpu"]), "CPUs")
PY

mkdir -p "$(dirname "$screenshot")"
chrome --hide-scrollbars --window-size=1200,1800 --screenshot="$screenshot" "file://$work/run.html" \
  >/dev/null 2>&1 || fail "the screenshot"
[ -s "$screenshot" ] || fail "no screenshot"
echo "HTML report test passed; screenshot $screenshot"
