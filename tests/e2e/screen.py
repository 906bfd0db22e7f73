#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads what the X server shows, through Xlib (the root window's pixels).

  screen.py pixels X,Y [X,Y ...]   prints each point's colour as rrggbb
  screen.py png FILE [X Y W H]     writes the screen, or a part of it, as PNG
  screen.py count X Y W H RRGGBB [RRGGBB ...]
                                   prints how many pixels of a rectangle have each colour
  screen.py text X Y W H           prints a text's face, its colour and their contrast
                                   ratio: the rectangle's commonest colour, the commonest
                                   one besides it (the glyphs' strokes; their edges blend
                                   into the face in many shades) and the ratio as the
                                   accessibility guidelines define it, to two places
"""
import ctypes
import ctypes.util
import struct
import sys
import zlib

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2


def grab(x, y, w, h):
    """The pixels of a rectangle of the screen as rows of (r, g, b)."""
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("screen.py: cannot open the display")
    image = x11.XGetImage(display, x11.XDefaultRootWindow(display), x, y, w, h, ALL_PLANES, Z_PIXMAP)
    if not image:
        sys.exit("screen.py: XGetImage failed")
    rows = []
    for j in range(h):
        row = []
        for i in range(w):
            p = x11.XGetPixel(image, i, j)
            row.append(((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF))
        rows.append(row)
    x11.XDestroyImage(image)
    x11.XCloseDisplay(display)
    return rows


def write_png(path, rows):
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def luminance(colour):
    def linear(c):
        v = c / 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)))
    return (lb + 0.05) / (la + 0.05)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "pixels":
        points = [tuple(int(v) for v in a.split(",")) for a in sys.argv[2:]]
        x0 = min(p[0] for p in points)
        y0 = min(p[1] for p in points)
        rows = grab(x0, y0, max(p[0] for p in points) - x0 + 1, max(p[1] for p in points) - y0 + 1)
        print(" ".join("%02x%02x%02x" % rows[py - y0][px - x0] for px, py in points))
    elif len(sys.argv) in (3, 7) and sys.argv[1] == "png":
        if len(sys.argv) == 7:
            x, y, w, h = (int(v) for v in sys.argv[3:7])
        else:
            display = x11.XOpenDisplay(None)
            x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
            x, y, w, h = 0, 0, x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)
            x11.XCloseDisplay(display)
        write_png(sys.argv[2], grab(x, y, w, h))
    elif len(sys.argv) >= 7 and sys.argv[1] == "count":
        x, y, w, h = (int(v) for v in sys.argv[2:6])
        wanted = [tuple(int(c[i:i + 2], 16) for i in (0, 2, 4)) for c in sys.argv[6:]]
        seen = {}
        for row in grab(x, y, w, h):
            for px in row:
                seen[px] = seen.get(px, 0) + 1
        print(" ".join(str(seen.get(c, 0)) for c in wanted))
    elif len(sys.argv) in (6, 7) and sys.argv[1] == "text":
        x, y, w, h = (int(v) for v in sys.argv[2:6])
        seen = {}
        for row in grab(x, y, w, h):
            for px in row:
                seen[px] = seen.get(px, 0) + 1
        ranked = sorted(seen, key=lambda c: -seen[c])
        face = ranked[0]
        if len(sys.argv) > 6:
            print(" ".join("%02x%02x%02x:%d:%.2f" % (c + (seen[c], contrast(face, c))) for c in ranked[:12]))
        # A push button's face is a gradient, in shades close to one another.
        strokes = [c for c in ranked[1:] if contrast(face, c) >= 1.25]
        text = strokes[0] if strokes else face
        print("%02x%02x%02x %02x%02x%02x %.2f" % (face + text + (contrast(face, text),)))
    else:
        sys.exit(__doc__)


main()
