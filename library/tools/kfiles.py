"""Writers for the program's file formats, as the library generator needs them: rule files
(run-coded pages and request records), experiments assembled from a rule part, a saved
pattern and a palette, compressed text patterns and text palettes. Standard library only.

Cells are handled as states (bit k = plane k); files that hold plane bytes get them
through plane_byte()."""

import struct

# Rule file opcodes.
RLUNCOMP, RLRUN, RLONEB, RLUNCS, RLCOPYB, RLEND = 1, 2, 3, 4, 5, 6
RSHTEXT, RSVTEXT, RSRAND, RSPAT, RSPAL, RSEPAT, RSEPAL, RSRSEED, RSOCODE, RSEOCODE = range(64, 74)

ROW = 322
WIDTH, HEIGHT = 320, 200
NONE = 255  # a request byte that asks for nothing


def plane_byte(state):
    """The byte a cell of this state is stored as: plane 0 in bit 7, plane k in bit k - 1."""
    state &= 0xFF
    return ((state >> 1) | (state << 7)) & 0xFF


def state_of(byte):
    byte &= 0xFF
    return ((byte << 1) | (byte >> 7)) & 0xFF


def popcount(v):
    return bin(v).count("1")


# --- rule files -------------------------------------------------------------------------

def pagerun(page):
    """Run-coded form of one 256-entry page: runs of three or more, literal stretches
    that end where four equal entries begin."""
    out = bytearray()
    i, n = 0, len(page)
    while i < n:
        c = page[i]
        run = 1
        while i + run < n and page[i + run] == c:
            run += 1
        if run >= 3:
            out += bytes((RLRUN, run - 1, c))
            i += run
            continue
        end = n
        for q in range(i + 1, n - 3):
            if page[q] == page[q + 1] == page[q + 2] == page[q + 3]:
                end = q
                break
        length = end - i
        if length == 1:
            out += bytes((RLONEB, c))
        else:
            out += bytes((RLUNCS, length - 1)) + bytes(page[i:end])
        i = end
    return bytes(out)


def table_bytes(table):
    """The 256 pages in order, each a copy of the lowest equal earlier page or run-coded."""
    assert len(table) == 65536
    out = bytearray()
    seen = {}
    for p in range(256):
        page = bytes(table[p * 256:(p + 1) * 256])
        if page in seen:
            out += bytes((RLCOPYB, seen[page]))
        else:
            seen[page] = p
            out += pagerun(page)
    return bytes(out)


def _string_record(op, text):
    data = text.encode("ascii")
    assert len(data) < 256
    return bytes((op, len(data))) + data


def _signed_byte(v):
    return v & 0xFF


class Requests:
    """What a rule asks of the world. Plane runs are (lowest plane, count); None asks for
    nothing. world, rand and aux are the three trailing bytes (-1 = no request)."""

    def __init__(self, world=-1, rand=-1, aux=-1, htext=None, vtext=None, rbits=None,
                 rseed=None, density=NONE, pattern=None, palette=None, evaluator=None):
        self.world, self.rand, self.aux = world, rand, aux
        self.htext, self.vtext, self.rbits, self.rseed = htext, vtext, rbits, rseed
        self.density = density
        self.pattern, self.palette, self.evaluator = pattern, palette, evaluator


def _pair(run):
    return (NONE, NONE) if run is None else (run[0], run[1])


def rule_file(table, req=None, module=None, experiment=None):
    """A rule file in the order the program saves one. module: an own-code image to embed
    (RSEOCODE and the module record). experiment: (pattern bytes, palette bytes) to append,
    their offsets recorded in the two leading records."""
    req = req or Requests()
    head = bytearray()
    if experiment is not None:
        head += bytes((RSEPAT,)) + struct.pack("<i", 0) + bytes((RSEPAL,)) + struct.pack("<i", 0)
    ocode_at = None
    if module is not None:
        ocode_at = len(head) + 1
        head += bytes((RSEOCODE,)) + struct.pack("<i", 0)
    body = bytearray(table_bytes(table))
    body += bytes((RSHTEXT,) + _pair(req.htext))
    body += bytes((RSVTEXT,) + _pair(req.vtext))
    body += bytes((RSRAND,) + _pair(req.rbits))
    body += bytes((RSRSEED,) + _pair(req.rseed) + (req.density,))
    if req.pattern:
        body += _string_record(RSPAT, req.pattern)
    if req.palette:
        body += _string_record(RSPAL, req.palette)
    if req.evaluator:
        body += _string_record(RSOCODE, req.evaluator)
    body += bytes((RLEND, _signed_byte(req.world), _signed_byte(req.rand), _signed_byte(req.aux)))
    data = head + body
    if module is not None:
        assert len(module) <= 32511
        struct.pack_into("<i", data, ocode_at, len(data))
        data += struct.pack("<h", len(module)) + bytes(module)
    if experiment is not None:
        pattern, palette = experiment
        struct.pack_into("<i", data, 1, len(data))
        data += pattern
        struct.pack_into("<i", data, 6, len(data))
        data += palette
    return bytes(data)


def build_table(fn):
    """A 64K table from fn(own byte, neighbour byte) -> new byte."""
    t = bytearray(65536)
    for own in range(256):
        base = own << 8
        for nb in range(256):
            t[base | nb] = fn(own, nb) & 0xFF
    return t


# --- patterns ---------------------------------------------------------------------------

class World:
    """A 320 x 200 world of states, with helpers to draw into it."""

    def __init__(self, fill=0):
        self.cells = [bytearray([fill]) * WIDTH for _ in range(HEIGHT)]

    def set(self, x, y, state):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            self.cells[y][x] = state & 0xFF

    def get(self, x, y):
        return self.cells[y][x]

    def put(self, x0, y0, rows, states=None):
        """Draws a figure given as text rows; '.' and ' ' leave a cell alone, any other
        character sets the state states[char] (1 when not given)."""
        for dy, line in enumerate(rows):
            for dx, ch in enumerate(line):
                if ch in ". ":
                    continue
                self.set(x0 + dx, y0 + dy, (states or {}).get(ch, 1))

    def rect(self, x0, y0, w, h, state):
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                self.set(x, y, state)

    def compressed_text(self):
        """The compressed text form: '*' and groups count,state (hex), runs over the whole
        visible block including the zero border columns."""
        block = []
        for row in self.cells:
            block.append(0)
            block.extend(row)
            block.append(0)
        out = ["*"]
        line = 1
        i = 0
        while i < len(block):
            j = i
            while j < len(block) and block[j] == block[i]:
                j += 1
            group = "%u,%X " % (j - i, block[i])
            out.append(group)
            line += len(group)
            if line > 70:
                out.append("\r\n")
                line = 0
            i = j
        out.append("\r\n\r\n")
        return "".join(out).encode("ascii")


# --- palettes ---------------------------------------------------------------------------

def palette_text(colours):
    """256 (r, g, b) entries, 0..63, in the text form with a CGA column."""
    assert len(colours) == 256
    lines = ["3;R    G    B   CGA\r\n"]
    for i, (r, g, b) in enumerate(colours):
        assert all(0 <= v <= 63 for v in (r, g, b)), (i, r, g, b)
        lines.append("%3d  %3d  %3d    %d    ; %3d\r\n" % (r, g, b, 0, i))
    return "".join(lines).encode("ascii")


# --- soundtracks ------------------------------------------------------------------------

def _vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def midi_track(events):
    """A track chunk from (delta ticks, event bytes) pairs; the end of track is added."""
    body = bytearray()
    for delta, ev in events:
        body += _vlq(delta) + bytes(ev)
    body += _vlq(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def midi_file(tracks, division=96):
    """A format-1 Standard MIDI File of the given track chunks."""
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), division) + b"".join(tracks)


class Rng:
    """A small deterministic generator (xorshift32), so that generated files do not depend
    on the Python version."""

    def __init__(self, seed):
        self.s = (seed * 2654435761 + 1) & 0xFFFFFFFF or 1

    def next(self):
        s = self.s
        s ^= (s << 13) & 0xFFFFFFFF
        s ^= s >> 17
        s ^= (s << 5) & 0xFFFFFFFF
        self.s = s
        return s

    def below(self, n):
        return self.next() % n

    def chance(self, num, den):
        return self.below(den) < num
