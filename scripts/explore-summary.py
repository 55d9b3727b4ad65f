#!/usr/bin/python3
"""Prints a Markdown summary of an exploration's results.csv: how many rules fall in each
class, the commonest periods, and the most complex finds by score.

  explore-summary.py DIR [--top 20]
"""
import argparse
import collections
import csv
import os
import sys

CLASSES = ["dies", "fixed", "periodic", "chaotic", "complex"]


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("dir")
    p.add_argument("--top", type=int, default=20)
    a = p.parse_args(argv)
    with open(os.path.join(a.dir, "results.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    counts = collections.Counter(r["class"] for r in rows)
    out = ["| class | rules | share |", "|---|---:|---:|"]
    for c in CLASSES:
        out.append("| %s | %d | %.2f%% |" % (c, counts[c], 100.0 * counts[c] / max(1, len(rows))))
    out.append("| all | %d | |" % len(rows))
    periods = collections.Counter(int(r["period"]) for r in rows if r["class"] == "periodic")
    if periods:
        out += ["", "Commonest periods: " + ", ".join("%d (%d rules)" % pc for pc in periods.most_common(8)) + "."]
    top = sorted((r for r in rows if r["class"] == "complex"), key=lambda r: (-float(r["score"]), int(r["k"])))
    out += ["", "| rank | rule | name | activity | plane 0 | input entropy | its deviation | score |",
            "|---:|---|---|---:|---:|---:|---:|---:|"]
    for i, r in enumerate(top[:a.top], 1):
        out.append("| %d | `%s` | %s | %.4f | %.4f | %.3f | %.4f | %.4f |" % (
            i, r["rule"], r["name"], float(r["activity"]), float(r["pop0_mean"]), float(r["input_entropy"]),
            float(r["input_entropy_sd"]), float(r["score"])))
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
