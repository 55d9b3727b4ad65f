"""Kineta Workshop from Python: the cellular-automaton workbench with NumPy arrays.

    import kineta
    wb = kineta.Workbench(seed=1)      # the one workbench of this process
    wb.load_rule("n(3323)")            # Life
    wb.run(100)
    cells = wb.states()                # 200 x 320 uint8 array of states

Everything kineta-cli does is a method of Workbench. Failures raise kineta.Error with the
program's own message (kineta.FileError, also an OSError, when a file is the cause);
diagnostics such as pattern syntax errors are issued as kineta.Diagnostic warnings.
"""

import atexit as _atexit
import numbers as _numbers

from . import _kineta
from ._kineta import Diagnostic, Error, FileError, encode_png, WIDTH, HEIGHT, __version__
from .animation import Animation, animate

__all__ = ["Workbench", "Error", "FileError", "Diagnostic", "Animation", "animate", "encode_png",
           "plane_mask", "WIDTH", "HEIGHT"]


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
        return "<kineta.Workbench rule=%r world=%s wrap=%s generation=%d>" % (
            self.rule_name, self.world_type, self.wrap, self.generation)

    def _repr_png_(self):
        """The world through its palette at zoom 2, for Jupyter."""
        return self.png(zoom=2)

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
        """Fill the given planes at random, percent of the cells set (above 50 as 100 - percent cleared)."""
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

