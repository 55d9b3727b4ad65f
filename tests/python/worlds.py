"""Small worlds whose fate under Life is worked out by hand, for the explorer's measures and
for run_until_settled: (states, kind, first generation of the fixed world or cycle, period)."""
import numpy as np

H, W = 200, 320


def empty():
    return np.zeros((H, W), np.uint8)


def blinker(a, x=300, y=100):
    a[y, x - 1:x + 2] = 1
    return a


def block(a, x=250, y=150):
    a[y:y + 2, x:x + 2] = 1
    return a


def diagonal(a, length, x=10, y=5):
    # Both end cells have one neighbour and die each generation; the cells inside keep
    # two and no cell beside the line has three, so the line is gone at generation
    # ceil(length / 2).
    for i in range(length):
        a[y + i, x + i] = 1
    return a


def lone(a, x=40, y=150):
    a[y, x] = 1
    return a


# name: (world, kind, generation the world settles at, period). The cycle of a blinker
# with a diagonal of 2k cells beside it begins at generation k, when the line is gone;
# 126, 128 and 130 cells put that just before, at and after the explorer's first snapshot
# after the start (generation 64).
SETTLING = {
    "lone cell dies": (lone(empty()), "dies", 1, 1),
    "line dies": (diagonal(empty(), 10), "dies", 5, 1),
    "block is fixed": (block(empty()), "fixed", 0, 1),
    "line then block": (block(diagonal(empty(), 10)), "fixed", 5, 1),
    "blinker and lone cell": (lone(blinker(empty())), "periodic", 1, 2),
    "blinker from the start": (blinker(empty()), "periodic", 0, 2),
    "blinker after 63": (diagonal(blinker(empty()), 126), "periodic", 63, 2),
    "blinker after 64": (diagonal(blinker(empty()), 128), "periodic", 64, 2),
    "blinker after 65": (diagonal(blinker(empty()), 130), "periodic", 65, 2),
}
