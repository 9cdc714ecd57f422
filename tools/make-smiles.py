#!/usr/bin/env python3
"""Draws the sample smile pictures of data/Smiles as small PNG files (no libraries needed)."""
import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 19


def png(pixels):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def face(mouth, wink=False):
    c = (SIZE - 1) / 2
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            d = math.hypot(x - c, y - c)
            px = (0, 0, 0, 0)
            if d <= c:
                px = (255, 214, 0, 255)
            if c - 1.2 < d <= c:
                px = (150, 100, 0, 255)
            eye_y = 6
            if (x in (6, 12) and y in (eye_y, eye_y + 1)) and not (wink and x == 12):
                px = (60, 40, 0, 255)
            if wink and x in (11, 12, 13) and y == eye_y + 1:
                px = (60, 40, 0, 255)
            if mouth(x - c, y - c):
                px = (120, 40, 0, 255)
            row.append(px)
        rows.append(row)
    return rows


def smile(dx, dy):
    return abs(math.hypot(dx, dy + 2) - 5.5) < 0.7 and dy > 1


def sad(dx, dy):
    return abs(math.hypot(dx, dy - 8.5) - 5.5) < 0.7 and dy < 6 and dy > 2


def grin(dx, dy):
    return dy >= 2 and dy <= 5 and abs(dx) <= 5 - (dy - 2)


pictures = {"smile.png": face(smile), "sad.png": face(sad), "wink.png": face(smile, wink=True), "grin.png": face(grin)}
folder = Path(sys.argv[1] if len(sys.argv) > 1 else "data/Smiles")
folder.mkdir(parents=True, exist_ok=True)
for name, pixels in pictures.items():
    (folder / name).write_bytes(png(pixels))
