#!/usr/bin/env python3
"""Draws TavrelAdmin's icon and writes it as a 16-colour (4 bits per pixel) .ico with a
32x32 and a 16x16 image: a blue tile with a white "T" and a golden key.

Usage: make_icon.py [OUTPUT]   (default: TavrelAdmin.ico next to this script)
"""
import math
import os
import struct
import sys

# The standard 16-colour palette (index -> R, G, B).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, OLIVE, NAVY, SILVER, GREY, YELLOW, BLUE, WHITE = 0, 3, 4, 7, 8, 11, 12, 15
CLEAR = None  # transparent


def rounded_rect(x, y, x0, y0, x1, y1, r):
    """True when the pixel centre (x, y) lies in the rounded rectangle [x0, x1] x [y0, y1]."""
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def box(x, y, x0, y0, x1, y1):
    return x0 <= x <= x1 and y0 <= y <= y1


def draw(size):
    s = size / 32.0  # the artwork is drawn on a 32-unit grid

    def pixel(px, py):
        x, y = (px + 0.5) / s, (py + 0.5) / s
        # Key: ring with a hole, shaft and two teeth; drawn over everything else.
        # At 16 pixels the outline would eat the key: it is drawn in one colour there.
        small = size < 32
        kx, ky = 23.0, 19.5
        d = math.hypot(x - kx, y - ky)
        if d <= 5.2:
            if d <= (2.3 if small else 1.9):
                return NAVY
            return OLIVE if d > 4.0 and not small else YELLOW
        if box(x, y, 21.5, 23.5, 24.5, 30.5):
            edge = x < 22.3 or x > 23.7 or y > 29.7
            return OLIVE if edge and not small else YELLOW
        if box(x, y, 24.5, 26.0, 27.0, 27.5) or box(x, y, 24.5, 28.8, 26.0, 30.3):
            return YELLOW
        # Tile.
        if not rounded_rect(x, y, 0.5, 0.5, 31.5, 31.5, 6.0):
            return CLEAR
        if not rounded_rect(x, y, 2.0, 2.0, 30.0, 30.0, 4.8):
            return NAVY
        # The letter with its shadow.
        bar = (4.5, 6.0, 20.5, 10.5)
        stem = (10.0, 10.5, 15.0, 25.5)
        if box(x, y, *bar) or box(x, y, *stem):
            return WHITE
        if box(x - 1.5, y - 1.5, *bar) or box(x - 1.5, y - 1.5, *stem):
            return NAVY
        return BLUE

    return [[pixel(px, py) for px in range(size)] for py in range(size)]


def dib(image):
    """BITMAPINFOHEADER, palette, 4-bpp colour bits and the 1-bpp mask, bottom-up."""
    size = len(image)
    colour_stride = ((size * 4 + 31) // 32) * 4
    mask_stride = ((size + 31) // 32) * 4
    colour = bytearray()
    mask = bytearray()
    for row in reversed(image):
        line = bytearray(colour_stride)
        bits = bytearray(mask_stride)
        for x, c in enumerate(row):
            index = 0 if c is CLEAR else c
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if c is CLEAR:
                bits[x // 8] |= 0x80 >> (x % 8)
        colour += line
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                         len(colour) + len(mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    return header + palette + bytes(colour) + bytes(mask)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "TavrelAdmin.ico")
    images = [dib(draw(32)), dib(draw(16))]
    data = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, blob in zip((32, 16), images):
        data += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
    for blob in images:
        data += blob
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
