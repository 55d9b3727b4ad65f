"""The rule explorer and the batch tool's file description from Python.

explore() runs kineta-cli explore's exploration in this process and gives its result rows
as a NumPy structured array; measure() gives the explorer's measures of the workbench's
current world; info() describes a file as kineta-cli info --json does. The numbers are the
batch tool's: these functions bind its code and read the rows it writes.
"""

import json
import os
import re
import tempfile

import numpy as np

from . import _kineta
from ._errors import Error, FileError

__all__ = ["explore", "measure", "info", "rows_to_array"]

# Result fields that hold one value per state, written sparsely ({"state": count}); as
# array columns they become dense, 256 wide. Fields of one list per state (state_series)
# stay in the rows and in results.jsonl.
_PER_STATE = ("state_counts",)

# The batch tool's options in its messages, named as explore's arguments instead.
_OPTION = re.compile(r"--(count|generations|seed|soup|pattern|world|wrap|jobs|out|keep)\b ?")


def _messages(text, prefix):
    lines = text.decode("utf-8", "replace").splitlines()
    return [l[len(prefix):] for l in lines if l.startswith(prefix)]


def explore(family="nluky", *, count=None, generations=1000, seed=1, soup=50, pattern=None,
            world="2d", wrap=True, jobs=None, out=None, keep=None, gallery=True, records=False, size=None):
    """Explore rules as kineta-cli explore does and return the result rows.

    family: 'nluky', 'totalistic', 'totalistic-history', 'random', a range such as
    'n(1XXX3)', or a list file of rule names and rule files (kineta-cli explore --help has
    them all). count: candidates (a seeded sample of a larger family; None for the whole
    family, which 'random' has not). generations per candidate, seed of the soup, the sample
    and random rules, soup: percent of cells alive in the seeded soup, or pattern: a start
    pattern file instead. world '2d', 'sum8' or 'sum4'; wrap for the 2d world. jobs: worker
    threads (None: every core). keep: finds kept as experiments (None: every complex and
    chaotic one). size: the soups' world as 'WxH' or (width, height) (None: 320 x 200).

    With out, the results folder is written as kineta-cli explore --out writes it (results
    files, experiments and the gallery unless gallery=False), and an interrupted run in it
    resumes. Without out, nothing is kept on disk.

    Returns a NumPy structured array, one row per candidate in candidate order, with a field
    per result column (k, element, rule, name, class, period, transient, died_at,
    generations, pop0, ..., score, pop0_series, state_counts as 256 counts); records=True
    gives the rows as a list of dicts instead, with every field of results.jsonl.

    Ctrl+C stops the exploration (KeyboardInterrupt); with out, the rows so far are kept
    there and the same call resumes. kineta.Error carries the explorer's message.
    """
    if out is None:
        with tempfile.TemporaryDirectory(prefix="kineta-explore-") as scratch:
            return _explore(family, count, generations, seed, soup, pattern, world, wrap, jobs, scratch,
                            keep, False, records, size)
    return _explore(family, count, generations, seed, soup, pattern, world, wrap, jobs, os.fspath(out),
                    keep, gallery, records, size)


def _explore(family, count, generations, seed, soup, pattern, world, wrap, jobs, out, keep, gallery, records, size):
    if pattern is not None:
        pattern = os.fspath(pattern)
    if size is not None and not isinstance(size, str):
        width, height = size
        size = "%dx%d" % (width, height)
    status, err = _kineta._explore(str(family), count, generations, seed, soup, pattern, str(world), bool(wrap),
                                   jobs, str(out), keep, bool(gallery), size)
    if status == 130:
        raise KeyboardInterrupt
    if status != 0:
        text = "\n".join(_messages(err, "kineta-cli explore: ")) or "the exploration failed"
        raise Error(_OPTION.sub(lambda m: m.group(1) + "=", text))
    with open(os.path.join(out, "results.jsonl"), encoding="utf-8") as f:
        rows = [json.loads(line) for line in f if line.strip()]
    return rows if records else rows_to_array(rows)


def _field(name, values):
    v = values[0]
    if name in _PER_STATE:
        return (name, np.uint32, (256,))
    if isinstance(v, bool):
        return (name, np.bool_)
    if isinstance(v, int):
        return (name, np.int64)
    if isinstance(v, float):
        return (name, np.float64)
    if isinstance(v, str):
        return (name, "U%d" % max(1, max(len(x) for x in values)))
    if isinstance(v, list):
        if not all(len(x) == len(v) for x in values):
            return None
        if all(isinstance(x, int) for row in values for x in row):
            # Series of populations: 32 bits each keeps a census of a million rules in memory.
            small = all(-2 ** 31 <= x < 2 ** 31 for row in values for x in row)
            return (name, np.int32 if small else np.int64, (len(v),))
        return (name, np.float64, (len(v),))
    return None


def rows_to_array(rows):
    """Result rows (dicts as in results.jsonl) as a NumPy structured array.

    Numbers become int64 or float64 fields, text Unicode fields, lists of numbers fixed-size
    subarrays (int32 when they fit), state_counts a dense array of 256 counts; other nested
    fields are left out.
    """
    if not rows:
        return np.zeros(0, dtype=[("k", np.int64)])
    fields = []
    for name in rows[0]:
        values = [r.get(name) for r in rows]
        if any(v is None for v in values):
            continue
        if not all(type(v) is type(values[0]) or {type(v), type(values[0])} == {int, float} for v in values):
            continue
        if all(isinstance(v, (int, float)) for v in values) and any(isinstance(v, float) for v in values):
            values = [float(v) for v in values]  # a float column that has whole numbers too
        f = _field(name, values)
        if f is not None:
            fields.append(f)
    out = np.zeros(len(rows), dtype=fields)
    for i, r in enumerate(rows):
        for f in fields:
            name = f[0]
            v = r[name]
            if name in _PER_STATE:
                dense = np.zeros(256, np.uint32)
                for state, n in v.items():
                    dense[int(state)] = n
                out[name][i] = dense
            else:
                out[name][i] = v
    return out


def measure(workbench, generations=1000, verify=True, verify_generations=None):
    """The explorer's measures and class of a run of the workbench's current world.

    A run classed complex or chaotic is looked at again, as the explorer does: from the same
    world for verify_generations (default four times generations), and takes that run's
    class and score (the first run's class is first_class, the second look's figures the
    second_* entries). verify=False keeps the first run's class.

    The run is the explorer's, on its own copy of the world and the table (the workbench's
    world stays as it is): the 2d world (wrapped or open as the workbench is), sum8 or sum4,
    without the textures and random input of the workbench. The numbers are those that
    kineta-cli explore gives the same rule from the same start (--pattern). Returns a dict:
    class ('dies', 'fixed', 'periodic', 'chaotic' or 'complex'), period, transient, died_at,
    generations, pop0, pop0_mean, activity, state_entropy, input_entropy, input_entropy_sd,
    states, score, pop0_series, state_counts and state_series (as in results.jsonl), and
    name, the rule's name.
    """
    if not verify:
        again = 0
    elif verify_generations is None:
        again = 4 * int(generations)
    else:
        again = int(verify_generations)
        if again < 1:
            raise ValueError("verify_generations: %d is out of range (1 to 4000000)" % again)
    row = json.loads(workbench._measure(generations, again))
    for k in ("k", "element", "rule"):
        row.pop(k, None)
    row["state_counts"] = {int(s): n for s, n in row.get("state_counts", {}).items()}
    row["state_series"] = {int(s): v for s, v in row.get("state_series", {}).items()}
    return row


def info(path):
    """A file the program reads, described as kineta-cli info --json describes it, as a dict.

    Rules, experiments, patterns of every form, palettes, bitmaps, evaluators, soundtracks,
    population logs, movies and rule strings. The file is read in a child process, so the
    workbench's world, rule and palette stay as they are. A file that cannot be read as its
    kind raises kineta.FileError with the batch tool's message; a file described with
    failures inside it (an embedded part out of range) is described, and its messages are
    in the 'messages' entry.
    """
    name = os.fspath(path)
    status, out, err = _kineta._info(name)
    messages = _messages(err, "kineta-cli: ")
    messages = [m[len("info: "):] if m.startswith("info: ") else m for m in messages]
    described = None
    text = out.decode("utf-8", "replace").strip()
    if text:
        try:
            described = json.loads(text)
        except ValueError:
            described = None
    if described is None:
        if status < 0:
            raise Error(err.decode("utf-8", "replace"))
        e = FileError("\n".join(messages) or "cannot describe %s" % name)
        e.filename = name if isinstance(name, str) else os.fsdecode(name)
        raise e
    if messages:
        described["messages"] = messages
    return described
