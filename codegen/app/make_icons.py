#!/usr/bin/env python3
"""Draws the empty image for the tray icon's blink and the one-pixel blank picture that stands in
for missing ones. Plain Python. (The window and tray icons are the logo, icon_art.txt.)

Usage: make_icons.py <output folder>
"""
import os
import struct
import sys
import zlib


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
    png(os.path.join(out, 'empty.png'), 16, bytes(16 * 16 * 4))
    blank_gif(os.path.join(out, 'blank.gif'))


if __name__ == '__main__':
    main()
