#!/usr/bin/env python3
"""Draws the program's 128 x 128 icon and stores it as wenk_tray_128.ico.

The picture: a rounded teal square with a light "W" stroke. The ICO holds one uncompressed
32-bit image (BGRA rows bottom-up plus the 1-bit mask), so the build reads it back without loss.
Run: python3 host/icons/make_icon.py
"""
import math
import pathlib
import struct

SIZE = 128
OUT = pathlib.Path(__file__).resolve().parent / "wenk_tray_128.ico"


def rounded_square_coverage(x, y, inset=6.0, radius=26.0):
    """Fraction of the pixel centred at (x, y) inside the rounded square (4x4 supersampling)."""
    hits = 0
    for sy in range(4):
        for sx in range(4):
            px = x + (sx + 0.5) / 4
            py = y + (sy + 0.5) / 4
            lo, hi = inset + radius, SIZE - inset - radius
            cx = min(max(px, lo), hi)
            cy = min(max(py, lo), hi)
            if (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2 and inset <= px <= SIZE - inset and inset <= py <= SIZE - inset:
                hits += 1
    return hits / 16


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


W_POINTS = [(30, 38), (46, 92), (64, 52), (82, 92), (98, 38)]


def w_coverage(x, y, half_width=7.0):
    d = min(segment_distance(x + 0.5, y + 0.5, *W_POINTS[i], *W_POINTS[i + 1]) for i in range(len(W_POINTS) - 1))
    return max(0.0, min(1.0, half_width + 0.5 - d))


def pixel(x, y):
    base = rounded_square_coverage(x, y)
    if base == 0:
        return (0, 0, 0, 0)
    t = y / (SIZE - 1)  # vertical gradient, teal to deep blue
    r, g, b = 20 + 10 * t, 170 - 70 * t, 160 + 40 * t
    w = w_coverage(x, y)
    r, g, b = (c * (1 - w) + 250 * w for c in (r, g, b))
    return (round(r), round(g), round(b), round(255 * base))


def ico_bytes(rgba_rows):
    xor = bytearray()
    for row in reversed(rgba_rows):  # bottom-up, BGRA
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask_row = ((SIZE + 31) // 32) * 4
    mask = bytes(mask_row * SIZE)  # all zero: the alpha channel decides
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + mask
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return icondir + entry + image


def main():
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    OUT.write_bytes(ico_bytes(rows))
    print("wrote", OUT)


if __name__ == "__main__":
    main()
