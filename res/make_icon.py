#!/usr/bin/env python3
"""Draws TavrelAdmin's icon, a blue tile with a white "T" and a golden key, from one set of
shapes on a 32-unit grid, and writes it twice:

- TavrelAdmin.ico: 16, 24, 32, 48 and 256 pixel images in 32-bit colour with alpha,
  anti-aliased (8 x 8 samples a pixel); 256 as PNG, the others as bitmaps with an AND mask,
  as Windows keeps them;
- TavrelAdmin.svg: the same shapes as a scalable image (the Linux desktop's icon).

Below 32 pixels the key is drawn without its outline, which would eat it there.

Usage: make_icon.py [OUTPUT_DIR]   (default: the folder of this script)
"""
import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)

TILE_EDGE = (0x12, 0x2E, 0x6B)
TILE = (0x2A, 0x62, 0xC9)
TILE_LIGHT = (0x4A, 0x84, 0xE6)
LETTER = (0xFF, 0xFF, 0xFF)
SHADOW = (0x12, 0x2E, 0x6B)
KEY = (0xF5, 0xC5, 0x2C)
KEY_EDGE = (0x8A, 0x62, 0x06)


class RoundedRect:
    def __init__(self, x0, y0, x1, y1, r):
        self.x0, self.y0, self.x1, self.y1, self.r = x0, y0, x1, y1, r

    def contains(self, x, y):
        if not (self.x0 <= x <= self.x1 and self.y0 <= y <= self.y1):
            return False
        cx = min(max(x, self.x0 + self.r), self.x1 - self.r)
        cy = min(max(y, self.y0 + self.r), self.y1 - self.r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= self.r * self.r

    def svg(self, fill):
        return (f'<rect x="{self.x0}" y="{self.y0}" width="{self.x1 - self.x0}" '
                f'height="{self.y1 - self.y0}" rx="{self.r}" fill="{fill}"/>')


class Rect(RoundedRect):
    def __init__(self, x0, y0, x1, y1):
        super().__init__(x0, y0, x1, y1, 0)

    def svg(self, fill):
        return (f'<rect x="{self.x0}" y="{self.y0}" width="{self.x1 - self.x0}" '
                f'height="{self.y1 - self.y0}" fill="{fill}"/>')


class Circle:
    def __init__(self, cx, cy, r):
        self.cx, self.cy, self.r = cx, cy, r

    def contains(self, x, y):
        return (x - self.cx) ** 2 + (y - self.cy) ** 2 <= self.r * self.r

    def svg(self, fill):
        return f'<circle cx="{self.cx}" cy="{self.cy}" r="{self.r}" fill="{fill}"/>'


class Band:
    """The upper part of a shape, for the tile's light."""

    def __init__(self, shape, y1):
        self.shape, self.y1 = shape, y1

    def contains(self, x, y):
        return y <= self.y1 and self.shape.contains(x, y)


def shapes(small):
    """(shape, colour) in painting order, later over earlier."""
    tile = RoundedRect(2.0, 2.0, 30.0, 30.0, 4.8)
    out = [
        (RoundedRect(0.5, 0.5, 31.5, 31.5, 6.0), TILE_EDGE),
        (tile, TILE),
        (Band(tile, 9.0), TILE_LIGHT),
        # The letter's shadow, then the letter.
        (Rect(6.0, 7.5, 22.0, 12.0), SHADOW),
        (Rect(11.5, 12.0, 16.5, 27.0), SHADOW),
        (Rect(4.5, 6.0, 20.5, 10.5), LETTER),
        (Rect(10.0, 10.5, 15.0, 25.5), LETTER),
    ]
    # The key: a ring with a hole, a shaft and two teeth; outlined where there is room.
    if small:
        out += [
            (Circle(23.0, 19.5, 5.2), KEY),
            (Rect(21.5, 23.5, 24.5, 30.5), KEY),
            (Rect(24.5, 25.5, 28.0, 27.5), KEY),
            (Rect(24.5, 28.5, 27.0, 30.5), KEY),
            (Circle(23.0, 19.5, 2.3), TILE_EDGE),
        ]
    else:
        out += [
            (Rect(21.0, 23.0, 25.0, 31.0), KEY_EDGE),
            (Rect(24.0, 25.5, 27.5, 28.0), KEY_EDGE),
            (Rect(24.0, 28.3, 26.5, 30.8), KEY_EDGE),
            (Circle(23.0, 19.5, 5.6), KEY_EDGE),
            (Circle(23.0, 19.5, 4.6), KEY),
            (Rect(21.8, 23.0, 24.2, 30.2), KEY),
            (Rect(24.2, 26.2, 26.8, 27.3), KEY),
            (Rect(24.2, 29.0, 25.8, 30.1), KEY),
            (Circle(23.0, 19.5, 2.3), KEY_EDGE),
            (Circle(23.0, 19.5, 1.7), TILE_EDGE),
        ]
    return out


def draw(size, samples=8):
    """Rows of (r, g, b, a) pixels, each the mean of samples x samples points."""
    drawing = list(reversed(shapes(size < 32)))  # topmost first
    scale = 32.0 / size
    n = samples * samples
    offsets = [(i + 0.5) / samples for i in range(samples)]
    image = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for oy in offsets:
                y = (py + oy) * scale
                for ox in offsets:
                    x = (px + ox) * scale
                    for shape, colour in drawing:
                        if shape.contains(x, y):
                            r += colour[0]
                            g += colour[1]
                            b += colour[2]
                            a += 1
                            break
            if a:
                # Colour is the mean of the covered samples; alpha is the coverage.
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                row.append((0, 0, 0, 0))
        image.append(row)
    return image


def png(image):
    size = len(image)
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in image)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(image):
    """BITMAPINFOHEADER, 32-bit BGRA colour bits and the 1-bpp AND mask, bottom-up."""
    size = len(image)
    mask_stride = ((size + 31) // 32) * 4
    colour = bytearray()
    mask = bytearray()
    for row in reversed(image):
        bits = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    return header + bytes(colour) + bytes(mask)


def ico(images):
    blobs = [png(image) if len(image) >= 256 else dib(image) for image in images]
    data = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for image, blob in zip(images, blobs):
        edge = len(image) % 256  # 0 stands for 256
        data += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        data += blob
    return bytes(data)


def svg():
    def hexcolour(c):
        return "#%02x%02x%02x" % c

    body = []
    for shape, colour in shapes(False):
        if isinstance(shape, Band):
            # The light: the tile's top, clipped at the band's lower edge.
            body.append(f'<clipPath id="light"><rect x="0" y="0" width="32" height="{shape.y1}"/>'
                        '</clipPath>')
            body.append(f'<g clip-path="url(#light)">{shape.shape.svg(hexcolour(colour))}</g>')
        else:
            body.append(shape.svg(hexcolour(colour)))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!-- TavrelAdmin\'s icon, written by res/make_icon.py with TavrelAdmin.ico. -->\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
            'viewBox="0 0 32 32">\n  ' + "\n  ".join(body) + "\n</svg>\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    images = [draw(size, 8 if size <= 48 else 4) for size in SIZES]
    with open(os.path.join(out, "TavrelAdmin.ico"), "wb") as f:
        f.write(ico(images))
    with open(os.path.join(out, "TavrelAdmin.svg"), "w", encoding="utf-8") as f:
        f.write(svg())


if __name__ == "__main__":
    main()
