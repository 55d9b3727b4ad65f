#!/usr/bin/python3
"""A Dask local cluster of two workers (started and stopped here, on free ports) runs an
exploration through scripts/explore-dask.py; its files must be byte for byte those of a
single kineta-cli run. Usage: dask_check.py KINETA_CLI SOURCE_DIR"""
import filecmp
import os
import subprocess
import sys
import tempfile

from dask.distributed import Client, LocalCluster



def main():
    cli, source = sys.argv[1], sys.argv[2]
    explore = ["--family", "nluky", "--count", "48", "--generations", "60", "--seed", "5"]

    with tempfile.TemporaryDirectory(prefix="kineta-dask-") as tmp:
        single = os.path.join(tmp, "single")
        subprocess.run([cli, "explore", *explore, "--jobs", "2", "--out", single], check=True,
                       stderr=subprocess.DEVNULL)
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, scheduler_port=0,
                          dashboard_address=None) as cluster:
            with Client(cluster) as client:
                assert len(client.scheduler_info()["workers"]) == 2
            out = os.path.join(tmp, "dask")
            subprocess.run([sys.executable, os.path.join(source, "scripts", "explore-dask.py"),
                            "--scheduler", cluster.scheduler_address, "--shards", "3", "--jobs", "1",
                            "--kineta-cli", cli, "--out", out, "--", *explore], check=True)
        names = ["results.csv", "results.jsonl", "index.html", "explore.json"]
        experiments = sorted(os.listdir(os.path.join(single, "experiments")))
        assert experiments, "the family should keep some finds"
        assert experiments == sorted(os.listdir(os.path.join(out, "experiments")))
        names += [os.path.join("experiments", e) for e in experiments]
        match, mismatch, errors = filecmp.cmpfiles(single, out, names, shallow=False)
        assert not mismatch and not errors, "differ: %s, missing: %s" % (mismatch, errors)
        assert len(os.listdir(os.path.join(out, "shards"))) == 3
        print("dask: %d files identical to a single run" % len(match))


# The cluster's worker processes import this file again; only the first one runs the check.
if __name__ == "__main__":
    main()
