#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""make-ico.py OUT.ico IN.png [IN.png ...]: a Windows icon holding the PNG
pictures as they are (Windows reads PNG entries in icons since Vista)."""
import struct
import sys


def size_of(png):
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("make-ico.py: not a PNG file")
    return struct.unpack(">II", png[16:24])


def main(out, inputs):
    pictures = [open(path, "rb").read() for path in inputs]
    offset = 6 + 16 * len(pictures)
    header = struct.pack("<HHH", 0, 1, len(pictures))
    entries = b""
    for png in pictures:
        width, height = size_of(png)
        # 0 stands for 256.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    with open(out, "wb") as f:
        f.write(header + entries + b"".join(pictures))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2:])
