#!/usr/bin/python3
"""Runs a rule exploration on a Dask cluster and merges it into the files of a single run.

The family is split into shards (kineta-cli explore --shard I/N); each shard runs as one
Dask task on a worker, which calls kineta-cli there and sends back the shard's results.
The client keeps each finished shard under OUT/shards/I, so a run that stops part way
picks up where it stopped, then merges them with kineta-cli explore --merge, which also
writes the experiments and the gallery. Every worker needs kineta-cli (give its path with
--kineta-cli when it is neither on PATH nor this checkout's build/cli/kineta-cli) and any
--pattern or list file at the same path.

  explore-dask.py --out DIR [--scheduler tcp://HOST:8786] [--workers N] [--shards N]
                  [--jobs J] [--kineta-cli PATH] -- EXPLORE-OPTIONS...

Without --scheduler a local cluster of --workers processes is started and stopped.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def run_shard(cli, options, shard, shards, jobs):
    """One shard on a worker: the shard's explore.json and results.jsonl as text."""
    with tempfile.TemporaryDirectory(prefix="kineta-shard-") as tmp:
        out = os.path.join(tmp, "shard")
        cmd = [cli, "explore", *options, "--shard", "%d/%d" % (shard, shards), "--out", out, "--no-gallery"]
        if jobs:
            cmd += ["--jobs", str(jobs)]
        proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if proc.returncode != 0:
            raise RuntimeError("shard %d/%d failed: %s" % (shard, shards, proc.stderr.strip()))
        with open(os.path.join(out, "explore.json")) as f:
            manifest = f.read()
        with open(os.path.join(out, "results.jsonl")) as f:
            rows = f.read()
        return shard, manifest, rows


def absolute_paths(options):
    """--pattern and list-file --family values as absolute paths, for workers elsewhere."""
    out = list(options)
    for i, opt in enumerate(out[:-1]):
        value = out[i + 1]
        if opt == "--pattern" or (opt == "--family" and os.path.exists(value)):
            out[i + 1] = os.path.abspath(value)
    return out


def explore(client, cli, options, out, shards, jobs):
    options = absolute_paths(options)
    shard_root = os.path.join(out, "shards")
    os.makedirs(shard_root, exist_ok=True)
    todo = [i for i in range(1, shards + 1)
            if not os.path.exists(os.path.join(shard_root, str(i), "done"))]
    if len(todo) < shards:
        print("resuming: %d of %d shards done" % (shards - len(todo), shards), file=sys.stderr)
    futures = [client.submit(run_shard, cli, options, i, shards, jobs, pure=False, key="kineta-shard-%d-of-%d" % (i, shards))
               for i in todo]
    from dask.distributed import as_completed
    for done, future in enumerate(as_completed(futures), 1):
        shard, manifest, rows = future.result()
        d = os.path.join(shard_root, str(shard))
        os.makedirs(d, exist_ok=True)
        for name, text in (("explore.json", manifest), ("results.jsonl", rows)):
            with open(os.path.join(d, name + ".tmp"), "w") as f:
                f.write(text)
            os.replace(os.path.join(d, name + ".tmp"), os.path.join(d, name))
        open(os.path.join(d, "done"), "w").close()
        print("shard %d/%d done (%d of %d this run)" % (shard, shards, done, len(todo)), file=sys.stderr)
    merge = [cli, "explore", "--merge"] + [os.path.join(shard_root, str(i)) for i in range(1, shards + 1)]
    merge += ["--out", out]
    if jobs:
        merge += ["--jobs", str(jobs)]
    return subprocess.run(merge).returncode


def default_cli():
    found = shutil.which("kineta-cli")
    if found:
        return found
    built = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "cli", "kineta-cli")
    return os.path.normpath(built) if os.path.exists(built) else "kineta-cli"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                     epilog="Options after -- go to kineta-cli explore, e.g. "
                                            "-- --family nluky --generations 500 --seed 1.")
    parser.add_argument("--out", required=True, help="results folder, as kineta-cli explore --out")
    parser.add_argument("--scheduler", help="address of a running scheduler, e.g. tcp://HOST:8786")
    parser.add_argument("--workers", type=int, default=2, help="local cluster size (default 2)")
    parser.add_argument("--shards", type=int, default=0, help="shards (default: 4 per worker)")
    parser.add_argument("--jobs", type=int, default=0, help="threads per shard (default: every core of its worker)")
    parser.add_argument("--kineta-cli", default=default_cli(),
                        help="kineta-cli on the workers (default: the one on PATH, else this "
                             "checkout's build/cli/kineta-cli)")
    parser.add_argument("options", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    options = args.options[1:] if args.options[:1] == ["--"] else args.options
    for opt in ("--out", "--shard", "--merge", "--jobs"):
        if opt in options:
            parser.error("%s belongs to this script, not to the explore options" % opt)

    from dask.distributed import Client, LocalCluster
    if args.scheduler:
        with Client(args.scheduler) as client:
            workers = max(1, len(client.scheduler_info()["workers"]))
            return explore(client, args.kineta_cli, options, args.out, args.shards or 4 * workers, args.jobs)
    cores = os.cpu_count() or 1
    jobs = args.jobs or max(1, cores // args.workers)
    with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                      scheduler_port=0, dashboard_address=None) as cluster, Client(cluster) as client:
        return explore(client, args.kineta_cli, options, args.out, args.shards or 4 * args.workers, jobs)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
