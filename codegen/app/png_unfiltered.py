#!/usr/bin/env python3
"""Writes PNG pictures again with every row unfiltered (filter type 0), the same pixels and chunks.

Usage: png_unfiltered.py PICTURE...  (each rewritten in place)

The window icon is decoded at every start before the first window: rows filtered by prediction (as
Qt's writer leaves them) cost its decoder 1.8 million instructions more than plain rows, for a file
that compresses a few kilobytes smaller.
"""
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunks(data):
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    at = 8
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfiltered_rows(raw, width, height, pixel_bytes):
    stride = width * pixel_bytes
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - pixel_bytes] if i >= pixel_bytes else 0
            up = previous[i]
            corner = previous[i - pixel_bytes] if i >= pixel_bytes else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xff
            elif kind == 2:
                line[i] = (line[i] + up) & 0xff
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xff
            elif kind == 4:
                line[i] = (line[i] + paeth(left, up, corner)) & 0xff
            elif kind != 0:
                raise ValueError('unknown row filter %d' % kind)
        rows.append(bytes(line))
        previous = line
    return rows


def rewrite(path):
    with open(path, 'rb') as f:
        data = f.read()
    parts = list(chunks(data))
    header = dict(parts)[b'IHDR']
    width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', header)
    if depth != 8 or interlace or colour not in CHANNELS:
        raise ValueError('%s: only 8-bit pictures without interlacing' % path)
    raw = zlib.decompress(b''.join(body for kind, body in parts if kind == b'IDAT'))
    rows = unfiltered_rows(raw, width, height, CHANNELS[colour])
    pixels = zlib.compress(b''.join(b'\0' + row for row in rows), 9)
    out = [b'\x89PNG\r\n\x1a\n']
    written = False
    for kind, body in parts:
        if kind == b'IDAT':
            if not written:
                out.append(chunk(b'IDAT', pixels))
                written = True
        else:
            out.append(chunk(kind, body))
    with open(path, 'wb') as f:
        f.write(b''.join(out))


if __name__ == '__main__':
    for picture in sys.argv[1:]:
        rewrite(picture)
