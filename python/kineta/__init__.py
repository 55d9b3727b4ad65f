"""Kineta Workshop from Python: the cellular-automaton workbench with NumPy arrays.

    import kineta
    wb = kineta.Workbench(seed=1)      # the one workbench of this process
    wb.load_rule("n(3323)")            # Life
    wb.run(100)
    cells = wb.states()                # 200 x 320 uint8 array of states
    wb.resize(2048, 2048)              # a larger world: arrays of shape (2048, 2048)

Everything kineta-cli does is a method of Workbench. Failures raise kineta.Error with the
program's own message (kineta.FileError, also an OSError, when a file is the cause);
diagnostics such as pattern syntax errors are issued as kineta.Diagnostic warnings.

kineta.explore, kineta.measure and kineta.info bind the rule explorer and kineta-cli info;
kineta.widget(wb) is an interactive view for Jupyter (with ipywidgets).
"""

import atexit as _atexit
import numbers as _numbers
import os as _os
from typing import NamedTuple as _NamedTuple, Optional as _Optional

from . import _kineta, _paths
from ._kineta import Diagnostic, Error, FileError, encode_png, WIDTH, HEIGHT, __version__
from .animation import Animation, animate
from .research import explore, info, measure
from .widget import WorldView, widget

__all__ = ["Workbench", "Error", "FileError", "Diagnostic", "Animation", "animate", "encode_png",
           "plane_mask", "WIDTH", "HEIGHT", "Settled", "explore", "measure", "info", "widget",
           "WorldView", "LIBRARY"]

# The starter library's folder: KINETA_LIBRARY from the environment if set, else the one
# that came with this copy of the package (the build tree's, or the installed one).
LIBRARY = _os.environ.get("KINETA_LIBRARY") or _os.path.normpath(
    _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), _paths.LIBRARY))

# What a run may record, and the default bound on what a recording may take.
_RECORDABLE = ("population", "states")
RECORD_MAX_BYTES = 1 << 30


class Settled(_NamedTuple):
    """What run_until_settled found.

    kind: 'dies' (empty and staying so), 'fixed', 'periodic', or None when the world did not
    settle within the generations allowed; generation: the first generation of the fixed
    world or of the cycle (on the workbench's count), None if unsettled; period: 1 for a
    fixed world, the cycle's length, 0 if unsettled; generations: how many were run.
    """
    kind: _Optional[str]
    generation: _Optional[int]
    period: int
    generations: int


def plane_mask(planes):
    """Planes as a state-form mask (bit k = plane k).

    planes is a plane number, an iterable of plane numbers (a range, a list), 'all', 'none'
    or None (no planes), or text as kineta-cli writes it: '0,2,5' or '1-3'.
    """
    if planes is None:
        return 0
    if isinstance(planes, str):
        text = planes.strip()
        if text == "all":
            return 0xFF
        if text in ("none", ""):
            return 0
        mask = 0
        for part in text.split(","):
            lo, sep, hi = part.partition("-")
            try:
                a = int(lo)
                b = int(hi) if sep else a
            except ValueError:
                raise ValueError("'%s' is not a plane list such as '0,2,5' or '1-3'" % planes) from None
            if b < a:
                raise ValueError("plane range '%s' runs backwards" % part)
            for k in range(a, b + 1):
                mask |= _plane_bit(k)
        return mask
    if isinstance(planes, bool):
        raise TypeError("planes: expected a plane number or a list of them, not a bool")
    if isinstance(planes, _numbers.Integral):
        return _plane_bit(int(planes))
    mask = 0
    for k in planes:
        if isinstance(k, bool) or not isinstance(k, _numbers.Integral):
            raise TypeError("planes: %r is not a plane number" % (k,))
        mask |= _plane_bit(int(k))
    return mask


def _plane_bit(k):
    if not 0 <= k <= 7:
        raise ValueError("plane %d is out of range (0 to 7)" % k)
    return 1 << k


class _Keep:
    def __repr__(self):
        return "KEEP"


# A texture row not given: it keeps what the dialog shows.
_KEEP = _Keep()


class Workbench(_kineta._Workbench):
    __doc__ = _kineta._Workbench.__doc__
    _the = None

    def __new__(cls, seed=None):
        """The one workbench of this process, made on the first call."""
        if Workbench._the is None:
            Workbench._the = super().__new__(cls)
        return Workbench._the

    def __init__(self, seed=None):
        """Start the workbench (once); with seed, seed it as kineta-cli --seed seed does."""
        if not getattr(self, "_started", False):
            super().__init__()
            self._started = True
            _atexit.register(self._shutdown)
        if seed is not None:
            self.seed(seed)

    def __repr__(self):
        width, height = self.world_size
        size = "" if (width, height) == (WIDTH, HEIGHT) else " size=%dx%d" % (width, height)
        return "<kineta.Workbench rule=%r world=%s%s wrap=%s generation=%d>" % (
            self.rule_name, self.world_type, size, self.wrap, self.generation)

    def _repr_png_(self):
        """The world through its palette, for Jupyter: at zoom 2 up to 640 x 400 cells, then
        at zoom 1 up to 2048 a side, then zoomed out to a picture of at most 2048 a side."""
        width, height = self.world_size
        if width <= 640 and height <= 400:
            return self.png(zoom=2)
        k = 1
        while max(width, height) > 2048 * k:
            k *= 2
        return self.png(zoom=1 if k == 1 else "1:%d" % k)

    def run(self, n, *, progress=None, every=None, record=None, max_bytes=RECORD_MAX_BYTES):
        """Run n generations.

        The interpreter lock is released while the world runs, so other Python threads go
        on, and Ctrl+C (KeyboardInterrupt) stops the run between two generations, leaving
        the world whole. With progress, progress(done) is called after every `every`
        generations of this run (default 1000; done counts them); when it returns False the
        run stops there, an exception it raises ends the run.

        record='population' returns the number of cells in each state before the run and
        after every `every` generations (default 1) as an int64 array of shape
        (n // every + 1, 256); record='states' the world's states then as a uint8 array of
        shape (n // every + 1, height, width); record=('population', 'states') both, as a tuple
        in that order. A recording larger than max_bytes (1 GiB unless raised) is refused
        before the run. A run stopped early returns the rows recorded so far. With both
        progress and record, one `every` serves both (default 1).

        A failure during the run (an evaluator that fails, a movie that cannot be written)
        stops it and raises kineta.Error; a command in the callback that halts the run (a
        load) ends it too. Each generation writes the due population record and movie frame.
        """
        if record is None:
            wanted = ()
        elif isinstance(record, str):
            wanted = (record,)
        else:
            wanted = tuple(record)
        for w in wanted:
            if w not in _RECORDABLE:
                raise ValueError("record: %r is not one of %s" % (w, ", ".join(map(repr, _RECORDABLE))))
        if not wanted and record is not None:
            raise ValueError("record: name 'population', 'states' or both")
        if isinstance(n, bool) or not isinstance(n, _numbers.Integral):
            raise TypeError("run: n must be an integer, not %s" % type(n).__name__)
        counts, worlds = self._run(int(n), progress, every, "population" in wanted, "states" in wanted,
                                   int(max_bytes)) or (None, None)
        if not wanted:
            return None
        got = {"population": counts, "states": worlds}
        if isinstance(record, str):
            return got[record]
        return tuple(got[w] for w in wanted)

    def run_until_settled(self, max_generations, *, period_limit=1000, max_bytes=RECORD_MAX_BYTES):
        """Run until the world dies, stays fixed or repeats; at most max_generations.

        Every generation is compared with the one before (fixed) and, as the rule explorer
        does, with snapshots taken every 64 generations for period_limit generations each
        (1 to 65536), so a cycle of up to period_limit generations is found exactly, at most
        64 generations plus one period after it began. The world is left where the repeat
        was seen. Returns a kineta.Settled (kind, generation, period, generations).
        Ctrl+C stops it as it stops run(). The snapshots are copies of the world: where they
        would take more than max_bytes (1 GiB unless raised; a large world with a long
        period_limit) the run is refused before it starts.
        """
        r = self._run_until_settled(max_generations, period_limit, int(max_bytes))
        return Settled(r["kind"], r["generation"], r["period"], r["generations"])

    def texture(self, *, init=_KEEP, input=_KEEP, h=_KEEP, v=_KEEP, density=None):
        """Apply the Bit Plane Texture dialog's settings.

        init: planes of the initial random fill; input: planes that get fresh random bits
        every generation; h, v: planes of the horizontal and vertical textures; density:
        percentage of the initial fill (0 to 50). Each row of planes is one run of adjacent
        planes (see kineta.plane_mask for the forms; None for no planes); rows not given
        (KEEP) keep what the dialog would show.
        """
        def row(x):
            return None if x is _KEEP else plane_mask(x)
        self._texture(row(init), row(input), row(h), row(v), density)

    def clear_planes(self, planes):
        """Clear the given planes in every cell (kineta.plane_mask forms)."""
        self._clear_planes(plane_mask(planes))

    def set_planes(self, planes):
        """Set the given planes in every cell (kineta.plane_mask forms)."""
        self._set_planes(plane_mask(planes))

    def invert_planes(self, planes):
        """Invert the given planes in every cell (kineta.plane_mask forms)."""
        self._invert_planes(plane_mask(planes))

    def random_planes(self, planes, percent):
        """Fill the given planes at random, percent (0 to 100) of the cells set.

        As the Bit Plane Editor's Random: above 50 the planes are filled at 100 - percent and
        then inverted.
        """
        self._random_planes(plane_mask(planes), percent)

    def frames(self, generations, *, every=1, zoom=1):
        """Run and return what the window shows before and after each `every` generations.

        A list of RGB uint8 arrays, the first one the world as it is now.
        """
        if every < 1:
            raise ValueError("every must be at least 1")
        out = [self.image(zoom=zoom)]
        done = 0
        while done < generations:
            n = min(every, generations - done)
            self.run(n)
            done += n
            out.append(self.image(zoom=zoom))
        return out

