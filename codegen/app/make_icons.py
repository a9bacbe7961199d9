#!/usr/bin/env python3
"""Draws the program's icons: the window icon, its large variant for the tray, an empty image
for the tray icon's blink and the one-pixel blank picture that stands in for missing ones. Plain Python: a rounded square with a speech bubble, anti-aliased by
sampling every pixel 4 x 4 times.

Usage: make_icons.py <output folder>
"""
import os
import struct
import sys
import zlib

SAMPLES = 4


def png(path, size, pixels):
    """pixels: bytes of RGBA rows."""
    raw = bytearray()
    stride = size * 4
    for y in range(size):
        raw.append(0)
        raw += pixels[y * stride:(y + 1) * stride]

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)

    data = b'\x89PNG\r\n\x1a\n'
    data += chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(bytes(raw), 9))
    data += chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(data)


def inside_rounded(x, y, size, radius):
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_bubble(x, y, size):
    # An ellipse with a tail at its lower left.
    cx, cy = size * 0.5, size * 0.45
    rx, ry = size * 0.30, size * 0.23
    if ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0:
        return True
    # Tail: a triangle below the ellipse.
    ax, ay = size * 0.30, size * 0.58
    bx, by = size * 0.44, size * 0.64
    tx, ty = size * 0.25, size * 0.78
    d = (by - ty) * (ax - tx) + (tx - bx) * (ay - ty)
    if d == 0:
        return False
    l1 = ((by - ty) * (x - tx) + (tx - bx) * (y - ty)) / d
    l2 = ((ty - ay) * (x - tx) + (ax - tx) * (y - ty)) / d
    return l1 >= 0 and l2 >= 0 and l1 + l2 <= 1


def draw(size, big):
    top = (64, 160, 230) if not big else (44, 165, 224)
    bottom = (28, 110, 196) if not big else (20, 120, 200)
    radius = size * (0.22 if not big else 0.5)
    pixels = bytearray(size * size * 4)
    step = 1.0 / SAMPLES
    for y in range(size):
        t = y / max(size - 1, 1)
        background = [int(top[i] + (bottom[i] - top[i]) * t) for i in range(3)]
        for x in range(size):
            cover = 0
            white = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px = x + (sx + 0.5) * step
                    py = y + (sy + 0.5) * step
                    if inside_rounded(px, py, size, radius):
                        cover += 1
                        if inside_bubble(px, py, size):
                            white += 1
            total = SAMPLES * SAMPLES
            offset = (y * size + x) * 4
            if cover:
                w = white / cover
                for i in range(3):
                    pixels[offset + i] = int(background[i] * (1 - w) + 255 * w)
                pixels[offset + 3] = int(255 * cover / total)
    return bytes(pixels)


def blank_gif(path):
    """A 1 x 1 GIF whose one pixel is white."""
    data = b'GIF89a' + struct.pack('<HHBBB', 1, 1, 0x80, 0, 0)
    data += bytes([255, 255, 255, 255, 255, 255])  # two palette entries
    data += b'!\xf9\x04\x00\x00\x00\x00\x00'
    data += b',' + struct.pack('<HHHHB', 0, 0, 1, 1, 0)
    data += bytes([2, 2, 0x44, 0x01, 0]) + b';'
    with open(path, 'wb') as f:
        f.write(data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    size = 256
    png(os.path.join(out, 'pexichat_icon256.png'), size, draw(size, False))
    png(os.path.join(out, 'pexichat_icon256big.png'), size, draw(size, True))
    png(os.path.join(out, 'empty.png'), 16, bytes(16 * 16 * 4))
    blank_gif(os.path.join(out, 'blank.gif'))


if __name__ == '__main__':
    main()
