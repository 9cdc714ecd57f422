#!/usr/bin/env python3
"""Draws the sample smile pictures of data/Smiles as small GIF files (no libraries needed)."""
import math
import sys
from pathlib import Path

SIZE = 19
PALETTE = [
    (255, 255, 255),  # 0 transparent
    (255, 214, 0),    # 1 face
    (150, 100, 0),    # 2 outline
    (60, 40, 0),      # 3 eyes
    (170, 40, 0),     # 4 mouth
    (80, 150, 255),   # 5 tear
    (230, 30, 60),    # 6 red
    (255, 255, 255),  # 7 white
    (60, 170, 60),    # 8 green
    (255, 120, 170),  # 9 pink
]


def gif(pixels):
    """An uncompressed GIF: 9-bit LZW codes with a clear code before the table would grow."""
    out = bytearray(b"GIF89a")
    out += SIZE.to_bytes(2, "little") * 2 + bytes([0xF7, 0, 0])
    for i in range(256):
        out += bytes(PALETTE[i] if i < len(PALETTE) else (0, 0, 0))
    out += bytes([0x21, 0xF9, 4, 1, 0, 0, 0, 0])  # index 0 is transparent
    out += bytes([0x2C]) + (0).to_bytes(2, "little") * 2 + SIZE.to_bytes(2, "little") * 2 + bytes([0])
    codes = []
    for n, index in enumerate(index for row in pixels for index in row):
        if n % 250 == 0:
            codes.append(256)
        codes.append(index)
    codes.append(257)
    bits, count, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += 9
        while count >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        data.append(bits & 0xFF)
    out += bytes([8])
    for i in range(0, len(data), 255):
        block = data[i:i + 255]
        out += bytes([len(block)]) + block
    out += bytes([0, 0x3B])
    return bytes(out)


def face(mouth, eyes="open", extra=None):
    c = (SIZE - 1) / 2
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            d = math.hypot(x - c, y - c)
            px = 0
            if d <= c:
                px = 1
            if c - 1.2 < d <= c:
                px = 2
            if y in (6, 7) and x in (6, 12):
                px = 3
            if eyes == "wink" and x in (11, 12, 13) and y in (6, 7):
                px = 3 if y == 7 else 1
            v = mouth(x - c, y - c)
            if v:
                px = v
            if extra:
                e = extra(x - c, y - c)
                if e:
                    px = e
            row.append(px)
        rows.append(row)
    return rows


def smile(dx, dy):
    return 4 if abs(math.hypot(dx, dy + 2) - 5.5) < 0.7 and dy > 1 else 0


def sad(dx, dy):
    return 4 if abs(math.hypot(dx, dy - 8.5) - 5.5) < 0.7 and 2 < dy < 6 else 0


def grin(dx, dy):
    return 4 if 2 <= dy <= 5 and abs(dx) <= 5 - (dy - 2) else 0


def tongue(dx, dy):
    if 4 <= dy <= 6 and -1 <= dx <= 2:
        return 6
    return smile(dx, dy)


def straight(dx, dy):
    return 4 if dy == 4 and abs(dx) <= 4 else 0


def tear(dx, dy):
    return 5 if -1 <= dx + 6 <= 0 and 0 <= dy <= 4 else 0


def kiss(dx, dy):
    return 6 if abs(math.hypot(dx, dy - 4)) < 1.8 else 0


def heart_cheeks(dx, dy):
    return 9 if abs(math.hypot(abs(dx) - 5.5, dy - 1.5)) < 1.3 else 0


def flower():
    c = (SIZE - 1) / 2
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            dx, dy = x - c, y - c
            d = math.hypot(dx, dy)
            angle = math.atan2(dy, dx)
            petal = 6.5 + 2.0 * math.cos(6 * angle)
            px = 0
            if d <= petal:
                px = 7
            if d <= 3:
                px = 1
            if y > c + 5 and abs(dx) < 1:
                px = 8
            row.append(px)
        rows.append(row)
    return rows


def fly():
    rows = face(smile, extra=lambda dx, dy: 8 if (abs(abs(dx) - 6) < 2.5 and -9 < dy < -4) else 0)
    return rows


pictures = {
    "smile.gif": face(smile),
    "sad.gif": face(sad),
    "wink.gif": face(smile, eyes="wink"),
    "grin.gif": face(grin),
    "tongue.gif": face(tongue),
    "neutral.gif": face(straight),
    "crybaby.gif": face(sad, extra=tear),
    "zasos.gif": face(kiss, extra=heart_cheeks),
    "romashka.gif": flower(),
    "canab_fly.gif": fly(),
}
folder = Path(sys.argv[1] if len(sys.argv) > 1 else "data/Smiles")
folder.mkdir(parents=True, exist_ok=True)
for name, pixels in pictures.items():
    (folder / name).write_bytes(gif(pixels))
