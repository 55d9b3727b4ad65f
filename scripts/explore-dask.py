#!/usr/bin/python3
"""Runs a rule exploration on a Dask cluster and merges it into the files of a single run.

The family is split into shards (kineta-cli explore --shard I/N); each shard runs as one
Dask task on a worker, which calls kineta-cli there and sends back the shard's results.
The client keeps each finished shard under OUT/shards/I, so a run that stops part way
picks up where it stopped, then merges them with kineta-cli explore --merge, which also
writes the experiments and the gallery. Every worker needs kineta-cli (give its path with
--kineta-cli when it is neither on PATH nor this checkout's build/cli/kineta-cli) and any
--pattern or list file at the same path.

OUT is a new or empty folder, or one an earlier run of the same exploration left: the client
records the exploration's manifest (kineta-cli explore --print-manifest: its parameters and
hashes of its start, list and rule files) in OUT/explore.json first, and reuses a finished
shard only when its manifest is that one; a folder of anything else is refused and left
alone. EXPLORE-OPTIONS go to every shard as they are (--size WxH among them: every shard
runs on worlds of that size, and the manifests record it). Each shard runs with the thread
count of the worker it lands on (one shard at a time
on workers that offer the resource kineta-shard=1, as the local cluster's do; one thread
on others, whose threads each take a shard), unless --jobs says otherwise.

  explore-dask.py --out DIR [--scheduler tcp://HOST:8786] [--workers N] [--shards N]
                  [--jobs J] [--kineta-cli PATH] -- EXPLORE-OPTIONS...

Without --scheduler a local cluster of --workers processes is started and stopped.
"""
import argparse
import json
import math
import os
import shutil
import stat
import subprocess
import sys
import tempfile

# The resource a worker offers to run one shard at a time on all its threads.
SHARD_RESOURCE = "kineta-shard"
MAX_MANIFEST_BYTES = 1 << 20


class Refused(Exception):
    """An input this run must not use; the message says why."""


def shard_jobs(jobs, whole_worker):
    """On a worker: the threads a shard runs on. --jobs when given, else the worker's thread
    count when the shard holds the whole worker, else the one thread it holds."""
    if jobs:
        return jobs
    if not whole_worker:
        return 1
    from dask.distributed import get_worker
    worker = get_worker()
    state = getattr(worker, "state", None)  # where newer versions keep it
    return max(1, int(state.nthreads if hasattr(state, "nthreads") else worker.nthreads))


def run_shard(cli, options, shard, shards, jobs, whole_worker):
    """One shard on a worker: the shard's explore.json and results.jsonl as text."""
    jobs = shard_jobs(jobs, whole_worker)
    with tempfile.TemporaryDirectory(prefix="kineta-shard-") as tmp:
        out = os.path.join(tmp, "shard")
        cmd = [cli, "explore", *options, "--shard", "%d/%d" % (shard, shards), "--out", out, "--no-gallery",
               "--jobs", str(jobs)]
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


def read_regular(path, limit=MAX_MANIFEST_BYTES):
    """A small regular file's text, as kineta-cli reads its own files: a pipe, a device or a
    folder is refused at once, never waited on, and nothing past its size is read."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except OSError as e:
        raise Refused("cannot read %s: %s" % (path, e.strerror))
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            raise Refused("cannot read %s: %s" % (path, "is a folder" if stat.S_ISDIR(st.st_mode)
                                                   else "is not a regular file"))
        if st.st_size > limit:
            raise Refused("cannot read %s: is larger than %d bytes" % (path, limit))
        data = os.read(fd, st.st_size)
    finally:
        os.close(fd)
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        raise Refused("%s is not the manifest of an exploration" % path)


def parse_manifest(text, where):
    try:
        m = json.loads(text)
    except ValueError:
        m = None
    if not isinstance(m, dict) or "family" not in m:
        raise Refused("%s is not the manifest of an exploration" % where)
    return m


def changes(there, here):
    """What differs between a manifest found and this exploration's, in words."""
    said = []
    # A manifest without a size is of the 320 x 200 world.
    size_there, size_here = there.get("size", "320x200"), here.get("size", "320x200")
    for key in sorted(set(there) | set(here)):
        was, now = there.get(key), here.get(key)
        if key == "size":
            was, now = size_there, size_here
        if was == now:
            continue
        if key == "start_hash" and size_there != size_here:
            continue  # a start of another size: the size says it
        if key == "start_hash":
            what = "the start world differs (the pattern file changed)"
        elif key == "list_hash":
            what = "the list file has changed"
        elif key == "rules_hash":
            what = "a rule file the list names has changed"
        else:
            what = "%s %s there, %s here" % (key, was if was is not None else "(none)",
                                             now if now is not None else "(none)")
        if what not in said:
            said.append(what)
    return "; ".join(said)


def this_manifest(cli, options):
    """The manifest kineta-cli writes for these options (it reads and checks every input)."""
    proc = subprocess.run([cli, "explore", *options, "--print-manifest"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        raise Refused(proc.stderr.strip() or "kineta-cli explore --print-manifest failed")
    return proc.stdout


def claim_out(out, manifest_text):
    """OUT is new, empty, or this exploration's; its explore.json is written when missing."""
    here = parse_manifest(manifest_text, "kineta-cli's manifest")
    path = os.path.join(out, "explore.json")
    if os.path.lexists(path):
        there = parse_manifest(read_regular(path), path)
        if there != here:
            raise Refused("%s holds another exploration (%s): give another --out" % (out, changes(there, here)))
        return here
    if os.path.lexists(out):
        if not os.path.isdir(out):
            raise Refused("the results folder %s is not a folder" % out)
        if os.listdir(out):
            raise Refused("%s holds files and no exploration (no explore.json): give a new or empty --out "
                          "folder, or the folder of an earlier run of the same exploration" % out)
    os.makedirs(out, exist_ok=True)
    with open(path + ".tmp", "w") as f:
        f.write(manifest_text)
    os.replace(path + ".tmp", path)
    return here


def finished_shards(shard_root, shards, here):
    """The shards already done, each checked to be shard I/N of this very exploration."""
    done = []
    for i in range(1, shards + 1):
        d = os.path.join(shard_root, str(i))
        if not os.path.lexists(os.path.join(d, "done")):
            continue
        path = os.path.join(d, "explore.json")
        there = parse_manifest(read_regular(path), path)
        expected = dict(here, shard="%d/%d" % (i, shards))
        if there != expected:
            raise Refused("%s holds a shard of another exploration (%s): give another --out"
                          % (d, changes(there, expected)))
        done.append(i)
    return done


def explore(client, cli, options, out, shards, jobs):
    options = absolute_paths(options)
    try:
        here = claim_out(out, this_manifest(cli, options))
        shard_root = os.path.join(out, "shards")
        os.makedirs(shard_root, exist_ok=True)
        finished = finished_shards(shard_root, shards, here)
    except (Refused, OSError) as e:
        print("explore-dask.py: %s" % e, file=sys.stderr)
        return 1
    todo = [i for i in range(1, shards + 1) if i not in finished]
    if len(todo) < shards:
        print("resuming: %d of %d shards done" % (shards - len(todo), shards), file=sys.stderr)
    # Where every worker offers the shard resource a shard takes a whole worker and all its
    # threads; elsewhere each of a worker's threads takes a shard of its own.
    workers = client.scheduler_info()["workers"].values()
    whole_worker = bool(workers) and all(w.get("resources", {}).get(SHARD_RESOURCE, 0) >= 1 for w in workers)
    extra = {"resources": {SHARD_RESOURCE: 1}} if whole_worker else {}
    futures = [client.submit(run_shard, cli, options, i, shards, jobs, whole_worker, pure=False,
                             key="kineta-shard-%d-of-%d" % (i, shards), **extra)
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


def cgroup_cpu_limit():
    """The cores the cgroup quota allows this process (cgroup v2 cpu.max, v1 cfs quota along
    the process's own group and its parents), or None without a limit."""
    limits = []
    try:
        with open("/proc/self/cgroup") as f:
            groups = [line.rstrip("\n").split(":", 2) for line in f]
    except OSError:
        return None
    for parts in groups:
        if len(parts) != 3:
            continue
        hierarchy, controllers, path = parts
        if hierarchy == "0" and controllers == "":
            base, names = "/sys/fs/cgroup", ["cpu.max"]
        elif "cpu" in controllers.split(","):
            base, names = "/sys/fs/cgroup/" + controllers, ["cpu.cfs_quota_us", "cpu.cfs_period_us"]
            if not os.path.isdir(base):
                base = "/sys/fs/cgroup/cpu"
        else:
            continue
        p = path
        while True:
            d = os.path.normpath(base + "/" + p)
            try:
                if len(names) == 1:
                    with open(os.path.join(d, names[0])) as f:
                        quota, period = (f.read().split() + ["", ""])[:2]
                else:
                    with open(os.path.join(d, names[0])) as f:
                        quota = f.read().strip()
                    with open(os.path.join(d, names[1])) as f:
                        period = f.read().strip()
                q, per = int(quota), int(period)
                if q > 0 and per > 0:
                    limits.append(max(1, math.ceil(q / per)))
            except (OSError, ValueError):
                pass
            if p in ("/", ""):
                break
            p = os.path.dirname(p)
    return min(limits) if limits else None


def usable_cores():
    """The cores this process may run on: its affinity (taskset), within its cgroup's quota."""
    try:
        cores = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cores = os.cpu_count() or 1
    limit = cgroup_cpu_limit()
    return max(1, min(cores, limit) if limit else cores)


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
    parser.add_argument("--jobs", type=int, default=0,
                        help="threads per shard (default: the thread count of the worker it runs on)")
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
    # The local workers share the cores this process may run on, each running one shard at a
    # time on its share.
    threads = max(1, usable_cores() // args.workers)
    with LocalCluster(n_workers=args.workers, threads_per_worker=threads, processes=True,
                      resources={SHARD_RESOURCE: 1}, scheduler_port=0, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        return explore(client, args.kineta_cli, options, args.out, args.shards or 4 * args.workers, args.jobs)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
