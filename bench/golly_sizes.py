#!/usr/bin/env python3
"""Life on the same torus soups in our engine and in bgolly (QuickLife and HashLife), side by side.

bench_sizes writes each soup (a third of the cells live) as an RLE file with the rule suffix
that makes bgolly's grid the same torus, runs it itself (BM_Soup: one core and all cores),
and bgolly runs the file. The populations after the last generation must agree; the table
gives ns per cell per generation and how many times faster our engine is.

    python3 bench/golly_sizes.py [--build build] [--sides 1024,4096] [--gens 500]
                                 [--hash-gens N] [--no-hashlife]

bgolly comes from Debian's golly package. Times are wall-clock times of the whole bgolly
process, reading the file included (small beside the run at these sizes).
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


def run_ours(bench, side, gens):
    out = subprocess.run(
        [bench, f"--benchmark_filter=^BM_Soup/side:{side}/gens:{gens}/", "--benchmark_format=json"],
        check=True, capture_output=True, text=True, env={**os.environ, "KINETA_SOUP_GENS": str(gens)}).stdout
    rows = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"bench_sizes: {b.get('error_message')}")
        all_cores = "/all:1/" in b["name"]
        rows[all_cores] = (b["ns_per_cell"], int(b["population"]), int(b["threads"]))
    return rows


def run_bgolly(algo, path, side, gens):
    start = time.perf_counter()
    proc = subprocess.run(["bgolly", "-a", algo, "-m", str(gens), "-i", str(gens), path],
                          check=True, capture_output=True, text=True)
    seconds = time.perf_counter() - start
    pops = re.findall(r"^\s*(\d+):\s*([\d,]+)\s*$", proc.stdout, re.M)
    if not pops or int(pops[-1][0]) != gens:
        sys.exit(f"bgolly {algo}: no population at generation {gens} in its output:\n{proc.stdout[-500:]}")
    return seconds * 1e9 / gens / (side * side), int(pops[-1][1].replace(",", ""))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--sides", default="1024,4096")
    ap.add_argument("--gens", type=int, default=500)
    ap.add_argument("--hash-gens", type=int, default=0,
                    help="generations for HashLife (default: as --gens)")
    ap.add_argument("--no-hashlife", action="store_true")
    args = ap.parse_args()
    bench = os.path.join(args.build, "bench", "bench_sizes")
    if not os.access(bench, os.X_OK):
        sys.exit(f"{bench} not found: build with benchmarks first")
    if not shutil.which("bgolly"):
        sys.exit("bgolly not found (Debian package golly)")
    hash_gens = args.hash_gens or args.gens
    failed = False
    print(f"{'side':>6} {'engine':<22} {'gens':>6} {'ns/cell':>9} {'population':>11} {'ours x':>8}")
    with tempfile.TemporaryDirectory() as tmp:
        for side in (int(s) for s in args.sides.split(",")):
            path = os.path.join(tmp, f"soup{side}.rle")
            subprocess.run([bench, "--write-soup", str(side), path], check=True)
            ours = run_ours(bench, side, args.gens)
            one, allc = ours[False], ours[True]
            print(f"{side:>6} {'kineta, 1 core':<22} {args.gens:>6} {one[0]:>9.4f} {one[1]:>11}")
            print(f"{side:>6} {f'kineta, {allc[2]} threads':<22} {args.gens:>6} {allc[0]:>9.4f} {allc[1]:>11}")
            algos = [("QuickLife", args.gens)] + ([] if args.no_hashlife else [("HashLife", hash_gens)])
            for algo, gens in algos:
                ns, pop = run_bgolly(algo, path, side, gens)
                ratio = f"{ns / one[0]:.0f} / {ns / allc[0]:.0f}"
                print(f"{side:>6} {'bgolly ' + algo:<22} {gens:>6} {ns:>9.3f} {pop:>11} {ratio:>8}")
                if gens == args.gens and pop != one[1]:
                    print(f"  population differs from ours ({one[1]})", file=sys.stderr)
                    failed = True
    print("ours x: bgolly's ns per cell over ours, on one core / on all cores")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
