#!/usr/bin/python3
"""A Dask local cluster of two workers (started and stopped here, on free ports) runs an
exploration through scripts/explore-dask.py; its files must be byte for byte those of a
single kineta-cli run. A rerun reuses a shard only for the very same exploration, and a
shard runs on the threads of the worker it lands on. Usage: dask_check.py KINETA_CLI SOURCE_DIR"""
import filecmp
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

import cloudpickle
from dask.distributed import Client, LocalCluster


def load_driver(source):
    spec = importlib.util.spec_from_file_location("explore_dask", os.path.join(source, "scripts", "explore-dask.py"))
    module = importlib.util.module_from_spec(spec)
    sys.modules["explore_dask"] = module
    spec.loader.exec_module(module)
    cloudpickle.register_pickle_by_value(module)  # the workers cannot import it by name
    return module


def tree(d):
    """Every file under d with its bytes."""
    out = {}
    for root, _, files in os.walk(d):
        for f in files:
            p = os.path.join(root, f)
            with open(p, "rb") as fh:
                out[os.path.relpath(p, d)] = fh.read()
    return out


def main():
    cli, source = sys.argv[1], sys.argv[2]
    explore = ["--family", "nluky", "--count", "48", "--generations", "60", "--seed", "5"]
    driver = load_driver(source)

    with tempfile.TemporaryDirectory(prefix="kineta-dask-") as tmp:
        single = os.path.join(tmp, "single")
        subprocess.run([cli, "explore", *explore, "--jobs", "2", "--out", single], check=True,
                       stderr=subprocess.DEVNULL)
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, scheduler_port=0,
                          dashboard_address=None) as cluster:
            with Client(cluster) as client:
                assert len(client.scheduler_info()["workers"]) == 2

            def drive(out, options, shards=3):
                proc = subprocess.run([sys.executable, os.path.join(source, "scripts", "explore-dask.py"),
                                       "--scheduler", cluster.scheduler_address, "--shards", str(shards),
                                       "--jobs", "1", "--kineta-cli", cli, "--out", out, "--", *options],
                                      stderr=subprocess.PIPE, text=True)
                return proc.returncode, proc.stderr

            out = os.path.join(tmp, "dask")
            rc, err = drive(out, explore)
            assert rc == 0, err
            names = ["results.csv", "results.jsonl", "index.html", "explore.json"]
            experiments = sorted(os.listdir(os.path.join(single, "experiments")))
            assert experiments, "the family should keep some finds"
            assert experiments == sorted(os.listdir(os.path.join(out, "experiments")))
            names += [os.path.join("experiments", e) for e in experiments]
            match, mismatch, errors = filecmp.cmpfiles(single, out, names, shallow=False)
            assert not mismatch and not errors, "differ: %s, missing: %s" % (mismatch, errors)
            assert len(os.listdir(os.path.join(out, "shards"))) == 3
            print("dask: %d files identical to a single run" % len(match))

            # The same command again reuses every shard; anything else is refused before a
            # shard is reused or a file written.
            rc, err = drive(out, explore)
            assert rc == 0 and "resuming: 3 of 3 shards done" in err, err
            before = tree(out)
            other = ["--family", "nluky", "--count", "48", "--generations", "61", "--seed", "5"]
            for options, shards, says in (
                    # The second look's length follows: four times the generations.
                    (other, 3, "holds another exploration (generations 60 there, 61 here; "
                               "verify %d there, %d here)" % (4 * 60, 4 * 61)),
                    (["--family", "totalistic", "--count", "48", "--generations", "60", "--seed", "5"], 3,
                     "family nluky there, totalistic here"),
                    (explore, 2, "holds a shard of another exploration (shard 1/3 there, 1/2 here)")):
                rc, err = drive(out, options, shards)
                assert rc == 1 and says in err and "resuming" not in err, (options, err)
                assert tree(out) == before, options

            # A folder of the user's is refused and left as it was.
            mine = os.path.join(tmp, "mine")
            os.makedirs(os.path.join(mine, "experiments"))
            with open(os.path.join(mine, "index.html"), "w") as f:
                f.write("my page\n")
            rc, err = drive(mine, explore)
            assert rc == 1 and "holds files and no exploration" in err, err
            assert tree(mine) == {"index.html": b"my page\n"}, tree(mine)

            # A list of rule strings, an algorithmic name and a rule file, by absolute path as
            # the driver passes it on; a changed rule file is a changed exploration.
            shutil.copy(os.path.join(source, "library", "highlife.jc"), os.path.join(tmp, "mine.jc"))
            rules = os.path.join(tmp, "rules.txt")
            with open(rules, "w") as f:
                f.write("B36/S23\nn(3323)\nmine.jc\n23/3\n")
            listed = ["--family", rules, "--generations", "40"]
            lone = os.path.join(tmp, "lone")
            subprocess.run([cli, "explore", *listed, "--jobs", "1", "--out", lone], check=True,
                           stderr=subprocess.DEVNULL)
            out = os.path.join(tmp, "listed")
            rc, err = drive(out, listed, 2)
            assert rc == 0, err
            for name in ("results.csv", "results.jsonl", "index.html", "explore.json"):
                assert filecmp.cmp(os.path.join(lone, name), os.path.join(out, name), shallow=False), name
            with open(os.path.join(out, "results.csv")) as f:
                assert "\n0,B36/S23,B36/S23," in f.read()
            shutil.copy(os.path.join(source, "library", "life.jc"), os.path.join(tmp, "mine.jc"))
            rc, err = drive(out, listed, 2)
            assert rc == 1 and "a rule file the list names has changed" in err, err

            # A world of another size: --size goes to every shard, the merged files are the
            # single run's, and a rerun at the default size is refused naming both sizes.
            sized = ["--family", "nluky", "--count", "12", "--generations", "50", "--seed", "3", "--size", "96x40"]
            lone = os.path.join(tmp, "lone-sized")
            subprocess.run([cli, "explore", *sized, "--jobs", "1", "--out", lone], check=True,
                           stderr=subprocess.DEVNULL)
            out = os.path.join(tmp, "sized")
            rc, err = drive(out, sized, 2)
            assert rc == 0, err
            for name in ("results.csv", "results.jsonl", "index.html", "explore.json"):
                assert filecmp.cmp(os.path.join(lone, name), os.path.join(out, name), shallow=False), name
            with open(os.path.join(out, "explore.json")) as f:
                assert '"size": "96x40"' in f.read()
            before = tree(out)
            rc, err = drive(out, sized[:-2], 2)
            assert rc == 1 and "size 96x40 there, 320x200 here" in err and "start world" not in err, err
            assert tree(out) == before

        # A shard takes the worker's threads where it holds the whole worker, else one.
        with LocalCluster(n_workers=1, threads_per_worker=3, processes=True, scheduler_port=0,
                          dashboard_address=None, resources={driver.SHARD_RESOURCE: 1}) as cluster:
            with Client(cluster) as client:
                got = [client.submit(driver.shard_jobs, jobs, whole, pure=False).result()
                       for jobs, whole in ((0, True), (0, False), (5, True))]
        assert got == [3, 1, 5], got
        print("dask: reuse checked, shards on the workers' threads")


# The cluster's worker processes import this file again; only the first one runs the check.
if __name__ == "__main__":
    main()
