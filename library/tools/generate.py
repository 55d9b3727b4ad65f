#!/usr/bin/python3
"""Builds the starter library: palettes, rule tables the algorithmic names cannot make,
starting patterns, and from them (through kineta-cli) the finished experiments; last the
index README.md. Everything is deterministic, so a second run writes identical files.

  generate.py --cli PATH/kineta-cli --modules DIR --out DIR

--modules is the folder holding the assembled own-code modules (og8.jco, blocks.jco)."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing but the library is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kfiles import (Requests, Rng, World, build_table, midi_file, midi_track,  # noqa: E402
                    palette_text, plane_byte, popcount, rule_file, state_of, HEIGHT, WIDTH)

# --- palettes ---------------------------------------------------------------------------


def scale(rgb):
    """8-bit colour to the palette's 6 bits."""
    return tuple(v * 63 // 255 for v in rgb)


def blend(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def ramp(stops, n):
    """n colours along a path through the stops (8-bit colours)."""
    out = []
    for i in range(n):
        pos = i * (len(stops) - 1) / max(n - 1, 1)
        k = min(int(pos), len(stops) - 2)
        out.append(blend(stops[k], stops[k + 1], pos - k))
    return out


def hue(h):
    """A fully saturated colour at hue h in [0, 1)."""
    h = (h % 1.0) * 6
    k = int(h)
    f = h - k
    v = [(255, 255 * f, 0), (255 * (1 - f), 255, 0), (0, 255, 255 * f),
         (0, 255 * (1 - f), 255), (255 * f, 0, 255), (255, 0, 255 * (1 - f))][k]
    return tuple(int(round(c)) for c in v)


def fill_rest(colours, fallback=(40, 40, 40)):
    """Entries not given show as a dim grey, so stray states stay visible."""
    return [scale(c) if c is not None else scale(fallback) for c in colours]


def pal_classic():
    # Plane 0 alive in green; with plane 1 as the previous generation, state 1 is a cell
    # just born, 2 one that just died and 3 one that stayed alive.
    c = [None] * 256
    c[0] = (0, 0, 0)
    c[1] = (60, 255, 60)
    c[2] = (200, 30, 30)
    c[3] = (235, 255, 235)
    return fill_rest(c)


def pal_trails():
    # Alive white-yellow; dead cells fade from orange through purple to black by age.
    c = [None] * 256
    c[0] = (0, 0, 0)
    fade = ramp([(20, 0, 35), (90, 20, 140), (200, 40, 90), (255, 150, 20)], 15)
    for t in range(16):
        c[2 * t + 1] = (255, 255, 210)
        if t:
            c[2 * t] = fade[t - 1]
    return fill_rest(c)


def pal_generations():
    # State 1 alive, even states 2..2N the refractory steps, fading from hot to cold.
    c = [None] * 256
    c[0] = (0, 0, 0)
    c[1] = (255, 255, 255)
    steps = ramp([(255, 220, 40), (230, 60, 20), (120, 20, 120), (20, 20, 90)], 12)
    for k in range(1, 128):
        c[2 * k] = steps[min(k, 12) - 1]
    for s in range(3, 256, 2):
        c[s] = (255, 255, 255)
    return fill_rest(c)


def pal_wires():
    c = [None] * 256
    c[0] = (8, 8, 16)
    c[1] = (255, 255, 255)     # electron head
    c[2] = (90, 200, 255)      # electron tail
    c[4] = (110, 70, 25)       # copper
    return fill_rest(c)


def pal_heat():
    # Temperatures 0-31 (planes 2-6) from black through red and yellow to white, whatever
    # the noise in plane 1; the fixed cells (plane 0) white when hot, blue when cold.
    c = [None] * 256
    heat_ramp = ramp([(0, 0, 0), (120, 0, 40), (230, 40, 0), (255, 180, 0), (255, 255, 230)], 32)
    for t in range(32):
        c[t << 2] = c[(t << 2) | 2] = heat_ramp[t]
    c[HOT], c[COLD] = (255, 255, 255), (40, 120, 255)
    return fill_rest(c)


def pal_rainbow16():
    # Sixteen hues for the sixteen-state worlds; the same hues repeat for the upper planes.
    c = [None] * 256
    c[0] = (0, 0, 0)
    for s in range(1, 256):
        c[s] = hue((s % 16 - 1) / 15.0 * 0.85)
    return fill_rest(c)


def pal_three():
    # The three parties coded as plane 0 (1), plane 4 (16) and neither (0).
    c = [None] * 256
    c[0] = (30, 70, 210)
    c[1] = (245, 200, 30)
    c[16] = (210, 30, 60)
    return fill_rest(c)


def pal_bands():
    # The texture counts columns in planes 1-6; plane 6 tells the band. Live cells bright,
    # the two kinds of band in two dark tints.
    c = []
    for s_ in range(256):
        band = (s_ >> 6) & 1
        if s_ & 1:
            c.append((90, 255, 90) if not band else (255, 190, 60))
        else:
            c.append((0, 0, 0) if not band else (30, 20, 45))
    return fill_rest(c)


def pal_planes():
    # Each of planes 0-3 adds its own colour: red, green, blue and a white glow.
    c = []
    for s_ in range(256):
        r = 200 if s_ & 1 else 0
        g = 200 if s_ & 2 else 0
        b = 220 if s_ & 4 else 0
        if s_ & 8:
            r, g, b = (min(v + 70, 255) for v in (r, g, b))
        c.append((r, g, b))
    return fill_rest(c)


def pal_four():
    c = [None] * 256
    for s_, col in enumerate([(0, 0, 0), (230, 40, 40), (250, 210, 40), (40, 190, 250)]):
        for hi in range(0, 256, 4):
            c[hi | s_] = col
    return fill_rest(c)


def pal_crystal():
    # Free cells (even states) dark; frozen cells (odd) coloured by the clock in planes 1-4.
    c = [None] * 256
    for t in range(16):
        c[2 * t] = (0, 0, 12)
        c[2 * t + 1] = hue(t / 16.0)
    return fill_rest(c)


def pal_sparks():
    # Plane 0 excited, planes 2-4 the refractory count; the noise planes do not show.
    c = []
    fade = ramp([(20, 40, 110), (110, 40, 170), (240, 90, 40), (255, 210, 80)], 4)
    for s_ in range(256):
        r = (s_ >> 2) & 7
        if s_ & 1:
            c.append((255, 255, 255))
        elif 1 <= r <= 4:
            c.append(fade[r - 1])
        else:
            c.append((0, 0, 0))
    return fill_rest(c)


def pal_sandpile():
    # Heights 0-3 in cool to warm colours, toppling heights bright, sources white.
    c = [None] * 256
    cols = [(0, 0, 0), (30, 90, 200), (60, 200, 120), (250, 200, 40),
            (255, 255, 255), (255, 255, 255), (255, 255, 255), (255, 255, 255)]
    for h in range(8):
        c[h] = cols[h]
        c[16 | h] = (255, 60, 200)
    return fill_rest(c)


def pal_sand():
    # Grains (plane 0) in earth colours banded by the height texture in planes 4-7; walls
    # (plane 1) grey, taps (planes 1 and 2) blue, on a night sky.
    c = []
    bands = ramp([(250, 215, 140), (200, 140, 70), (240, 195, 115), (160, 100, 55)], 16)
    for s_ in range(256):
        band = (s_ >> 4) & 15
        if s_ & 2:
            c.append((90, 140, 255) if s_ & 4 else (120, 120, 130))
        elif s_ & 1:
            c.append(bands[band])
        else:
            c.append((8, 8, 30))
    return fill_rest(c)


def pal_tumblers():
    # Only plane 1 shows: live cyan on black, whatever plane 0 does.
    c = [(120, 230, 255) if s_ & 2 else (0, 0, 0) for s_ in range(256)]
    return fill_rest(c)


PALETTES = {
    "classic": ("Life colours: green cells; plane 1 as born / died / stable history", pal_classic),
    "trails": ("white cells leaving trails that fade through orange and purple", pal_trails),
    "generations": ("white live cells, refractory states cooling from yellow to dark blue", pal_generations),
    "wires": ("dark board, dim copper wires, white electron heads with blue tails", pal_wires),
    "heat": ("temperatures from black through red and yellow to white; hot sources white, cold sinks blue", pal_heat),
    "rainbow16": ("sixteen hues for the sixteen-state worlds, black for state 0", pal_rainbow16),
    "three": ("three strong colours for the three-party worlds of the sum of 8", pal_three),
    "bands": ("green cells on black in the Life bands, gold on violet in the maze bands", pal_bands),
    "planes": ("planes 0, 1 and 2 add red, green and blue, plane 3 a white glow", pal_planes),
    "four": ("black, red, yellow and blue for the four-colour line", pal_four),
    "crystal": ("dark free cells; frozen cells in a hue that tells when they froze", pal_crystal),
    "sparks": ("white sparks, refractory cells fading from gold to blue", pal_sparks),
    "sandpile": ("sandpile heights 0-3 in black, blue, green and gold; sources magenta", pal_sandpile),
    "tumblers": ("cyan on black by plane 1 alone, for rules that hide a blinking plane 0", pal_tumblers),
    "sand": ("sand grains in banded earth colours on a night sky; grey walls, blue taps", pal_sand),
}

# --- tables -----------------------------------------------------------------------------


def life_like(birth, survive):
    """Two-dimensional eight-neighbour rule over plane 0; the other planes are cleared."""
    def f(own, nb):
        c = popcount(nb)
        alive = own & 0x80
        return 0x80 if (c in survive if alive else c in birth) else 0
    return f


def life_history(own, nb):
    # Plane 1 remembers plane 0 of the generation before.
    c = popcount(nb)
    alive = own & 0x80
    new = c == 3 or (alive and c == 2)
    return (0x80 if new else 0) | (0x01 if alive else 0)


def life_trails(own, nb):
    # Planes 1-4 count down from 15 after a cell dies: a fading trail.
    s = state_of(own)
    alive = s & 1
    t = (s >> 1) & 15
    c = popcount(nb)
    new = c == 3 or (alive and c == 2)
    t = 15 if new else max(t - 1, 0)
    return plane_byte((1 if new else 0) | (t << 1))


def wires(own, nb):
    # Empty 0, electron head 1 (plane 0, seen by the neighbours), tail 2, copper 4.
    s = state_of(own)
    if s == 1:
        return plane_byte(2)
    if s == 2:
        return plane_byte(4)
    if s == 4:
        return plane_byte(1 if popcount(nb) in (1, 2) else 4)
    return own


def sparks(own, nb):
    """Raindrops: an excitable medium lit by rare random sparks. Plane 0 is excited (the
    neighbours see it); planes 2-4 hold 1-4 while refractory, 5 and 6 while charging. Plane 1
    (random input) and planes 5-7 (random planes) are fresh noise every generation; a hit is
    all four set. A resting cell charges on a hit and fires on the third hit in a row, so
    sparks are rare; any excited neighbour fires it at once."""
    s = state_of(own)
    if s & 1:
        return plane_byte(4 << 2)
    v = (s >> 2) & 7
    if 1 <= v <= 4:
        return plane_byte((v - 1) << 2)
    if popcount(nb) >= 1:
        return plane_byte(1)
    hit = (s & 0xE2) == 0xE2
    if not hit:
        return 0
    if v == 6:
        return plane_byte(1)
    return plane_byte((6 if v == 5 else 5) << 2)


def banded(rule_a, rule_b):
    """Two life-like rules side by side: the horizontal texture counts x mod 64 in planes
    1-6, so plane 6 picks rule_b in every second band of 32 columns. The texture planes are
    kept."""
    def f(own, nb):
        keep = own & 0x3F
        rule = rule_b if own & 0x20 else rule_a
        return keep | rule(own, nb)
    return f


# Neighbour-sum worlds: the index is (planes 0-4 of the cell) * 2048 + S.

def sum_table(fn):
    """A 64K table from fn(own state planes 0-4, neighbour sum S) -> new state."""
    t = bytearray(65536)
    for v in range(32):
        for s_ in range(2048):
            t[(v << 11) | s_] = plane_byte(fn(v, s_))
    return t


A_, B_ = 1, 16   # colours of the three-party worlds: plane 0, plane 4, neither


def party(v):
    return 0 if v & A_ else (1 if v & B_ else 2)


def party_state(p):
    return (A_, B_, 0)[p]


def counts3(s_, n):
    na, nb = s_ & 15, (s_ >> 4) & 15
    return [na, nb, n - na - nb]


def rps(v, s_):
    # Each colour is eaten by the next: a cell changes to its predator when at least three
    # of its eight neighbours have that colour.
    p = party(v)
    c = counts3(s_, 8)
    q = (p + 1) % 3
    return party_state(q if c[q] >= 3 else p)


def vote3(v, s_):
    # Plurality of the nine cells; a tie keeps the cell's colour when it is among the
    # leaders, else goes to the first leader after it.
    p = party(v)
    c = counts3(s_, 8)
    c[p] += 1
    top = max(c)
    if c[p] == top:
        return party_state(p)
    for k in (1, 2):
        q = (p + k) % 3
        if c[q] == top:
            return party_state(q)


def crystal(v, s_):
    # Plane 0 frozen; planes 1-4 a clock that every free cell advances. A free cell with
    # exactly one frozen neighbour freezes and keeps the clock's value as its colour.
    if v & 1:
        return v
    clock = (v >> 1) & 15
    if s_ == 1:
        return 1 | (clock << 1)
    return ((clock + 1) & 15) << 1


HOT, COLD = 1 | (31 << 2), 1   # fixed cells: plane 0 set, planes 2-6 the temperature


def heat(v, s_):
    """Heat flow: every free cell takes the mean temperature of its four neighbours.
    Planes 2-6 hold the temperature (0-31), which the mask 124 shows the neighbours; plane
    1 is a random plane, fresh noise every generation, that rounds the mean up or down at
    random so that small differences still spread; plane 0 marks a fixed cell, whose plane
    2 tells a hot source from a cold sink (a cell cannot see its own planes 5-7)."""
    if v & 1:
        return HOT if v & 4 else COLD
    mean, frac = s_ >> 4, s_ & 15
    up = 1 if frac and v & 2 else 0
    return min(mean + up, 31) << 2


def sandpile(v, s_):
    # Planes 0-2 a height; a cell of 4 or more topples, one grain to each neighbour. The
    # mask shows only plane 2, so S is 4 per toppling neighbour. Plane 4 marks a source that
    # adds a grain every generation.
    h = v & 7
    h = (h - 4 if h >= 4 else h) + s_ // 4
    if v & 16:
        h = min(h + 1, 7)
        return h | 16
    return h


# One-dimensional worlds.

def elementary(code):
    # Left neighbour x-1 is neighbour bit 4, right neighbour x+1 bit 3, the cell plane 0.
    def f(own, nb):
        l, c, r = (nb >> 4) & 1, own >> 7, (nb >> 3) & 1
        return 0x80 if (code >> (4 * l + 2 * c + r)) & 1 else 0
    return f


def line_vote(own, nb):
    # A radius-3 density vote: a 0 looks left (itself, x-1, x-3), a 1 looks right (itself,
    # x+1, x+3), and takes the majority of the three.
    c = own >> 7
    if c:
        votes = c + ((nb >> 3) & 1) + ((nb >> 1) & 1)
    else:
        votes = c + ((nb >> 4) & 1) + ((nb >> 6) & 1)
    return 0x80 if votes >= 2 else 0


def cyclic4(own, nb):
    # Four colours in planes 0-1, radius 2: a cell moves on to the next colour when one of
    # its four neighbours already has it.
    s = state_of(own) & 3
    nxt = (s + 1) & 3
    ns = [(nb >> k) & 3 for k in (6, 4, 2, 0)]
    return plane_byte(nxt if nxt in ns else s)


def sums16(own, nb):
    # Sixteen colours, radius 1: the sum of the cell and its two neighbours, modulo 16.
    return plane_byte(((nb >> 4) + (state_of(own) & 15) + (nb & 15)) & 15)


def four_rules(codes):
    """Four elementary rules at once in the two-neighbour line: plane k of a cell follows
    rule codes[k] on plane k of itself and its neighbours."""
    def f(own, nb):
        s = state_of(own)
        new = 0
        for k, code in enumerate(codes):
            l, c, r = (nb >> (4 + k)) & 1, (s >> k) & 1, (nb >> k) & 1
            new |= ((code >> (4 * l + 2 * c + r)) & 1) << k
        return plane_byte(new)
    return f



# The block module (blocks.jco): the neighbour byte is phase << 6 | position << 4 |
# TL << 3 | TR << 2 | BL << 1 | BR for the 2 x 2 block the cell is in; position = 2 *
# (bottom row) + (right column).

def block_rule(transform, fixed=0):
    """A table from transform((TL, TR, BL, BR), phase) -> the block's new plane 0. Planes 1
    to 7 of a cell are kept; a cell with any of the fixed planes (plane-byte bits) set keeps
    its byte and counts as occupied."""
    def f(own, nb):
        if own & fixed:
            return own
        block = ((nb >> 3) & 1, (nb >> 2) & 1, (nb >> 1) & 1, nb & 1)
        new = transform(block, (nb >> 6) & 1)
        return (own & 0x7F) | (0x80 if new[(nb >> 4) & 3] else 0)
    return f


def sand_fall(block, phase):
    # Grains fall into an empty cell below, or else slide into an empty cell diagonally
    # below; cells of the bottom row never move.
    tl, tr, bl, br = block
    if tl and not bl:
        tl, bl = 0, 1
    if tr and not br:
        tr, br = 0, 1
    if tl and not br:
        tl, br = 0, 1
    elif tr and not bl:
        tr, bl = 0, 1
    return (tl, tr, bl, br)


def tumble(block, phase):
    # A reversible block rule: a block of exactly two live cells stays; any other block is
    # inverted, and one of three live cells is also turned half round.
    tl, tr, bl, br = block
    k = tl + tr + bl + br
    if k == 2:
        return block
    inv = (1 - tl, 1 - tr, 1 - bl, 1 - br)
    if k == 3:
        return (inv[3], inv[2], inv[1], inv[0])
    return inv


def tumblers(own, nb):
    """tumble on plane 0. The rule inverts empty blocks every generation, so plane 0 blinks;
    plane 1 holds plane 0 with that blinking undone (inverted in odd generations), and the
    palette shows only plane 1."""
    block = ((nb >> 3) & 1, (nb >> 2) & 1, (nb >> 1) & 1, nb & 1)
    phase = (nb >> 6) & 1
    new = tumble(block, phase)[(nb >> 4) & 3]
    shown = new ^ (1 - phase)
    return (0x80 if new else 0) | (0x01 if shown else 0)

# --- patterns ---------------------------------------------------------------------------

GOSPER_GUN = [
    "........................O...........",
    "......................O.O...........",
    "............OO......OO............OO",
    "...........O...O....OO............OO",
    "OO........O.....O...OO..............",
    "OO........O...O.OO....O.O...........",
    "..........O.....O.......O...........",
    "...........O...O....................",
    "............OO......................",
]

EATER = ["OO..", "O.O.", "..O.", "..OO"]

REPLICATOR = ["..OOO", ".O..O", "O...O", "O..O.", "OOO.."]


def soup(world, rng, x0, y0, w, h, num, den, state=1):
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            if rng.chance(num, den):
                world.set(x, y, state)


def pat_life_box():
    w = World()
    soup(w, Rng(11), 110, 60, 100, 80, 3, 8)
    return w


def pat_gun():
    w = World()
    w.put(20, 20, GOSPER_GUN)
    # A second gun, mirrored, firing down to the left across the first stream.
    mirrored = [row[::-1] for row in GOSPER_GUN]
    w.put(264, 20, mirrored)
    return w


def pat_replicator():
    w = World()
    w.put(157, 97, REPLICATOR)
    return w


def pat_seeds():
    w = World()
    w.put(150, 96, ["OO", "..", "..", ".O", ".O"])
    w.put(170, 100, ["O.O"])
    return w


def pat_box(num, den, seed, x0=80, y0=40, bw=160, bh=120):
    def make():
        w = World()
        soup(w, Rng(seed), x0, y0, bw, bh, num, den)
        return w
    return make


def pat_glyphs():
    # A small figure for the parity rule to copy.
    w = World()
    w.put(152, 94, [
        "OOO.O",
        "O...O",
        "OO.OO",
        "O...O",
        "O.OOO",
    ])
    return w


def pat_circuit():
    """Four clock loops of different lengths send electrons through diodes into four square
    spirals."""
    w = World()
    cu = 4

    def path(points):
        # Copper along straight segments between the given corners.
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            dx = (x1 > x0) - (x1 < x0)
            dy = (y1 > y0) - (y1 < y0)
            x, y = x0, y0
            w.set(x, y, cu)
            while (x, y) != (x1, y1):
                x += dx
                y += dy
                w.set(x, y, cu)

    def clock(x0, y0, side):
        # A square loop with one electron going round clockwise (period 4 * (side - 1));
        # the output leaves from the middle of its right side.
        e = side - 1
        path([(x0, y0), (x0 + e, y0), (x0 + e, y0 + e), (x0, y0 + e), (x0, y0)])
        w.set(x0 + 2, y0, 1)
        w.set(x0 + 1, y0, 2)
        return (x0 + side, y0 + side // 2)

    def diode(g, y):
        # In a horizontal wire: a gap at column g flanked by two pairs above and below lets
        # electrons pass rightwards only.
        w.set(g, y, 0)
        for x in (g - 1, g):
            w.set(x, y - 1, cu)
            w.set(x, y + 1, cu)

    def spiral(x0, y0, size):
        # Enters at the top-left corner and winds inwards with two empty cells between turns.
        pts = [(x0, y0)]
        x, y = x0, y0
        dirs = [(1, 0), (0, 1), (-1, 0), (0, -1)]
        lengths = [size - 1] * 3
        n = size - 4
        while n > 1:
            lengths += [n, n]
            n -= 3
        for k, length in enumerate(lengths):
            dx, dy = dirs[k % 4]
            x += dx * length
            y += dy * length
            pts.append((x, y))
        path(pts)

    size = 85
    spirals = [(70, 10), (180, 10), (70, 105), (180, 105)]
    for sx, sy in spirals:
        spiral(sx, sy, size)
    # Clock sides 5, 4, 7 and 9: periods 16, 12, 24 and 32. The routes to the right-hand
    # spirals run round the outside of those on the left.
    outs = [clock(4, 2, 5), clock(4, 30, 4), clock(4, 130, 7), clock(4, 180, 9)]
    routes = [
        [(175, outs[0][1]), (175, 10), (180, 10)],
        [(50, outs[1][1]), (50, 10), (70, 10)],
        [(50, outs[2][1]), (50, 105), (70, 105)],
        [(40, outs[3][1]), (40, 196), (175, 196), (175, 105), (180, 105)],
    ]
    for out, route in zip(outs, routes):
        path([out] + route)
        diode(out[0] + 12, out[1])
    return w


def pat_empty():
    return World()


def pat_parties(seed):
    def make():
        w = World()
        rng = Rng(seed)
        for y in range(HEIGHT):
            for x in range(WIDTH):
                w.set(x, y, party_state(rng.below(3)))
        return w
    return make


def pat_seed_cell():
    w = World()
    w.set(160, 100, 1)
    return w


def pat_heat():
    # Hot sources and cold sinks on a cold plate: a ring, bars and dots.
    w = World()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            d2 = (x - 90) ** 2 + (y - 100) ** 2
            if 900 <= d2 <= 1000:
                w.set(x, y, HOT)
    w.rect(200, 30, 4, 140, COLD)
    w.rect(250, 60, 50, 4, HOT)
    w.rect(250, 140, 50, 4, COLD)
    for k in range(5):
        w.rect(20 + 30 * k, 180, 3, 3, HOT if k % 2 else COLD)
    return w


def pat_sandpile():
    w = World()
    w.set(160, 100, 16)
    return w


def pat_line(states, seed=0, density=None, single=None):
    """Row 1 of a one-dimensional world (the current generation); the history rows below
    start empty."""
    def make():
        w = World()
        rng = Rng(seed)
        for x in range(WIDTH):
            if single is not None:
                v = single if x == WIDTH // 2 else 0
            elif density is not None:
                v = 1 if rng.chance(density[0], density[1]) else 0
            else:
                v = rng.below(states)
            w.set(x, 0, v)
        return w
    return make


def pat_sandbox():
    """Taps under the sky, pyramids standing on a broad mesa. Walls carry planes 0 and 1,
    taps planes 0 to 2: plane 0 makes the grains see them as occupied. Every wall cell rests
    on the three cells below it, or the block rule would shed grains from it; a tap has
    nothing below it and sheds one every other generation."""
    w = World()
    wall, tap = 3, 7

    def mesa(x0, x1, top):
        # Rows from the top down, one cell wider on each side per row, to the bottom row.
        for y in range(top, HEIGHT):
            d = y - top
            for x in range(x0 - d, x1 + d + 1):
                w.set(x, y, wall)

    mesa(60, 260, 170)
    mesa(110, 110, 120)
    mesa(210, 214, 135)
    for x in (80, 150, 151, 230, 290):
        w.set(x, 8, tap)
    # A first heap of sand dropped from above.
    soup(w, Rng(51), 140, 20, 40, 30, 1, 2)
    return w


def pat_tumblers():
    # A box of noise in an empty world; live cells have planes 0 and 1 (shown as live).
    w = World()
    soup(w, Rng(52), 120, 60, 80, 80, 1, 4, state=3)
    return w


def pat_rings():
    # Coloured rings round the centre, for the quarter-turning evaluator to scramble.
    w = World()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            r = int(((x - 159.5) ** 2 + (y - 99.5) ** 2) ** 0.5)
            w.set(x, y, 1 + (r // 6) % 15)
    return w


# --- the entries ------------------------------------------------------------------------

class Entry:
    def __init__(self, name, section, note, palette, seed=1, rule=None, table=None,
                 req=None, pattern=None, extra=(), module=None, sums=None, plain=None):
        self.name, self.section, self.note, self.palette = name, section, note, palette
        self.seed, self.rule, self.table, self.req = seed, rule, table, req
        self.sums = sums
        self.module = module  # an own-code module to embed, by name
        self.pattern, self.extra = pattern, list(extra)
        # A plain rule file instead of an experiment: it names its pattern and palette,
        # and plain is the README line of the pattern file written beside it.
        self.plain = plain


TWO_D = "Two-dimensional, eight neighbours"
HIDDEN = "Hidden planes: history, random input, textures"
SUMS = "Neighbour sums"
ONE_D = "One-dimensional worlds"
USER = "User evaluators: own-code modules and a plug-in"

ENTRIES = [
    Entry("life", TWO_D,
          "n(3323), the classic Life rule, from a random box: it spreads, then settles into "
          "blinkers, blocks and gliders that sail off across the wrapped world.",
          "classic", rule="n(3323)", pattern=pat_life_box),
    Entry("life-guns", TWO_D,
          "Two glider guns in an open world, each firing a glider every 30 generations: the two "
          "streams meet below the middle and annihilate in a flurry of debris, and what escapes "
          "leaves the world at its edges.",
          "classic", table=life_like({3}, {2, 3}), req=Requests(world=0), pattern=pat_gun),
    Entry("highlife", TWO_D,
          "B36/S23, Life with an extra birth on six neighbours: the small replicator in the centre "
          "copies itself along a diagonal in both directions, a growing chain of copies.",
          "classic", table=life_like({3, 6}, {2, 3}), req=Requests(world=0), pattern=pat_replicator),
    Entry("seeds", TWO_D,
          "n(2290), B2 with no survival: two tiny seeds explode into a fizzing carpet that fills the "
          "world within a few hundred generations.",
          "classic", rule="n(2290)", pattern=pat_seeds),
    Entry("firing", TWO_D,
          "n(12232): ready, firing, resting cells (one refractory state). A random box breaks up "
          "into streams of three-cell sparks racing in all four directions.",
          "generations", rule="n(12232)", pattern=pat_box(1, 3, 21)),
    Entry("streaks", TWO_D,
          "n(22235): two refractory states and survival on 3-5; live chains grow, shed coloured "
          "streaks and lock into a slowly crawling lacework.",
          "generations", rule="n(22235)", pattern=pat_box(1, 3, 22)),
    Entry("meanders", TWO_D,
          "n(52334): a Generations-style rule with five refractory steps, birth on 3 and survival "
          "on 3-4; the box grows into a carpet of hooks and diagonal stripes, each edged by its "
          "cooling refractory trail, that never stops rearranging itself.",
          "generations", rule="n(52334)", pattern=pat_box(1, 3, 23)),
    Entry("anneal", TWO_D,
          "t(976), the one-bit totalistic twisted majority: from even noise, blobs of each colour "
          "merge and their boundaries smooth out over thousands of generations.",
          "classic", rule="t(976)"),
    Entry("parity", TWO_D,
          "t(682): a cell is alive when an odd number of the nine cells is. At generations 8, 16, "
          "32 and 64 the small figure reappears as nine perfect copies, each time twice as far "
          "apart; in between, the copies are smeared into intricate patterns.",
          "classic", rule="t(682)", pattern=pat_glyphs),
    Entry("boil", TWO_D,
          "th(24): one-bit totalistic, alive on a count of 3 or 4, with history in plane 1. A "
          "small square swells into a round, forever boiling blob; the palette shows each "
          "generation's births green and deaths red.",
          "classic", rule="th(24)", pattern=pat_box(1, 2, 24, 140, 80, 40, 40)),
    Entry("random-75", TWO_D,
          "r(75), a random rule over 16 states made right after seeding with 1 (Alt+R makes "
          "others): most random rules die or boil, this one sends out small spaceships that "
          "travel in lanes up and down the world.",
          "rainbow16", rule="r(75)", pattern=pat_box(1, 3, 21)),
    Entry("life-history", HIDDEN,
          "Life that remembers: plane 1 holds last generation's plane 0, so new cells show green, "
          "dying ones red and steady ones white; gliders get a green nose and a red tail.",
          "classic", table=life_history, req=Requests(rseed=(0, 1), density=100)),
    Entry("life-trails", HIDDEN,
          "Life with a four-plane trail: each dead cell counts down from 15 in planes 1-4, so every "
          "glider drags a fading comet tail and still lifes glow on a dark ground.",
          "trails", table=life_trails, req=Requests(rseed=(0, 1), density=100)),
    Entry("wires", HIDDEN,
          "Electrons on copper: copper (plane 2) fires when one or two neighbours are heads, a head "
          "turns into a tail (plane 1) and back into copper. Four clocks of periods 16, 12, 24 and "
          "32 send electrons through diodes into four square spirals: trains of electrons wind "
          "inwards, spaced by their clock.",
          "wires", table=wires, pattern=pat_circuit),
    Entry("electrons", HIDDEN,
          "Not an experiment but a plain rule file with requests: it holds the electron table and "
          "names the pattern circuit and the palette wires, which the program loads from this "
          "folder. The same circuit as wires.jc.",
          "wires", table=wires, req=Requests(pattern="circuit", palette="wires"), pattern=pat_circuit,
          plain="the circuit of clocks, diodes and spirals as a pattern of its own (File > Load "
                "Pattern); it needs the electron rule, electrons.jc."),
    Entry("sparks", HIDDEN,
          "Raindrops from random input: plane 1 (random input) and planes 5-7 (random planes) get "
          "fresh noise every generation, and a resting cell that is hit three times in a row "
          "fires. Each spark spreads as a ring with a refractory wake; rings that meet cancel.",
          "sparks", table=sparks, req=Requests(rand=64, rbits=(5, 3)), pattern=pat_empty),
    Entry("bands", HIDDEN,
          "A texture as a map: the horizontal texture counts columns in planes 1-6, and plane 6 "
          "selects the rule: Life in one band of 32 columns, B3/S12345 mazes in the next. Watch "
          "the mazes fill their bands while Life churns beside them.",
          "bands", table=banded(life_like({3}, {2, 3}), life_like({3}, {1, 2, 3, 4, 5})),
          req=Requests(htext=(1, 6), rseed=(0, 1), density=128)),
    Entry("rock-paper-scissors", SUMS,
          "Sum of 8 with the neighbour mask 17: planes 0 and 4 code three colours, so the sum "
          "counts two of them separately. Each colour yields to the next when three neighbours "
          "have it; noise organises into rotating spirals.",
          "three", sums=rps, req=Requests(world=10, aux=17), pattern=pat_parties(31)),
    Entry("vote", SUMS,
          "Sum of 8, the same three colours as a plurality vote of the nine cells: the noise "
          "freezes within a few generations into a patchwork of territories with ragged borders.",
          "three", sums=vote3, req=Requests(world=10, aux=17), pattern=pat_parties(32)),
    Entry("crystal", SUMS,
          "Sum of 8 with the mask 1 (plane 0 only): a free cell with exactly one frozen neighbour "
          "freezes. From one seed grows a square snowflake; planes 1-4 carry a clock, so each "
          "layer keeps the colour of the moment it froze.",
          "crystal", sums=crystal, req=Requests(world=10, aux=1), pattern=pat_seed_cell),
    Entry("heat", SUMS,
          "Sum of 4 as heat flow: each free cell takes the mean temperature of its four "
          "neighbours (planes 2-6, shown to them by the mask 124), rounded by the random plane 1; "
          "plane 0 marks the fixed hot and cold cells. Heat spreads from the hot ring and bar "
          "into a shimmering steady glow that reaches across to the cold bars.",
          "heat", sums=heat, req=Requests(world=11, aux=124, rbits=(1, 1)), pattern=pat_heat),
    Entry("sandpile", SUMS,
          "Sum of 4 as a sandpile: a cell of height 4 or more topples one grain onto each of its "
          "four neighbours (the mask 4 counts toppling neighbours). A source in the centre adds a "
          "grain every generation; the pile grows as a symmetric fractal carpet.",
          "sandpile", sums=sandpile, req=Requests(world=11, aux=4), pattern=pat_sandpile),
    Entry("rule30", ONE_D,
          "Elementary rule 30 in the eight-neighbour line (left neighbour bit 4, right bit 3): "
          "from one cell, a triangle with an ordered left edge and chaos inside.",
          "classic", table=elementary(30), req=Requests(world=3), pattern=pat_line(2, single=1)),
    Entry("rule90", ONE_D,
          "Elementary rule 90, each cell the exclusive or of its two neighbours: from one cell, "
          "a Sierpinski triangle that scrolls down as the history grows.",
          "classic", table=elementary(90), req=Requests(world=3), pattern=pat_line(2, single=1)),
    Entry("rule110", ONE_D,
          "Elementary rule 110 from a random line: a regular background crossed by gliders that "
          "collide and make new ones.",
          "classic", table=elementary(110), req=Requests(world=3), pattern=pat_line(2, seed=41)),
    Entry("line-vote", ONE_D,
          "A radius-3 density vote in the eight-neighbour line, started at 42 % density: black and "
          "green regions meet along sloping borders, and the majority, black, takes over the line.",
          "classic", table=line_vote, req=Requests(world=3), pattern=pat_line(2, seed=42, density=(42, 100))),
    Entry("cyclic4", ONE_D,
          "Four colours in the four-neighbour line (2 bits each): a cell moves on to the next colour "
          "when one of its four neighbours has it. Noise organises into travelling colour waves.",
          "four", table=cyclic4, req=Requests(world=5), pattern=pat_line(4, seed=43)),
    Entry("sums16", ONE_D,
          "Sixteen colours in the two-neighbour line (4 bits each): each cell becomes the sum of "
          "itself and its neighbours modulo 16. One cell unfolds into nested triangles of every "
          "size in colour.",
          "rainbow16", table=sums16, req=Requests(world=9), pattern=pat_line(16, single=1)),
    Entry("four-rules", ONE_D,
          "The two-neighbour line runs four elementary rules at once, one per plane: 90 in plane "
          "0 (red), 30 in plane 1 (green), 150 in plane 2 (blue), 110 in plane 3 (glow). From one "
          "cell holding all four, the overlaid triangles mix their colours.",
          "planes", table=four_rules((90, 30, 150, 110)), req=Requests(world=9),
          pattern=pat_line(16, single=15)),
    Entry("sand", USER,
          "The own-code module blocks.jco, embedded in the file, runs a block rule: 2 x 2 blocks "
          "on a grid that shifts every generation. Grains fall and slide, taps (blue) pour, and "
          "heaps build up with 45-degree slopes on the pyramids and spill over the mesa.",
          "sand", table=block_rule(sand_fall, fixed=0x01), req=Requests(world=12, vtext=(4, 4)),
          pattern=pat_sandbox, module="blocks"),
    Entry("tumblers", USER,
          "blocks.jco with a reversible block rule: a block of two live cells stays, any other is "
          "inverted, and one of three is also turned half round. Small gliders escape from the "
          "box of noise up, down, left and right and wrap round the world, while the box slowly "
          "rounds off. Plane 0 blinks with the inversions; the palette shows plane 1, where the "
          "table undoes them.",
          "tumblers", table=tumblers, req=Requests(world=13), pattern=pat_tumblers, module="blocks"),
    Entry("symmetric", USER,
          "The own-code module og8.jco computes the eight-neighbour world in 16-bit code; here "
          "B3678/S34678, a rule that treats live and dead alike: from noise grow blobs of both "
          "that smooth their outlines and slowly merge.",
          "classic", table=life_like({3, 6, 7, 8}, {3, 4, 6, 7, 8}), req=Requests(world=13),
          module="og8"),
    Entry("spinquad", USER,
          "The sample plug-in spinquad (a native library the rule names; the program asks before "
          "loading it) turns the four quarters of every 40 x 40 block each generation: the rings "
          "break into a mosaic and come back every fourth generation.",
          "rainbow16", table=life_like({3}, {2, 3}), req=Requests(world=13, evaluator="spinquad"),
          pattern=pat_rings),
]


# --- the soundtrack ---------------------------------------------------------------------

SOUNDTRACK_NOTE = ("a soundtrack of our own for File > Load Sound Track: Start plays an opening "
                   "phrase on the glockenspiel, then, for every repetition, one of four body "
                   "phrases (marimba, vibraphone, flute, pizzicato strings) chosen at random and "
                   "sometimes an octave up, and a closing phrase on the celesta when the world "
                   "stops.")


def soundtrack():
    """Track 0 is left to the tempo map; 1-4 are the body, 5 the opening, 6 the closing.
    The player counts 4 ms per tick whatever the file says, so a beat of 120 ticks is about
    half a second."""
    beat = 120
    penta = [0, 2, 4, 7, 9]

    def note_of(degree, base):
        return base + 12 * (degree // 5) + penta[degree % 5]

    def phrase(channel, program, base, degrees, lengths, velocity, chord=()):
        ev = [(0, (0xC0 | channel, program))]
        for d, length in zip(degrees, lengths):
            notes = [note_of(d, base)] + [note_of(d + c, base) for c in chord]
            for k, n in enumerate(notes):
                ev.append((0, (0x90 | channel, n, velocity - 8 * k)))
            ticks = length * beat // 2
            for k, n in enumerate(notes):
                ev.append((ticks if k == 0 else 0, (0x80 | channel, n, 0)))
        return midi_track(ev)

    rng = Rng(71)
    walk = [0]
    for _ in range(15):
        walk.append(max(0, min(9, walk[-1] + rng.below(5) - 2)))
    tracks = [
        midi_track([(0, (0xFF, 0x03, len(b"Kineta starter")) + tuple(b"Kineta starter"))]),
        phrase(0, 12, 60, [0, 2, 4, 7, 9, 7, 4, 2, 0, 3, 5, 8, 10, 8, 5, 3], [1] * 16, 96),
        phrase(1, 11, 60, walk, [1, 1, 2] * 5 + [1], 80, chord=(2,)),
        phrase(2, 73, 72, [4, 3, 2, 0, 2, 3, 4, 4, 5, 4, 2, 1], [2, 1, 1, 2, 1, 1, 2, 2, 2, 1, 1, 4], 88),
        phrase(3, 45, 48, [0, 0, 4, 4, 2, 2, 5, 5, 3, 3, 7, 7, 5, 4, 2, 0], [1] * 16, 100),
        phrase(4, 9, 72, [0, 2, 4, 5, 7, 9, 10], [1, 1, 1, 1, 1, 1, 4], 90),
        phrase(5, 8, 72, [10, 9, 7, 5, 4, 2, 0], [1, 1, 1, 1, 1, 2, 6], 90, chord=(2, 4)),
    ]
    return midi_file(tracks)


# --- patterns in other programs' formats -------------------------------------------------

class Foreign:
    """A pattern written as an RLE file by the program itself, naming a rule string (with
    the world's grid) that other programs read too."""
    def __init__(self, name, rule, note, pattern):
        self.name, self.rule, self.note, self.pattern = name, rule, note, pattern


def pat_gosper_gun():
    w = World()
    w.put(40, 30, GOSPER_GUN)
    return w


def pat_day_and_night():
    # Half-density noise: Day & Night treats live and dead alike, so blobs of both grow.
    w = World()
    soup(w, Rng(23), 100, 50, 120, 100, 1, 2)
    return w


FOREIGN = "Patterns in RLE, the format other programs share"

FOREIGN_PATTERNS = [
    Foreign("gosper-gun", "B3/S23:P320,200",
            "The Gosper glider gun in Life on the bounded plane: a glider every 30 generations "
            "sails down to the right and vanishes at the bottom edge.", pat_gosper_gun),
    Foreign("highlife-replicator", "B36/S23:T320,200",
            "HighLife's replicator on the torus: it copies itself along the diagonal both ways, "
            "and the copies multiply into diagonal trails that wrap round the world.", pat_replicator),
    Foreign("day-and-night", "B3678/S34678:T320,200",
            "Day & Night from a box of half-density noise: live and dead regions behave alike, "
            "so blobs of both grow, merge and smooth their borders.", pat_day_and_night),
]


def build_foreign(f, cli, out, work):
    src = os.path.join(work, f.name + ".jcp")
    with open(src, "wb") as fh:
        fh.write(f.pattern().compressed_text())
    run_cli(cli, ["--rule", f.rule, "--pattern", src, "--save-pattern", os.path.join(out, f.name + ".rle")], work)


# --- running ----------------------------------------------------------------------------

def run_cli(cli, args, cwd):
    proc = subprocess.run([cli] + args, cwd=cwd, capture_output=True, text=True)
    if proc.returncode != 0:
        sys.exit("kineta-cli %s failed (%d):\n%s%s" % (" ".join(args), proc.returncode,
                                                        proc.stdout, proc.stderr))


def build_plain(e, cli, out, work):
    """A rule file that requests a pattern and a palette by name; the pattern is saved
    beside it by the program, from the generated text form."""
    with open(os.path.join(out, e.name + ".jc"), "wb") as f:
        f.write(rule_file(build_table(e.table), e.req))
    src = os.path.join(work, e.req.pattern + ".jcp")
    with open(src, "wb") as f:
        f.write(e.pattern().compressed_text())
    run_cli(cli, ["--pattern", src, "--save-pattern", os.path.join(out, e.req.pattern + ".jcp")], work)


def build_entry(e, cli, modules, out, work):
    if e.plain:
        build_plain(e, cli, out, work)
        return
    args = ["--seed", str(e.seed)]
    if e.rule:
        args += ["--rule", e.rule]
    else:
        table = sum_table(e.sums) if e.sums else build_table(e.table)
        module = None
        if e.module:
            with open(os.path.join(modules, e.module + ".jco"), "rb") as f:
                module = f.read()
        if e.req and e.req.evaluator:
            # The rule names a plug-in, looked for beside the rule file.
            shutil.copy(os.path.join(modules, e.req.evaluator + ".jco"), work)
            args.insert(0, "--allow-native-evaluators")
        path = os.path.join(work, e.name + ".jc")
        with open(path, "wb") as f:
            f.write(rule_file(table, e.req, module=module))
        args += ["--rule", path]
    if e.pattern:
        path = os.path.join(work, e.name + ".jcp")
        with open(path, "wb") as f:
            f.write(e.pattern().compressed_text())
        args += ["--pattern", path]
    args += e.extra
    args += ["--palette", os.path.join(out, e.palette + ".jcc")]
    args += ["--save-experiment", os.path.join(out, e.name + ".jc")]
    run_cli(cli, args, work)


README_HEAD = """# The starter library

Experiments (a rule with its starting pattern and palette in one `.jc` file), a plain rule
that names its pattern and palette, colour palettes (`.jcc`) and a soundtrack (`.mid`). Everything here is made by
`tools/generate.py` (run by the build target `library`), so it can be regenerated exactly.

Open one with File > Load Rule... (Ctrl+L) and press Enter to run it; Enter again stops,
Space steps. Experiments whose rule asks for an initial random fill (`life-history.jc`,
`life-trails.jc`, `bands.jc`) lay fresh noise each time they are loaded; the others start
from the same embedded pattern every time. From the batch tool: `kineta-cli --rule life.jc -n 500 --screenshot life.png`.

`spinquad.jc` names the plug-in `spinquad.jco`, a native shared library that lies beside it.
Loading a rule that names a native library asks first ("... which runs as native code. Load
it?"); answer Yes to run it. The batch tool refuses unless it is given
`--allow-native-evaluators`. Own-code modules embedded in a rule file (`sand.jc`,
`tumblers.jc`, `symmetric.jc`) always run inside the program's emulator and need no
permission.

The `.rle` files are patterns in the format other programs share; open them with File >
Load Pattern... (Ctrl+P). Each names its rule (such as `B36/S23:T320,200`), which is loaded
with it, and other programs open the same files.

One line per file: what to watch for.
"""


def write_readme(out):
    lines = [README_HEAD]
    sections = []
    for e in ENTRIES:
        if e.section not in sections:
            sections.append(e.section)
    for s in sections:
        lines += ["## " + s, ""]
        for e in ENTRIES:
            if e.section == s:
                lines.append("- `%s.jc` — %s" % (e.name, e.note))
                if e.plain:
                    lines.append("- `%s.jcp` — %s" % (e.req.pattern, e.plain))
        lines.append("")
    lines += ["## " + FOREIGN, ""]
    for f in FOREIGN_PATTERNS:
        lines.append("- `%s.rle` — %s (`%s`)" % (f.name, f.note, f.rule))
    lines.append("")
    lines += ["## Palettes", ""]
    for name, (note, _) in PALETTES.items():
        lines.append("- `%s.jcc` — %s" % (name, note))
    lines += ["", "## Soundtrack", "", "- `soundtrack.mid` — " + SOUNDTRACK_NOTE, ""]
    with open(os.path.join(out, "README.md"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cli", required=True)
    ap.add_argument("--modules", default="")
    ap.add_argument("--out", required=True)
    ap.add_argument("--only", default="", help="comma-separated entry names (for tuning)")
    a = ap.parse_args()
    out = os.path.abspath(a.out)
    cli = os.path.abspath(a.cli)
    os.makedirs(out, exist_ok=True)
    for name, (_, make) in PALETTES.items():
        with open(os.path.join(out, name + ".jcc"), "wb") as f:
            f.write(palette_text(make()))
    with open(os.path.join(out, "soundtrack.mid"), "wb") as f:
        f.write(soundtrack())
    only = set(filter(None, a.only.split(",")))
    work = tempfile.mkdtemp(prefix="kineta-library-")
    try:
        for e in ENTRIES:
            if not only or e.name in only:
                build_entry(e, cli, os.path.abspath(a.modules), out, work)
        for f in FOREIGN_PATTERNS:
            if not only or f.name in only:
                build_foreign(f, cli, out, work)
    finally:
        shutil.rmtree(work)
    write_readme(out)


if __name__ == "__main__":
    main()
