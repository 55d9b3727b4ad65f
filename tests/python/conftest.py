"""Shared fixtures: the workbench brought back to the start-up world, a private folder,
and the batch tool run as a user would run it."""
import os
import subprocess

import numpy as np
import pytest

import kineta

CLI = os.environ["KINETA_CLI"]
SOURCE = os.environ["KINETA_SOURCE_DIR"]


@pytest.fixture
def wb():
    w = kineta.Workbench()
    w.restart(seed=1)
    return w


def cli(*args, cwd=None):
    """Runs kineta-cli; returns (exit status, standard error)."""
    r = subprocess.run([CLI, *map(str, args)], cwd=cwd, capture_output=True, text=True, timeout=120)
    return r.returncode, r.stderr


def cli_messages(*args, cwd=None):
    """The messages kineta-cli reports for a failing line, without its prefix and its
    closing 'failed; stopping' line."""
    status, err = cli(*args, cwd=cwd)
    assert status == 1, err
    lines = [l[len("kineta-cli: "):] for l in err.splitlines() if l.startswith("kineta-cli: ")]
    return [l for l in lines if not l.endswith("failed; stopping")]


def life_table():
    """Life on plane 0 as a table built in NumPy: index = own byte << 8 | neighbour bits."""
    i = np.arange(65536)
    alive = (i >> 15) & 1  # plane 0 of the cell itself is bit 7 of its byte
    n = np.unpackbits((i & 0xFF).astype(np.uint8)[:, None], axis=1).sum(axis=1)
    born = (alive == 0) & (n == 3)
    stays = (alive == 1) & ((n == 2) | (n == 3))
    return np.where(born | stays, 0x80, 0).astype(np.uint8)
