#!/usr/bin/env python3
"""Draws the loading animation of the waiting box: twelve dots on a circle whose shades turn round,
one frame per step, written as a looping GIF. Plain Python: every pixel is sampled 4 x 4 times
and the GIF's LZW coding is done here.

Usage: make_loading_gif.py <output file>
"""
import math
import struct
import sys

SIZE = 100
DOTS = 12
FRAMES = 12
DELAY = 8  # hundredths of a second
SAMPLES = 4
SHADES = 16  # palette: white, then shades of the dot colour from light to full
DOT_COLOUR = (100, 174, 111)
BACKGROUND = (255, 255, 255)


def palette():
    colours = [BACKGROUND]
    for i in range(1, SHADES):
        a = i / (SHADES - 1)
        colours.append(tuple(round(b + (d - b) * a) for b, d in zip(BACKGROUND, DOT_COLOUR)))
    return colours


def frame(step):
    """Palette indices of one frame: the dot at `step` is full, the ones behind it fade out."""
    radius = SIZE * 0.32
    dot = SIZE * 0.075
    centres = []
    for i in range(DOTS):
        angle = 2 * math.pi * i / DOTS - math.pi / 2
        age = (step - i) % DOTS
        strength = max(0.15, 1.0 - age / DOTS)
        centres.append((SIZE / 2 + radius * math.cos(angle), SIZE / 2 + radius * math.sin(angle), strength))
    pixels = bytearray(SIZE * SIZE)
    for y in range(SIZE):
        for x in range(SIZE):
            cover = 0.0
            for cx, cy, strength in centres:
                if abs(x + 0.5 - cx) > dot + 1 or abs(y + 0.5 - cy) > dot + 1:
                    continue
                inside = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        px = x + (sx + 0.5) / SAMPLES
                        py = y + (sy + 0.5) / SAMPLES
                        if (px - cx) ** 2 + (py - cy) ** 2 <= dot * dot:
                            inside += 1
                cover = max(cover, strength * inside / (SAMPLES * SAMPLES))
            pixels[y * SIZE + x] = round(cover * (SHADES - 1))
    return bytes(pixels)


def lzw(indices, min_code_size):
    """GIF's variable-length LZW coding, packed into sub-blocks of at most 255 bytes."""
    clear = 1 << min_code_size
    end = clear + 1
    table = {bytes([i]): i for i in range(clear)}
    next_code = end + 1
    code_size = min_code_size + 1
    out = bytearray()
    bits = 0
    nbits = 0

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += code_size
        while nbits >= 8:
            out.append(bits & 0xff)
            bits >>= 8
            nbits -= 8

    emit(clear)
    current = b''
    for value in indices:
        candidate = current + bytes([value])
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << code_size) and code_size < 12:
                code_size += 1
        else:
            emit(clear)
            table = {bytes([i]): i for i in range(clear)}
            next_code = end + 1
            code_size = min_code_size + 1
        current = bytes([value])
    if current:
        emit(table[current])
    emit(end)
    if nbits:
        out.append(bits & 0xff)
    blocks = bytearray()
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks.append(len(chunk))
        blocks += chunk
    blocks.append(0)
    return bytes(blocks)


def main():
    colours = palette()
    depth = 4  # 16 colours
    data = bytearray(b'GIF89a')
    data += struct.pack('<HHBBB', SIZE, SIZE, 0x80 | ((depth - 1) << 4) | (depth - 1), 0, 0)
    for colour in colours + [BACKGROUND] * ((1 << depth) - len(colours)):
        data += bytes(colour)
    data += b'\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'  # loop for ever
    for step in range(FRAMES):
        data += struct.pack('<BBBBHBB', 0x21, 0xf9, 4, 0x04, DELAY, 0, 0)
        data += struct.pack('<BHHHHB', 0x2c, 0, 0, SIZE, SIZE, 0)
        data.append(depth)
        data += lzw(frame(step), depth)
    data += b'\x3b'
    with open(sys.argv[1], 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
