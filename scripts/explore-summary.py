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
    if rows and "first_class" in rows[0]:
        first = collections.Counter(r["first_class"] for r in rows)
        looked = sum(1 for r in rows if r.get("second_class"))
        out += ["", "Before the second look (the first run's class): " +
                ", ".join("%s %d" % (c, first[c]) for c in CLASSES) +
                "; %d finds had a second look." % looked]
    # The period of the run that decided the class: the second look's when there was one.
    def period(r):
        return int(r["second_period"] if r.get("second_class") else r["period"])
    periodic = [r for r in rows if r["class"] == "periodic"]
    periods = collections.Counter(period(r) for r in periodic if period(r) > 0)
    if periods:
        out += ["", "Commonest periods: " + ", ".join("%d (%d rules)" % pc for pc in periods.most_common(8)) + "."]
    local = sum(1 for r in periodic if period(r) == 0)
    if local:
        out += ["", "%d periodic rules have no world period up to 1,000: every cell is quiet or oscillates "
                "on its own." % local]
    top = sorted((r for r in rows if r["class"] == "complex"), key=lambda r: (-float(r["score"]), int(r["k"])))
    if rows and "aperiodic_share" in rows[0]:
        out += ["", "| rank | rule | name | plane 0 | aperiodic | steady activity | compression | "
                "input entropy sd | score |", "|---:|---|---|---:|---:|---:|---:|---:|---:|"]
        # The figures of the run that decided the class: the second look's when there was one.
        for i, r in enumerate(top[:a.top], 1):
            v = "second_" if r.get("second_class") else ""
            out.append("| %d | `%s` | %s | %.4f | %.4f | %.4f | %.4f | %.4f | %.4f |" % (
                i, r["rule"], r["name"], float(r["pop0_mean"]), float(r[v + "aperiodic_share"]),
                float(r[v + "steady_activity"]), float(r[v + "compression"]), float(r[v + "input_entropy_sd"]),
                float(r["score"])))
    else:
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
