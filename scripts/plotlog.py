#!/usr/bin/python3
"""Plots a population log (.jch) as a small PNG: one line per chosen state, the
generation across, the number of cells up. Standard library only.

  plotlog.py LOG.jch OUT.png STATE=RRGGBB [STATE=RRGGBB ...]

Each STATE=RRGGBB draws the population of that state in that colour (hexadecimal)."""

import struct
import sys
import zlib

HEADER = b"Kineta population log\r\n\x1a"
RECORD = 532

# Digits 0-9 in a 3 x 5 font, one string of 15 bits per digit, rows from the top.
DIGITS = ["111101101101111", "010110010010111", "111001111100111", "111001111001111",
          "101101111001001", "111100111001111", "111100111101111", "111001001001001",
          "111101111101111", "111101111001111"]


def read_log(path):
    data = open(path, "rb").read()
    if not data.startswith(HEADER):
        sys.exit("%s is not a population log" % path)
    records = []
    for off in range(len(HEADER), len(data) - RECORD + 1, RECORD):
        gen = struct.unpack_from("<i", data, off + 16)[0]
        counts = struct.unpack_from("<256H", data, off + 20)
        records.append((gen, counts))
    if len(records) < 2:
        sys.exit("%s holds fewer than two records" % path)
    return records


class Canvas:
    def __init__(self, w, h, bg):
        self.w, self.h = w, h
        self.px = [list(bg) * w for _ in range(h)]

    def dot(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][3 * x:3 * x + 3] = c

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.dot(x0, y0, c)
            self.dot(x0, y0 + 1, c)
            if (x0, y0) == (x1, y1):
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def number(self, x, y, n, c, right=False):
        text = str(n)
        if right:
            x -= 4 * len(text) * 2
        for k, ch in enumerate(text):
            bits = DIGITS[int(ch)]
            for i, b in enumerate(bits):
                if b == "1":
                    for a in range(2):
                        for bb in range(2):
                            self.dot(x + k * 8 + (i % 3) * 2 + a, y + (i // 3) * 2 + bb, c)

    def png(self):
        raw = b"".join(b"\x00" + bytes(row) for row in self.px)

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def nice_top(v):
    step = 1
    while step * 10 <= v:
        step *= 10
    for m in (1, 2, 5, 10):
        if m * step >= v:
            return m * step
    return 10 * step


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    records = read_log(sys.argv[1])
    series = []
    for arg in sys.argv[3:]:
        state, colour = arg.split("=")
        rgb = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
        series.append((int(state), rgb))

    g0, g1 = records[0][0], records[-1][0]
    peak = max(max(c[s] for _, c in records) for s, _ in series)
    ytop = nice_top(max(peak, 1))
    # Room on the left for the longest count label.
    W, H, left, right, top, bottom = 480, 220, 8 * len(str(ytop)) + 12, 12, 12, 28
    cv = Canvas(W, H, (255, 255, 255))
    grey, dark = (200, 200, 200), (60, 60, 60)

    def X(g):
        return left + (g - g0) * (W - left - right - 1) // max(g1 - g0, 1)

    def Y(n):
        return H - bottom - n * (H - top - bottom - 1) // ytop

    for k in range(5):
        y = Y(ytop * k // 4)
        cv.line(left, y, W - right - 1, y, grey)
        cv.number(left - 6, y - 4, ytop * k // 4, dark, right=True)
    cv.line(left, top, left, H - bottom, dark)
    cv.line(left, H - bottom, W - right - 1, H - bottom, dark)
    cv.number(left, H - bottom + 8, g0, dark)
    cv.number(W - right, H - bottom + 8, g1, dark, right=True)
    for state, rgb in series:
        pts = [(X(g), Y(c[state])) for g, c in records]
        for (xa, ya), (xb, yb) in zip(pts, pts[1:]):
            cv.line(xa, ya, xb, yb, rgb)
    with open(sys.argv[2], "wb") as f:
        f.write(cv.png())


if __name__ == "__main__":
    main()
