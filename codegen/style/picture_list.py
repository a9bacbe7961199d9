#!/usr/bin/env python3
"""Turns picture_art.txt into the drawing list of the sprite renderer: every picture becomes a
sheet of its own size holding one rectangle, once at 100 % and once at twice the size (@2x), or at
the size a line gives for its @2x picture ("<name>, <w>, <h>, <w2>, <h2>: <layers>").

Usage: picture_list.py <picture_art.txt> <output list>
"""
import re
import sys

LINE = re.compile(r'^([A-Za-z0-9_]+)\s*,\s*(\d+)\s*,\s*(\d+)(?:\s*,\s*(\d+)\s*,\s*(\d+))?\s*:\s*(.+)$')


def main():
    source, output = sys.argv[1], sys.argv[2]
    lines = []
    index = 0
    with open(source, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            # '#' also starts colours: a comment is a '#' followed by white space.
            text = re.sub(r'\s+#\s.*$', '', raw.rstrip('\n')).strip()
            if not text or text.startswith('#'):
                continue
            match = LINE.match(text)
            if not match:
                sys.exit(f'{source}:{number}: cannot read the line')
            name, width, height, art = match.group(1), int(match.group(2)), int(match.group(3)), match.group(6)
            double = (int(match.group(4)), int(match.group(5))) if match.group(4) else (width * 2, height * 2)
            for (w, h), suffix in (((width, height), ''), (double, '@2x')):
                lines.append(f'sheet {index} {w} {h} {name}{suffix}.png')
                lines.append(f'rect {index} 0 0 {w} {h} {art}')
                index += 1
    with open(output, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
