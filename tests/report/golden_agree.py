"""The golden files of each run agree with each other, figure by figure of
the table of figures: what the writers' expected outputs say of one run is
one set of figures, whichever format says it.
Usage: golden_agree.py GOLDEN_DIR NAME..."""

import json
import sys

# The strict OpenMetrics parser: the full run's fixture has an early
# wake-up, whose negative quantile the metrics must leave out.
from prometheus_client.openmetrics.parser import text_string_to_metric_families

import figure_table

folder, names = sys.argv[1], sys.argv[2:]
wrong = []
for name in names:
    doc = json.load(open(f"{folder}/{name}.json"))
    families = text_string_to_metric_families(open(f"{folder}/{name}.prom").read())
    exposed = [(s.name, s.labels, s.value) for f in families for s in f.samples]
    text = open(f"{folder}/{name}.txt").read()
    found = figure_table.disagreements_with_metrics(doc, exposed) + figure_table.disagreements_with_text(doc, text)
    wrong += [f"{name}: {w}" for w in found]
    print(f"{name}: {len(figure_table.figures(doc))} figures, {len(found)} disagree")
print("\n".join(wrong))
sys.exit(1 if wrong else 0)
