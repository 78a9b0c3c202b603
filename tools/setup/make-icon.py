#!/usr/bin/env python3
"""Draws the setup program's icon and writes it as a Windows .ico file.

usage: make-icon.py OUTPUT.ico

Four images (16, 32, 48 and 128 pixels), each a 32-bit BGRA bitmap with its AND mask: a blue
rounded square with a white bridge arch over three piano keys. Pure Python and deterministic, so
the build makes the same bytes everywhere.
"""
import math
import struct
import sys

SIZES = (16, 32, 48, 128)
SUPERSAMPLE = 4


def inside_rounded_square(x, y, radius):
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius**2


def shade(x, y):
    """The colour (r, g, b, a) at a point of the unit square, y growing downwards."""
    if not inside_rounded_square(x, y, 0.18):
        return (0, 0, 0, 0)
    # The arch: a ring around (0.5, 0.78) above its centre line.
    distance = math.hypot(x - 0.5, y - 0.78)
    if y <= 0.78 and 0.26 <= distance <= 0.36:
        return (255, 255, 255, 255)
    # The deck and three keys below it.
    if 0.74 <= y <= 0.80 and 0.10 <= x <= 0.90:
        return (255, 255, 255, 255)
    for left in (0.30, 0.45, 0.60):
        if 0.52 <= y <= 0.72 and left <= x <= left + 0.10:
            return (255, 255, 255, 255)
    top, bottom = (58, 110, 235), (24, 52, 150)
    mix = [round(t + (b - t) * y) for t, b in zip(top, bottom)]
    return (*mix, 255)


def render(size):
    """Rows of premultiplied-free BGRA pixels, top row first."""
    rows = []
    samples = SUPERSAMPLE * SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = (px + (sx + 0.5) / SUPERSAMPLE) / size
                    y = (py + (sy + 0.5) / SUPERSAMPLE) / size
                    r, g, b, a = shade(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / samples
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(c / acc[3]) for c in acc[2::-1]) + (round(alpha),))
        rows.append(row)
    return rows


def bitmap(size):
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(c for pixel in row for c in pixel) for row in reversed(rows))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    images = [bitmap(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as handle:
        handle.write(out)


if __name__ == "__main__":
    main()
