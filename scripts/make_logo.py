#!/usr/bin/env python3
"""Draws the program's logo (src/ui/assets/logo.png): a violet rounded
square with a white open ring (a "C") and a dot, 64 x 64, anti-aliased by
supersampling. Standard library only."""
import math
import struct
import sys
import zlib

SIZE = 64
SS = 4  # samples per pixel on each axis


def inside_rounded_square(x, y, size, radius):
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def sample(x, y):
    """Colour (r, g, b, a) at a point of the 64 x 64 square."""
    if not inside_rounded_square(x, y, SIZE, 14):
        return (0, 0, 0, 0)
    # Background: violet, a little lighter towards the top left.
    t = (x + y) / (2 * SIZE)
    bg = (0.49 - 0.10 * t, 0.36 - 0.10 * t, 0.93 - 0.08 * t)
    cx, cy = 32.0, 32.0
    d = math.hypot(x - cx, y - cy)
    angle = math.degrees(math.atan2(y - cy, x - cx))
    # The ring, open on the right (between -40 and 40 degrees).
    if 14.0 <= d <= 21.0 and not (-40.0 < angle < 40.0):
        return (1.0, 1.0, 1.0, 1.0)
    # The dot in the opening.
    if math.hypot(x - 47.0, y - 32.0) <= 4.5:
        return (0.55, 0.95, 0.85, 1.0)
    return (*bg, 1.0)


def pixel(px, py):
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SS):
        for sx in range(SS):
            r, g, b, a = sample(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
            acc[0] += r * a
            acc[1] += g * a
            acc[2] += b * a
            acc[3] += a
    n = SS * SS
    alpha = acc[3] / n
    if alpha == 0:
        return (0, 0, 0, 0)
    return tuple(round(255 * c / acc[3]) for c in acc[:3]) + (round(255 * alpha),)


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "src/ui/assets/logo.png"
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(out, "wb") as f:
        f.write(png(rows))


if __name__ == "__main__":
    main()
