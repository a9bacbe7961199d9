#!/usr/bin/env python3
"""Turns the style data file into C++ tables.

Usage: codegen_style.py <style.txt> <sprite_art.txt> <output dir>

Writes into the output dir:
  style_auto.h          record types, the st:: names and the fill functions
  style_auto.cpp        the values at 100 %, the colour, font and copy steps
  style_layout_N.cpp    one writer per layout (1..4 = 100..200 %, 5 = high-density)
  sprites_auto.txt      every sprite rectangle at every scale with its picture, for the sheet renderer

Scaled values are computed here, so the program only stores them at start.
"""

import os
import re
import sys

# Factor of each layout as a fraction; layout 5 is the high-density layout, where only sprites
# are doubled and every other value keeps its 100 % value.
FACTORS = {1: (1, 1), 2: (5, 4), 3: (3, 2), 4: (2, 1)}
RETINA = 5
SPRITE_FILES = {1: ':/gui/art/sprite.png', 2: ':/gui/art/sprite_125x.png',
                3: ':/gui/art/sprite_150x.png', 4: ':/gui/art/sprite_200x.png'}
SPRITE_WIDTH_100 = 396
FAMILIES = ['Open Sans', 'Open Sans Semibold']
TRANSITIONS = {'linear', 'easeOutCirc', 'easeInCirc'}

CPP_TYPE = {
    'number': 'double', 'plain': 'double', 'int': 'int',
    'color': '::style::color', 'font': '::style::font', 'sprite': '::style::sprite',
    'point': 'QPoint', 'size': 'QSize', 'margins': 'QMargins',
    'transition': '::anim::Transition', 'string': 'QString',
}
TUPLE_LEN = {'point': 2, 'size': 2, 'margins': 4, 'sprite': 4}
SCALED = {'number', 'point', 'size', 'margins', 'sprite'}


class StyleError(Exception):
    pass


def scale(value, layout):
    """Nearest integer to value times the layout's factor; an exact half goes toward zero."""
    if layout == RETINA:
        return value
    n, d = FACTORS[layout]
    sign = -1 if value < 0 else 1
    q, r = divmod(abs(value) * n, d)
    if 2 * r > d:
        q += 1
    return sign * q


def sprite_layout(layout):
    return 4 if layout == RETINA else layout


# ---------------------------------------------------------------------------------------------
# Parsing

NUM = r'-?\d+(?:\.\d+)?'
IDENT = r'[A-Za-z_]\w*'


def parse_number(text, where):
    text = text.strip()
    if not re.fullmatch(NUM, text):
        raise StyleError(f'{where}: "{text}" is not a number')
    return float(text) if '.' in text else int(text)


def parse_tuple(text, where):
    inner = text.strip()
    if not (inner.startswith('(') and inner.endswith(')')):
        raise StyleError(f'{where}: "{text}" is not a tuple')
    parts = [p for p in inner[1:-1].split(',')]
    return [parse_number(p, where) for p in parts]


def parse_call(text):
    m = re.fullmatch(r'(\w+)\s*(\(.*\))', text.strip())
    return (m.group(1), m.group(2)) if m else (None, None)


class Value:
    """One value: kind plus either a literal or the name of the value it copies."""

    def __init__(self, kind, literal=None, alias=None):
        self.kind = kind
        self.literal = literal
        self.alias = alias


def parse_top_value(text, where):
    text = text.strip()
    if text.startswith('"'):
        if not text.endswith('"') or len(text) < 2:
            raise StyleError(f'{where}: unterminated string')
        return Value('string', text[1:-1])
    if text.startswith('plain '):
        return Value('plain', parse_number(text[6:], where))
    if re.fullmatch(NUM, text):
        v = parse_number(text, where)
        if isinstance(v, float):
            raise StyleError(f'{where}: a pixel number must be whole (write "plain" for a quantity)')
        return Value('number', v)
    fn, args = parse_call(text)
    if fn in TUPLE_LEN:
        t = parse_tuple(args, where)
        check_tuple(fn, t, where)
        return Value(fn, t)
    if fn in ('rgb', 'rgba'):
        return Value('color', color_tuple(parse_tuple(args, where), where))
    if fn == 'font':
        return Value('font', font_tuple(parse_tuple(args, where), where))
    if fn == 'transition':
        name = args.strip()[1:-1].strip()
        check_transition(name, where)
        return Value('transition', name)
    if re.fullmatch(IDENT, text):
        return Value(None, alias=text)
    raise StyleError(f'{where}: cannot read "{text}"')


def check_tuple(kind, t, where):
    if len(t) != TUPLE_LEN[kind] or any(isinstance(x, float) for x in t):
        raise StyleError(f'{where}: {kind} needs {TUPLE_LEN[kind]} whole numbers')
    if kind == 'sprite' and (t[2] <= 0 or t[3] <= 0) and t != [0, 0, 0, 0]:
        raise StyleError(f'{where}: a sprite needs a positive size (write "empty" for none)')


def color_tuple(t, where):
    if len(t) == 3:
        t = t + [255]
    if len(t) != 4 or any(isinstance(x, float) or x < 0 or x > 255 for x in t):
        raise StyleError(f'{where}: a colour is 3 or 4 components from 0 to 255')
    return t


def font_tuple(t, where):
    if len(t) != 3 or any(isinstance(x, float) for x in t):
        raise StyleError(f'{where}: font(size, flags, family)')
    size, flags, family = t
    if not (0 < size < 1024 // 2) or not (0 <= flags < 8) or family not in (0, 1):
        raise StyleError(f'{where}: font size, flags or family out of range')
    return t


def check_transition(name, where):
    if name not in TRANSITIONS:
        raise StyleError(f'{where}: unknown transition "{name}"')


def parse_field_value(kind, text, where):
    text = text.strip()
    if kind in ('number', 'plain'):
        v = parse_number(text, where)
        if kind == 'number' and isinstance(v, float):
            raise StyleError(f'{where}: a pixel number must be whole')
        return Value(kind, v)
    if kind == 'int':
        v = parse_number(text, where)
        if isinstance(v, float):
            raise StyleError(f'{where}: an integer field needs a whole number')
        return Value(kind, v)
    if kind == 'color':
        fn, args = parse_call(text)
        if fn in ('rgb', 'rgba'):
            text = args
        if text.startswith('('):
            return Value(kind, color_tuple(parse_tuple(text, where), where))
        return Value(kind, alias=check_ident(text, where))
    if kind == 'font':
        fn, args = parse_call(text)
        if fn == 'font':
            return Value(kind, font_tuple(parse_tuple(args, where), where))
        return Value(kind, alias=check_ident(text, where))
    if kind == 'sprite' and text == 'empty':
        return Value(kind, None)
    if kind in TUPLE_LEN:
        fn, args = parse_call(text)
        if fn == kind:
            text = args
        t = parse_tuple(text, where)
        check_tuple(kind, t, where)
        return Value(kind, t)
    if kind == 'transition':
        fn, args = parse_call(text)
        name = args.strip()[1:-1].strip() if fn == 'transition' else text
        check_transition(name, where)
        return Value(kind, name)
    raise StyleError(f'{where}: field kind {kind} cannot be written')


def check_ident(text, where):
    if not re.fullmatch(IDENT, text):
        raise StyleError(f'{where}: "{text}" is not a name')
    return text


class Record:
    def __init__(self, name, type_name, base, order):
        self.name = name
        self.type = type_name
        self.base = base
        self.fields = {}
        self.order = order


class Tables:
    def __init__(self):
        self.types = {}     # type name -> [(field, kind)]
        self.values = {}    # name -> Value
        self.records = {}   # name -> Record
        self.order = []     # names in source order


def strip_comment(raw):
    quoted = False
    for i, ch in enumerate(raw):
        if ch == '"':
            quoted = not quoted
        elif ch == '#' and not quoted:
            return raw[:i].strip()
    return raw.strip()


def parse(path):
    tables = Tables()
    lines = open(path, encoding='utf-8').read().split('\n')
    i = 0
    current = None  # (kind, object)

    def declare(name, where):
        if name in tables.values or name in tables.records:
            raise StyleError(f'{where}: "{name}" is defined twice')
        tables.order.append(name)

    while i < len(lines):
        raw = lines[i]
        i += 1
        where = f'{os.path.basename(path)}:{i}'
        line = strip_comment(raw)
        if not line:
            continue
        if current:
            if line == '}':
                current = None
                continue
            for item in line.split(';'):
                item = item.strip()
                if not item:
                    continue
                m = re.fullmatch(rf'({IDENT})\s*:\s*(.+)', item)
                if not m:
                    raise StyleError(f'{where}: cannot read "{item}"')
                what, obj = current
                if what == 'type':
                    kind = m.group(2).strip()
                    if kind not in CPP_TYPE or kind == 'string':
                        raise StyleError(f'{where}: unknown field kind "{kind}"')
                    if any(f == m.group(1) for f, _ in obj):
                        raise StyleError(f'{where}: field "{m.group(1)}" twice')
                    obj.append((m.group(1), kind))
                else:
                    fields = dict(tables.types[obj.type])
                    if m.group(1) not in fields:
                        raise StyleError(f'{where}: {obj.type} has no field "{m.group(1)}"')
                    if m.group(1) in obj.fields:
                        raise StyleError(f'{where}: field "{m.group(1)}" set twice')
                    obj.fields[m.group(1)] = parse_field_value(fields[m.group(1)], m.group(2), where)
            continue
        m = re.fullmatch(rf'type\s+({IDENT})\s*\{{', line)
        if m:
            if m.group(1) in tables.types:
                raise StyleError(f'{where}: type "{m.group(1)}" twice')
            tables.types[m.group(1)] = []
            current = ('type', tables.types[m.group(1)])
            continue
        m = re.fullmatch(rf'({IDENT})\s*:\s*({IDENT})\s*(?:\(\s*({IDENT})\s*\))?\s*\{{\s*(\}})?', line)
        if m and m.group(2) in tables.types:
            declare(m.group(1), where)
            rec = Record(m.group(1), m.group(2), m.group(3), len(tables.order))
            tables.records[rec.name] = rec
            if not m.group(4):
                current = ('record', rec)
            continue
        m = re.fullmatch(rf'({IDENT})\s*:\s*(.+)', line)
        if not m:
            raise StyleError(f'{where}: cannot read "{line}"')
        declare(m.group(1), where)
        tables.values[m.group(1)] = parse_top_value(m.group(2), where)
    if current:
        raise StyleError(f'{path}: unclosed block at the end')
    resolve(tables)
    return tables


def resolve(tables):
    # Aliases of top-level values: the source must be given by value, never another alias.
    for name, v in tables.values.items():
        if v.alias is not None:
            src = tables.values.get(v.alias)
            if src is None:
                raise StyleError(f'"{name}" copies unknown value "{v.alias}"')
            if src.alias is not None:
                raise StyleError(f'"{name}" copies "{v.alias}", which is itself a copy')
            if src.kind not in ('color', 'font'):
                raise StyleError(f'"{name}": only colours and fonts can be copies')
            v.kind = src.kind
    # Record bases: a record starts with every field of its base, then sets its own.
    done = {}

    def full(rec, chain=()):
        if rec.name in done:
            return done[rec.name]
        if rec.name in chain:
            raise StyleError(f'record "{rec.name}" is its own base')
        fields = {}
        if rec.base:
            base = tables.records.get(rec.base)
            if base is None or base.type != rec.type:
                raise StyleError(f'record "{rec.name}": base "{rec.base}" is not a {rec.type}')
            fields.update(full(base, chain + (rec.name,)))
        fields.update(rec.fields)
        done[rec.name] = fields
        return fields

    for rec in tables.records.values():
        fields = full(rec)
        missing = [f for f, _ in tables.types[rec.type] if f not in fields]
        if missing:
            raise StyleError(f'record "{rec.name}" lacks {", ".join(missing)}')
        for f, v in fields.items():
            if v.alias is not None:
                src = tables.values.get(v.alias)
                if src is None or src.kind != v.kind or src.alias is not None:
                    raise StyleError(f'record "{rec.name}": {f} copies "{v.alias}", '
                                     f'which is not a {v.kind} given by value')
    for rec in tables.records.values():
        rec.fields = done[rec.name]


# ---------------------------------------------------------------------------------------------
# C++ output

def num_literal(v):
    if isinstance(v, float):
        return repr(v)
    return f'{v}.'


def layout_literal(kind, literal, lay):
    """C++ expression of a value at a layout; colours and fonts are always empty here."""
    if kind == 'color':
        return '::style::color()'
    if kind == 'font':
        return '::style::font()'
    if kind == 'number':
        return num_literal(literal if lay == RETINA else scale(literal, lay))
    if kind == 'plain':
        return num_literal(literal)
    if kind == 'int':
        return str(literal)
    if kind in ('point', 'size', 'margins'):
        vals = ', '.join(str(c if lay == RETINA else scale(c, lay)) for c in literal)
        return f'{CPP_TYPE[kind]}({vals})'
    if kind == 'sprite':
        if literal is None:
            return '::style::sprite()'
        return '::style::sprite({})'.format(', '.join(str(scale(c, sprite_layout(lay))) for c in literal))
    if kind == 'transition':
        return f'::anim::{literal}'
    raise StyleError(f'no literal for {kind}')


def font_size_table_name(size):
    return f'kFontSize{size}'


def emit(tables, out_dir, art):
    os.makedirs(out_dir, exist_ok=True)
    names = tables.order
    kinds = {n: (tables.values[n].kind if n in tables.values else tables.records[n].type) for n in names}

    def cpp_type_of(name):
        if name in tables.records:
            return f'::style::{tables.records[name].type}'
        return CPP_TYPE[kinds[name]]

    # ---- header
    h = []
    h.append('// Generated from codegen/style/style.txt by codegen_style.py; do not edit.')
    h.append('#pragma once')
    h.append('')
    h.append('#include "style/style_core.h"')
    h.append('')
    h.append('#include <QMargins>')
    h.append('#include <QPoint>')
    h.append('#include <QSize>')
    h.append('#include <QString>')
    h.append('')
    h.append('namespace style {')
    for tname, fields in tables.types.items():
        h.append('')
        h.append(f'struct {tname} {{')
        params = ', '.join(f'const {CPP_TYPE[k]} &{f}' for f, k in fields)
        inits = ', '.join(f'{f}({f})' for f, _ in fields)
        h.append(f'\t{tname}({params})')
        h.append(f'\t: {inits} {{')
        h.append('\t}')
        h.append('')
        for f, k in fields:
            h.append(f'\t{CPP_TYPE[k]} {f};')
        h.append('};')
    h.append('')
    h.append('namespace internal {')
    h.append('')
    h.append('// Storage of the st:: values; only the style initialiser writes it.')
    for n in names:
        h.append(f'extern {cpp_type_of(n)} {n};')
    h.append('')
    h.append('// The initialiser\'s steps, in the order it runs them.')
    h.append('extern const int kLayoutSpriteWidth[6];')
    h.append('void writeLayout(int layout); // 1..4: 100..200 %, 5: high-density')
    h.append('void fillColors();')
    h.append('void fillFonts(int level);')
    h.append('void fillCopies();')
    h.append('')
    h.append('// Every sprite value and sprite field, and every record, by name (for checks of the tables).')
    h.append('struct SpriteRef {')
    h.append('\tconst char *name;')
    h.append('\tconst ::style::sprite *value;')
    h.append('};')
    h.append('struct RecordRef {')
    h.append('\tconst char *name;')
    h.append('\tconst char *type;')
    h.append('\tconst void *value;')
    h.append('};')
    h.append('extern const SpriteRef kSpriteRefs[];')
    h.append('extern const int kSpriteRefCount;')
    h.append('extern const RecordRef kRecordRefs[];')
    h.append('extern const int kRecordRefCount;')
    h.append('')
    for lay in range(1, 6):
        h.append(f'void writeLayout{lay}();')
    h.append('')
    h.append('} // namespace internal')
    h.append('} // namespace style')
    h.append('')
    h.append('namespace st {')
    h.append('')
    for n in names:
        h.append(f'inline const {cpp_type_of(n)} &{n} = ::style::internal::{n};')
    h.append('')
    h.append('} // namespace st')
    write(os.path.join(out_dir, 'style_auto.h'), h)

    # ---- values at 100 % and the colour, font and copy steps
    c = []
    c.append('// Generated from codegen/style/style.txt by codegen_style.py; do not edit.')
    c.append('#include "style/style_auto.h"')
    c.append('')
    c.append('namespace style {')
    c.append('namespace internal {')
    c.append('')
    c.append('// Values at 100 %, in source order. Colours and fonts start empty.')
    for n in names:
        c.append(definition(tables, n, cpp_type_of(n)))
    c.append('')
    c.append('const int kLayoutSpriteWidth[6] = {{0, {}}};'.format(
        ', '.join(str(scale(SPRITE_WIDTH_100, sprite_layout(l))) for l in range(1, 6))))
    c.append('')
    sprite_refs, record_refs = [], []
    for n in names:
        if n in tables.values:
            if tables.values[n].kind == 'sprite':
                sprite_refs.append(f'\t{{ "{n}", &{n} }},')
        else:
            rec = tables.records[n]
            record_refs.append(f'\t{{ "{n}", "{rec.type}", &{n} }},')
            for f, kind in tables.types[rec.type]:
                if kind == 'sprite':
                    sprite_refs.append(f'\t{{ "{n}.{f}", &{n}.{f} }},')
    c.append('const SpriteRef kSpriteRefs[] = {')
    c.extend(sprite_refs)
    c.append('};')
    c.append(f'const int kSpriteRefCount = {len(sprite_refs)};')
    c.append('')
    c.append('const RecordRef kRecordRefs[] = {')
    c.extend(record_refs)
    c.append('};')
    c.append(f'const int kRecordRefCount = {len(record_refs)};')
    c.append('')
    c.append('void writeLayout(int layout) {')
    c.append('\tswitch (layout) {')
    for lay in range(1, 6):
        c.append(f'\tcase {lay}: writeLayout{lay}(); break;')
    c.append('\tdefault: break;')
    c.append('\t}')
    c.append('}')
    c.append('')

    colors, fonts, copies = [], [], []
    for n in sorted(names):
        if n in tables.values:
            v = tables.values[n]
            if v.alias is not None:
                copies.append(f'\t{n} = {v.alias};')
            elif v.kind == 'color':
                colors.append('\t{}.init({});'.format(n, ', '.join(str(x) for x in v.literal)))
            elif v.kind == 'font':
                fonts.append(font_line(n, v.literal))
        else:
            rec = tables.records[n]
            for f, kind in tables.types[rec.type]:
                v = rec.fields[f]
                target = f'{n}.{f}'
                if v.alias is not None:
                    copies.append(f'\t{target} = {v.alias};')
                elif kind == 'color':
                    colors.append('\t{}.init({});'.format(target, ', '.join(str(x) for x in v.literal)))
                elif kind == 'font':
                    fonts.append(font_line(target, v.literal))
    sizes = sorted({v for n in names for v in font_sizes(tables, n)})
    c.append('void fillColors() {')
    c.extend(colors)
    c.append('}')
    c.append('')
    c.append('namespace {')
    c.append('')
    c.append('// Pixel size of each font size of the tables, by level (index 0 unused).')
    for s in sizes:
        c.append('const int {}[5] = {{0, {}}};'.format(
            font_size_table_name(s), ', '.join(str(scale(s, l)) for l in range(1, 5))))
    c.append('')
    c.append('} // namespace')
    c.append('')
    c.append('void fillFonts(int level) {')
    c.append('\tif (level < 1 || level > 4) {')
    c.append('\t\treturn;')
    c.append('\t}')
    c.extend(fonts)
    c.append('}')
    c.append('')
    c.append('void fillCopies() {')
    c.extend(copies)
    c.append('}')
    c.append('')
    c.append('} // namespace internal')
    c.append('} // namespace style')
    write(os.path.join(out_dir, 'style_auto.cpp'), c)

    # ---- one writer per layout
    for lay in range(1, 6):
        w = []
        w.append('// Generated from codegen/style/style.txt by codegen_style.py; do not edit.')
        w.append('#include "style/style_auto.h"')
        w.append('')
        w.append('namespace style {')
        w.append('namespace internal {')
        w.append('')
        what = 'high-density layout: sprites doubled, all else at 100 %' if lay == RETINA \
            else f'{[0, 100, 125, 150, 200][lay]} %'
        w.append(f'// Every scaled value and every record, {what}. Records are rebuilt whole,')
        w.append('// so their colours and fonts are empty until the later steps fill them.')
        w.append(f'void writeLayout{lay}() {{')
        w.append('\t_spriteWidth = kLayoutSpriteWidth[{}];'.format(lay))
        w.append('\tspriteFile = QStringLiteral("{}");'.format(SPRITE_FILES[sprite_layout(lay)]))
        for n in names:
            if n in tables.values:
                v = tables.values[n]
                if v.kind in SCALED:
                    w.append(f'\t{n} = {layout_literal(v.kind, v.literal, lay)};')
            else:
                rec = tables.records[n]
                args = ', '.join(layout_literal(k, rec.fields[f].literal if rec.fields[f].alias is None
                                                else None, lay)
                                 for f, k in tables.types[rec.type])
                w.append(f'\t{n} = {rec.type}({args});')
        w.append('}')
        w.append('')
        w.append('} // namespace internal')
        w.append('} // namespace style')
        write(os.path.join(out_dir, f'style_layout_{lay}.cpp'), w)

    # ---- sprite rectangles for the sheet renderer
    emit_sprites(tables, out_dir, art)


def font_sizes(tables, n):
    if n in tables.values:
        v = tables.values[n]
        if v.kind == 'font' and v.alias is None:
            yield v.literal[0]
    else:
        rec = tables.records[n]
        for f, kind in tables.types[rec.type]:
            v = rec.fields[f]
            if kind == 'font' and v.alias is None:
                yield v.literal[0]


def font_line(target, t):
    size, flags, family = t
    return f'\t{target} = ::style::font({font_size_table_name(size)}[level], {flags}, {family});'


def definition(tables, n, cpp_type):
    if n in tables.records:
        rec = tables.records[n]
        args = ', '.join(layout_literal(k, rec.fields[f].literal if rec.fields[f].alias is None else None, 1)
                         for f, k in tables.types[rec.type])
        return f'{cpp_type} {n}{{{args}}};'
    v = tables.values[n]
    if v.kind == 'string':
        return f'QString {n} = QStringLiteral("{v.literal}");'
    if v.kind in ('color', 'font'):
        return f'{cpp_type} {n};'
    return f'{cpp_type} {n} = {layout_literal(v.kind, v.literal, 1)};'


def write(path, lines):
    text = '\n'.join(lines) + '\n'
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


# ---------------------------------------------------------------------------------------------
# Sprites

def all_sprites(tables):
    """Every non-empty sprite rectangle at 100 % with the names that use it, in source order."""
    rects = {}
    for n in tables.order:
        if n in tables.values:
            v = tables.values[n]
            if v.kind == 'sprite':
                rects.setdefault(tuple(v.literal), []).append(n)
        else:
            rec = tables.records[n]
            for f, kind in tables.types[rec.type]:
                v = rec.fields[f]
                if kind == 'sprite' and v.literal is not None and v.literal[2] > 0:
                    rects.setdefault(tuple(v.literal), []).append(f'{n}.{f}')
    return rects


def parse_art(path):
    art = {}
    for i, raw in enumerate(open(path, encoding='utf-8').read().split('\n'), 1):
        # Colours are written #rrggbb, so a comment is a "#" followed by a blank or the line end.
        line = re.sub(r'(^|\s)#(\s.*)?$', '', raw).strip()
        if not line:
            continue
        m = re.fullmatch(r'(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*:\s*(.+)', line)
        if not m:
            raise StyleError(f'{os.path.basename(path)}:{i}: cannot read "{line}"')
        key = tuple(int(m.group(k)) for k in range(1, 5))
        if key in art:
            raise StyleError(f'{os.path.basename(path)}:{i}: rectangle {key} twice')
        art[key] = m.group(5).strip()
    return art


def emit_sprites(tables, out_dir, art):
    rects = all_sprites(tables)
    missing = [f'{r} ({", ".join(owners)})' for r, owners in rects.items() if r not in art]
    if missing:
        raise StyleError('sprite rectangles without a picture:\n  ' + '\n  '.join(missing))
    unused = [r for r in art if r not in rects]
    if unused:
        raise StyleError('pictures for rectangles nobody uses: ' + ', '.join(map(str, unused)))
    # Larger pictures first, so that a picture lying inside another one is drawn over it.
    order = sorted(rects, key=lambda r: (-r[2] * r[3], r))
    lines = []
    for level in range(1, 5):
        width = scale(SPRITE_WIDTH_100, level)
        height = max(scale(r[1], level) + scale(r[3], level) for r in rects)
        lines.append(f'sheet {level} {width} {height} {os.path.basename(SPRITE_FILES[level])}')
        for r in order:
            x, y, w, hh = (scale(c, level) for c in r)
            if x + w > width:
                raise StyleError(f'sprite {r} leaves the sheet at level {level}')
            lines.append(f'rect {level} {x} {y} {w} {hh} {art[r]}')
    write(os.path.join(out_dir, 'sprites_auto.txt'), lines)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    try:
        tables = parse(argv[1])
        art = parse_art(argv[2])
        emit(tables, argv[3], art)
    except StyleError as e:
        sys.stderr.write(f'codegen_style: {e}\n')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
