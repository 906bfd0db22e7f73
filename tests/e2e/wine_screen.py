#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads the weight of text and the colour of points on the screen (through
screen.py) or in a PNG picture, so that what Wine shows can be set beside the
Linux pictures.

  wine_screen.py ink X Y W H                 the ink of a rectangle of the screen
  wine_screen.py png-ink FILE X Y W H        the same in a PNG file
  wine_screen.py png-pixels FILE X,Y [...]   each point's colour as rrggbb

The ink is how much darker than the rectangle's commonest grey its pixels
are, in whole pixels' worth: a bold caption has about a quarter more than the
same caption set regular.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG as rows of (r, g, b)."""
    data = open(path, "rb").read()
    width, height, depth, kind = struct.unpack(">IIBB", data[16:26])
    if depth != 8 or kind not in (2, 6):
        sys.exit(f"wine_screen.py: {path}: only 8-bit RGB or RGBA pictures")
    step = 3 if kind == 2 else 4
    pos, packed = 8, b""
    while pos < len(data):
        (size,) = struct.unpack(">I", data[pos:pos + 4])
        if data[pos + 4:pos + 8] == b"IDAT":
            packed += data[pos + 8:pos + 8 + size]
        pos += 12 + size
    raw = zlib.decompress(packed)
    stride = width * step
    rows, prev = [], bytearray(stride)
    for j in range(height):
        kind_of_filter = raw[j * (stride + 1)]
        line = bytearray(raw[j * (stride + 1) + 1:(j + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = prev[i]
            c = prev[i - step] if i >= step else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + a) & 255
            elif kind_of_filter == 2:
                line[i] = (line[i] + b) & 255
            elif kind_of_filter == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind_of_filter == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[i * step:i * step + 3]) for i in range(width)])
        prev = line
    return rows


def grab(x, y, w, h):
    fd, path = tempfile.mkstemp(suffix=".png")
    os.close(fd)
    try:
        subprocess.run([sys.executable, os.path.join(HERE, "screen.py"), "png", path, str(x), str(y), str(w), str(h)],
                       check=True)
        return read_png(path)
    finally:
        os.unlink(path)


def ink(rows):
    greys = [(r * 299 + g * 587 + b * 114) // 1000 for row in rows for (r, g, b) in row]
    background = max(set(greys), key=greys.count)
    return sum(max(0, background - v) for v in greys) // 255


def main(args):
    if args[:1] == ["ink"] and len(args) == 5:
        print(ink(grab(*map(int, args[1:]))))
    elif args[:1] == ["png-ink"] and len(args) == 6:
        x, y, w, h = map(int, args[2:])
        print(ink([row[x:x + w] for row in read_png(args[1])[y:y + h]]))
    elif args[:1] == ["png-pixels"] and len(args) >= 3:
        rows = read_png(args[1])
        out = []
        for point in args[2:]:
            x, y = map(int, point.split(","))
            out.append("%02x%02x%02x" % rows[y][x])
        print(" ".join(out))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
