#!/usr/bin/python3
"""The rank test of the comparison held against SciPy's mannwhitneyu, the
default two-sided test, on samples of many sizes with and without ties.

Usage: rank_test_scipy.py RANK_TEST_CASES (the program that runs ours)."""
import random
import subprocess
import sys

from scipy.stats import mannwhitneyu

random.seed(20270104)
cases = []
for n in list(range(1, 13)) + [20, 40]:
    for m in (1, 2, 3, 4, 5, 7, 8, 12, 30):
        for ties in (False, True):
            shift = random.choice((0, 0.5, 2))
            if ties:
                x = [float(random.randint(0, 6)) for _ in range(n)]
                y = [float(random.randint(0, 6)) + round(shift) for _ in range(m)]
            else:
                x = [random.gauss(0, 1) for _ in range(n)]
                y = [random.gauss(shift, 1) for _ in range(m)]
            cases.append((x, y))

text = "".join(" ".join(repr(v) for v in x) + " | " + " ".join(repr(v) for v in y) + "\n" for x, y in cases)
ours = subprocess.run([sys.argv[1]], input=text, capture_output=True, text=True, check=True).stdout.splitlines()
assert len(ours) == len(cases), f"{len(ours)} answers to {len(cases)} cases"
failures = 0
for (x, y), line in zip(cases, ours):
    u, p, exact = line.split()
    reference = mannwhitneyu(x, y)
    if abs(float(u) - reference.statistic) > 1e-9 or abs(float(p) - reference.pvalue) > 1e-9 * max(1, reference.pvalue):
        failures += 1
        print(f"x={x} y={y}: ours U={u} p={p} (exact {exact}), SciPy's U={reference.statistic} p={reference.pvalue}")
print(f"{len(cases) - failures} of {len(cases)} cases agree with SciPy")
sys.exit(1 if failures else 0)
