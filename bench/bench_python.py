#!/usr/bin/python3
"""Speed of the Python package against the batch tool, and of reading the world as an array.

  PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py build/cli/kineta-cli

(or `cmake --build build --target bench_python`). Run it from a Release build on a quiet
machine. It prints:
  - run(100000) of Life from Python against the same 100,000 generations in kineta-cli (the
    tool's time for -n 100000 less its time for -n 0, so both count the generations only);
  - states() of the whole world, and states(out=...) into an array kept between calls.
"""
import statistics
import subprocess
import sys
import time
import timeit

import kineta

GENERATIONS = 100000
REPEATS = 9


def cli_seconds(cli, n):
    start = time.perf_counter()
    subprocess.run([cli, "--seed", "1", "--rule", "n(3323)", "-n", str(n)], check=True)
    return time.perf_counter() - start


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


if __name__ == "__main__":
    main()
