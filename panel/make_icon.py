#!/usr/bin/env python3
"""Draws the panel's icon: a sine wave over a blue tile, with a level bar; writes a 16-colour
.ico file with a 32x32 and a 16x16 image.  Usage: make_icon.py OUTPUT.ico"""
import math
import struct
import sys

# The classic 16-colour palette (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, GREY, GREEN, YELLOW, WHITE, RED = 0, 4, 8, 10, 11, 15, 9


def pixel(size, x, y):
    """Colour index of pixel (x, y), y downwards, or None for transparent."""
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    corner = 0.18
    dx = max(corner - u, u - (1 - corner), 0)
    dy = max(corner - v, v - (1 - corner), 0)
    if dx * dx + dy * dy > corner * corner:
        return None
    edge = 1.0 / size
    if dx * dx + dy * dy > (corner - edge) ** 2 or min(u, v, 1 - u, 1 - v) < edge:
        return BLACK
    # Level bar at the right: green below, red at the top.
    if 0.78 <= u <= 0.88 and v >= 0.2 and v <= 0.85:
        return RED if v < 0.35 else GREEN
    if u < 0.72:
        wave = 0.5 - 0.28 * math.sin(2 * math.pi * (u - 0.1) / 0.55)
        if abs(v - wave) < 1.2 / size + 0.02:
            return YELLOW
        if abs(v - 0.5) < 0.5 / size:
            return GREY
    return NAVY


def image(size):
    rows = [[pixel(size, x, y) for x in range(size)] for y in range(size)]
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colour = bytearray()
    mask = bytearray()
    mask_row_bytes = ((size + 31) // 32) * 4
    for row in reversed(rows):  # bottom-up
        for x in range(0, size, 2):
            hi = row[x] if row[x] is not None else 0
            lo = row[x + 1] if row[x + 1] is not None else 0
            colour.append(hi << 4 | lo)
        bits = bytearray(mask_row_bytes)
        for x, c in enumerate(row):
            if c is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + palette + bytes(colour) + bytes(mask)


def main():
    images = [image(32), image(16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
