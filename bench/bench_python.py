#!/usr/bin/python3
"""Speed of the Python package against the batch tool, and of reading the world as an array.

  PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py build/cli/kineta-cli

(or `cmake --build build --target bench_python`). Run it from a Release build on a quiet
machine. It prints:
  - run(100000) of Life from Python against the same 100,000 generations in kineta-cli (the
    tool's time for -n 100000 less its time for -n 0, so both count the generations only);
  - states() of the whole world, and states(out=...) into an array kept between calls;
  - at larger sizes (1024 x 1024, 4096 x 4096), Life on a soup from Python against the same
    generations in kineta-cli --size, in ns a cell, and states() of the whole world.
"""
import statistics
import subprocess
import sys
import time
import timeit

import kineta

GENERATIONS = 100000
REPEATS = 9


# Sizes and how many generations of each are timed (about the same cells in all).
SIZES = ((1024, 1024, 2000), (4096, 4096, 125))


def cli_seconds(cli, n, size=None):
    """kineta-cli's time for n generations of Life: the start-up world, or a soup of size."""
    world = ["--size", "%dx%d" % size, "--planes", "random", "0", "35"] if size else []
    start = time.perf_counter()
    subprocess.run([cli, "--seed", "1", "--rule", "n(3323)", *world, "-n", str(n)], check=True)
    return time.perf_counter() - start


def sizes(cli, wb):
    for w, h, n in SIZES:
        py, tool = [], []
        for _ in range(3):
            wb.restart(seed=1)
            wb.load_rule("n(3323)")
            wb.resize(w, h)
            wb.random_planes(0, 35)
            start = time.perf_counter()
            wb.run(n)
            py.append(time.perf_counter() - start)
            tool.append(cli_seconds(cli, n, (w, h)) - cli_seconds(cli, 0, (w, h)))
        cells = w * h * n
        p, c = min(py), min(tool)
        print(f"Life on a {w} x {h} soup, {n} generations on {wb.threads} threads, fastest of 3:")
        print(f"  Python      {p * 1e3:8.1f} ms  ({p / cells * 1e9:.4f} ns a cell)")
        print(f"  kineta-cli  {c * 1e3:8.1f} ms  ({c / cells * 1e9:.4f} ns a cell)")
        copy = min(timeit.repeat(wb.states, number=5, repeat=3)) / 5
        print(f"  states(): {copy * 1e3:.2f} ms a call ({copy / (w * h) * 1e9:.3f} ns a cell)")
    wb.restart(seed=1)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    cli = sys.argv[1]
    wb = kineta.Workbench()

    py, tool = [], []
    for _ in range(REPEATS):
        wb.restart(seed=1)
        wb.load_rule("n(3323)")
        start = time.perf_counter()
        wb.run(GENERATIONS)
        py.append(time.perf_counter() - start)
        tool.append(cli_seconds(cli, GENERATIONS) - cli_seconds(cli, 0))
    # The fastest of the repeats is the one least disturbed by other work on the machine.
    for label, pick in (("fastest", min), ("median", statistics.median)):
        p, c = pick(py), pick(tool)
        print(f"run({GENERATIONS}) of Life, {label} of {REPEATS}:")
        print(f"  Python      {p * 1e3:8.1f} ms  ({p / GENERATIONS * 1e6:.1f} us a generation)")
        print(f"  kineta-cli  {c * 1e3:8.1f} ms  ({c / GENERATIONS * 1e6:.1f} us a generation)")
        print(f"  Python / kineta-cli = {p / c:.3f}  ({(p / c - 1) * 100:+.1f} %)")

    calls = 20000
    fresh = min(timeit.repeat(wb.states, number=calls, repeat=5)) / calls
    out = wb.states()
    kept = min(timeit.repeat(lambda: wb.states(out=out), number=calls, repeat=5)) / calls
    print(f"states(): {fresh * 1e6:.2f} us a call; states(out=...): {kept * 1e6:.2f} us a call")
    sizes(cli, wb)


if __name__ == "__main__":
    main()
