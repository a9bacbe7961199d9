#!/usr/bin/env python3
"""Turns picture_art.txt into the drawing list of the sprite renderer: every picture becomes a
sheet of its own size holding one rectangle, once at 100 % and once as "@2x": twice the size, or
the size a line gives ("<name>, <w>, <h>, <w2>, <h2>: <layers>"); "<name>, <w>, <h>, single: ..."
makes no "@2x".

Usage: picture_list.py <picture_art.txt> <output list>
       picture_list.py --files <picture_art.txt>     prints the picture files, separated by ";"
"""
import re
import sys

LINE = re.compile(r'^([A-Za-z0-9_-]+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*(single|(\d+)\s*,\s*(\d+)))?\s*:\s*(.+)$')


def read(source):
    """(name, width, height, double-size or None, art) for every picture, in file order."""
    pictures = []
    seen = set()
    with open(source, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            # '#' also starts colours: a comment is a '#' followed by white space.
            text = re.sub(r'\s+#\s.*$', '', raw.rstrip('\n')).strip()
            if not text or text.startswith('#'):
                continue
            match = LINE.match(text)
            if not match:
                sys.exit(f'{source}:{number}: cannot read the line')
            name = match.group(1)
            if name in seen:
                sys.exit(f'{source}:{number}: picture "{name}" drawn twice')
            seen.add(name)
            width, height = int(match.group(2)), int(match.group(3))
            if match.group(4) == 'single':
                double = None
            elif match.group(5):
                double = (int(match.group(5)), int(match.group(6)))
            else:
                double = (width * 2, height * 2)
            pictures.append((name, width, height, double, match.group(7)))
    return pictures


def files(pictures):
    result = []
    for name, _, _, double, _ in pictures:
        result.append(f'{name}.png')
        if double:
            result.append(f'{name}@2x.png')
    return result


def main():
    if len(sys.argv) == 3 and sys.argv[1] == '--files':
        sys.stdout.write(';'.join(files(read(sys.argv[2]))))
        return
    source, output = sys.argv[1], sys.argv[2]
    lines = []
    index = 0
    for name, width, height, double, art in read(source):
        sizes = [('', width, height)]
        if double:
            sizes.append(('@2x', double[0], double[1]))
        for suffix, w, h in sizes:
            lines.append(f'sheet {index} {w} {h} {name}{suffix}.png')
            lines.append(f'rect {index} 0 0 {w} {h} {art}')
            index += 1
    with open(output, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
