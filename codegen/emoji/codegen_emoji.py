#!/usr/bin/env python3
"""Emoji tables generator.

    codegen_emoji.py <emoji.txt> <output folder>

Reads the emoji list (see the head of emoji.txt) and writes into the output folder:
  emoji_tables_auto.h / .cpp  the records in table order with their sprite cells, the sorted
                              code indices the lookups search, the flag grid, the joined
                              sequences and the seven category lists;
  emoji_cells_auto.txt        the text of the emoji in every sprite cell, for the sheet renderer.
Files whose content did not change are left alone, so nothing rebuilds needlessly.
"""

import os
import sys

CATEGORIES = ['People', 'Nature', 'Food', 'Activity', 'Travel', 'Objects', 'Symbols']
MODIFIERS = [0x1F3FB, 0x1F3FC, 0x1F3FD, 0x1F3FE, 0x1F3FF]
SHEET_COLUMNS = 40
SHEET_ROWS = 41
VARIATION = 0xFE0F
KEYCAP = 0x20E3
JOINER = 0x200D
REGIONAL_A = 0x1F1E6
REGIONAL_Z = 0x1F1FF


class Failure(Exception):
    pass


def utf16(code_point):
    if code_point < 0x10000:
        return [code_point]
    value = code_point - 0x10000
    return [0xD800 + (value >> 10), 0xDC00 + (value & 0x3FF)]


def pack(units):
    """One or two UTF-16 units packed high-first."""
    if len(units) == 1:
        return units[0]
    assert len(units) == 2
    return (units[0] << 16) | units[1]


def is_regional(cp):
    return REGIONAL_A <= cp <= REGIONAL_Z


class Emoji:
    """One line of the list: a base record, a keycap, a flag or a joined sequence."""

    def __init__(self, where, category, code_points, tones, sequence):
        self.where = where
        self.category = category
        self.code_points = code_points
        self.tones = tones
        self.sequence = sequence
        self.postfix = 0
        self.second = 0
        cps = list(code_points)
        if sequence is not None:
            self.kind = 'sequence'
            self.units = [u for cp in cps for u in utf16(cp)]
            self.code = 0xFFFF0000 + sequence
            self.length = len(self.units)
            if JOINER not in cps:
                raise Failure(f'{where}: a joined sequence without U+200D')
        elif len(cps) == 2 and cps[1] == KEYCAP:
            self.kind = 'keycap'
            if not (chr(cps[0]).isdigit() or cps[0] in (ord('#'), ord('*'))):
                raise Failure(f'{where}: keycap of an unexpected character')
            self.code = (cps[0] << 16) | KEYCAP
            self.length = 2
        elif len(cps) == 2 and is_regional(cps[0]) and is_regional(cps[1]):
            self.kind = 'flag'
            self.code = pack(utf16(cps[0]))
            self.second = pack(utf16(cps[1]))
            self.length = 4
        else:
            if len(cps) == 2 and cps[1] == VARIATION:
                self.postfix = VARIATION
                cps = cps[:1]
            if len(cps) != 1 or cps[0] in (VARIATION, JOINER, KEYCAP) or is_regional(cps[0]) \
                    or cps[0] in MODIFIERS:
                raise Failure(f'{where}: not one emoji code point: {code_points}')
            units = utf16(cps[0])
            self.kind = 'single' if len(units) == 1 else 'pair'
            self.code = pack(units)
            self.length = len(units)
        if tones and self.kind not in ('single', 'pair'):
            raise Failure(f'{where}: only a single emoji can have skin tones')
        self.color = 0
        self.index = None
        self.cell = None
        self.variants = []

    def key(self):
        return (self.code, self.second)


class Variant:
    def __init__(self, base, modifier):
        self.base = base
        self.kind = 'variant'
        self.code = base.code
        self.second = 0
        self.length = base.length + 2
        self.postfix = base.postfix
        self.color = pack(utf16(modifier))
        self.modifier = modifier
        self.index = None
        self.cell = None


def parse(path):
    emoji = []
    category = None
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            where = f'{path}:{number}'
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            if line.startswith('['):
                name = line.strip('[]')
                if name not in CATEGORIES:
                    raise Failure(f'{where}: unknown category {name}')
                if CATEGORIES.index(name) != (0 if category is None else category + 1):
                    raise Failure(f'{where}: categories out of order')
                category = CATEGORIES.index(name)
                continue
            if category is None:
                raise Failure(f'{where}: emoji before the first category')
            words = line.split()
            sequence = None
            tones = False
            if words[0].startswith('seq'):
                sequence = int(words[0][3:])
                words = words[1:]
            if words and words[-1] == '+tones':
                tones = True
                words = words[:-1]
            try:
                code_points = [int(w, 16) for w in words]
            except ValueError:
                raise Failure(f'{where}: bad code point')
            if not code_points:
                raise Failure(f'{where}: empty line')
            emoji.append(Emoji(where, category, code_points, tones, sequence))
    if category != len(CATEGORIES) - 1:
        raise Failure(f'{path}: not every category is present')
    return emoji


def build(emoji):
    seen = {}
    for e in emoji:
        if e.key() in seen:
            raise Failure(f'{e.where}: the same emoji as {seen[e.key()].where}')
        seen[e.key()] = e
    sequences = sorted((e for e in emoji if e.kind == 'sequence'), key=lambda e: e.sequence)
    if [e.sequence for e in sequences] != list(range(len(sequences))):
        raise Failure('joined sequences must be numbered 0, 1, 2, ... without gaps')
    for e in emoji:
        if e.tones:
            e.variants = [Variant(e, m) for m in MODIFIERS]

    by_code = lambda e: e.code
    singles = sorted((e for e in emoji if e.kind == 'single'), key=by_code)
    keycaps = sorted((e for e in emoji if e.kind == 'keycap'), key=by_code)
    pairs = sorted((e for e in emoji if e.kind == 'pair'), key=by_code)
    flags = sorted((e for e in emoji if e.kind == 'flag'), key=lambda e: (e.code, e.second))
    single_variants = [v for e in singles for v in e.variants]
    pair_variants = [v for e in pairs for v in e.variants]
    runs = [singles, keycaps, pairs, sequences, single_variants, flags, pair_variants]
    table = [r for run in runs for r in run]
    for i, r in enumerate(table):
        r.index = i
    for e in emoji:
        if e.variants:
            e.color = 0xFFFF0000 | e.variants[0].index

    cell = 0
    lists = [[] for _ in CATEGORIES]
    for e in emoji:
        lists[e.category].append(e)
        for r in [e] + e.variants:
            r.cell = cell
            cell += 1
    if cell > SHEET_COLUMNS * SHEET_ROWS:
        raise Failure(f'{cell} emoji do not fit the {SHEET_COLUMNS}x{SHEET_ROWS} sheet')
    if len(table) >= 0xFFFF:
        raise Failure('too many emoji for 16-bit indices')
    return table, runs, lists, sequences


def text_of(r):
    """The text the program writes for a record, as code points."""
    if r.kind == 'variant':
        base = r.base
        cps = [base.code_points[0], r.modifier]
        return cps + ([VARIATION] if r.postfix else [])
    return list(r.code_points)


def write_if_changed(path, content):
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            if f.read() == content:
                return
    with open(path + '.new', 'w', encoding='utf-8') as f:
        f.write(content)
    os.replace(path + '.new', path)


def u16_literal(units):
    # Hex escapes: surrogates cannot be written as universal character names.
    return 'u"' + ''.join('\\x%04X' % u for u in units) + '"'


def hex32(value):
    return '0x%XU' % value


def rows_of(values, per_line):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append('\t' + ', '.join(values[i:i + per_line]) + ',')
    return '\n'.join(lines)


def generate(emoji, out):
    table, runs, lists, sequences = build(emoji)
    singles, keycaps, pairs, _, single_variants, flags, pair_variants = runs
    counts = [len(run) for run in runs]
    starts = [sum(counts[:i]) for i in range(len(counts))]

    header = f'''// Generated by codegen/emoji/codegen_emoji.py from codegen/emoji/emoji.txt; do not edit.
#pragma once

#include "gui/emoji/emoji_config.h"

namespace EmojiTables {{

// The table is seven runs: single units, keycaps, surrogate pairs, joined sequences, variants of
// the single-unit bases, flags, variants of the surrogate-pair bases.
constexpr int kCount = {len(table)};
constexpr int kSingleStart = {starts[0]};
constexpr int kSingleCount = {counts[0]};
constexpr int kKeycapStart = {starts[1]};
constexpr int kKeycapCount = {counts[1]};
constexpr int kPairStart = {starts[2]};
constexpr int kPairCount = {counts[2]};
constexpr int kSequenceStart = {starts[3]};
constexpr int kSequenceCount = {counts[3]};
constexpr int kFlagStart = {starts[5]};
constexpr int kFlagCount = {counts[5]};
constexpr int kCategoryCount = {len(CATEGORIES)};
constexpr int kSheetColumns = {SHEET_COLUMNS};
constexpr int kSheetRows = {SHEET_ROWS};
constexpr uint32 kFirstPairCode = {hex32(pairs[0].code)};
constexpr uint32 kLastPairCode = {hex32(pairs[-1].code)};
constexpr ushort kFirstPairHigh = 0x{pairs[0].code >> 16:04X};
constexpr ushort kLastPairHigh = 0x{pairs[-1].code >> 16:04X};
constexpr ushort kFirstSingleCode = 0x{singles[0].code:04X};
constexpr ushort kLastSingleCode = 0x{singles[-1].code:04X};

extern const EmojiData kRecords[kCount];
// Codes of the single-unit and surrogate-pair runs, ascending: the index in the array plus the
// run's start is the record's table index.
extern const ushort kSingleCodes[kSingleCount];
extern const uint32 kPairCodes[kPairCount];
// Bit u & 63 of kSingleBits[u >> 6] is set when unit u is a single-unit code; kSingleRanks[w] counts
// the codes below unit w * 64, so a code's index is found without a search.
extern const uint64 kSingleBits[(kLastSingleCode >> 6) + 1];
extern const ushort kSingleRanks[(kLastSingleCode >> 6) + 1];
// Index in kPairCodes of the pair (high, low) at (high - kFirstPairHigh) * 1024 + low - 0xDC00,
// -1 for none: a surrogate pair is found without a search.
extern const short kPairIndex[(kLastPairHigh - kFirstPairHigh + 1) * 1024];
// Table index of the flag of letters (a, b) at a * 26 + b, -1 for no flag.
extern const short kFlagGrid[26 * 26];
// Texts of the joined sequences, by sequence number.
extern const char16_t *const kSequenceTexts[kSequenceCount];
extern const int kSequenceLengths[kSequenceCount];
// The emoji panel's categories: table indices in panel order.
extern const ushort *const kCategoryLists[kCategoryCount];
extern const int kCategoryCounts[kCategoryCount];

}} // namespace EmojiTables
'''

    records = []
    for r in table:
        records.append('\t{ %d, %d, %s, %s, %d, 0x%X, %s }, // %d' % (
            r.cell % SHEET_COLUMNS, r.cell // SHEET_COLUMNS, hex32(r.code), hex32(r.second),
            r.length, r.postfix, hex32(r.color), r.index))
    grid = [-1] * (26 * 26)
    for f in flags:
        a = f.code_points[0] - REGIONAL_A
        b = f.code_points[1] - REGIONAL_A
        grid[a * 26 + b] = f.index
    # Bit u is set when some record's text starts with UTF-16 unit u: the scans skip every other
    # unit without a lookup.
    openers = [0] * 1024
    for r in table:
        first = text_of(r)[0]
        unit = first if first < 0x10000 else 0xD800 + ((first - 0x10000) >> 10)
        openers[unit >> 6] |= 1 << (unit & 63)
    first_high = pairs[0].code >> 16
    pair_index = [-1] * (((pairs[-1].code >> 16) - first_high + 1) * 1024)
    for i, e in enumerate(pairs):
        pair_index[((e.code >> 16) - first_high) * 1024 + (e.code & 0xFFFF) - 0xDC00] = i
    single_words = (singles[-1].code >> 6) + 1
    single_bits = [0] * single_words
    single_ranks = [0] * single_words
    for e in singles:
        single_bits[e.code >> 6] |= 1 << (e.code & 63)
    for w in range(1, single_words):
        single_ranks[w] = single_ranks[w - 1] + bin(single_bits[w - 1]).count('1')
    category_arrays = []
    for i, name in enumerate(CATEGORIES):
        category_arrays.append(f'const ushort k{name}[{len(lists[i])}] = {{\n'
                               + rows_of([str(e.index) for e in lists[i]], 16) + '\n};\n')

    source = f'''// Generated by codegen/emoji/codegen_emoji.py from codegen/emoji/emoji.txt; do not edit.
#include "emoji_tables_auto.h"

namespace EmojiTables {{
namespace {{

{''.join(category_arrays)}
}} // namespace

const EmojiData kRecords[kCount] = {{
{chr(10).join(records)}
}};

const ushort kSingleCodes[kSingleCount] = {{
{rows_of(['0x%04X' % e.code for e in singles], 12)}
}};

const uint32 kPairCodes[kPairCount] = {{
{rows_of([hex32(e.code) for e in pairs], 8)}
}};

const uint64 kSingleBits[(kLastSingleCode >> 6) + 1] = {{
{rows_of(['0x%016XULL' % w for w in single_bits], 4)}
}};

const ushort kSingleRanks[(kLastSingleCode >> 6) + 1] = {{
{rows_of([str(r) for r in single_ranks], 16)}
}};

const short kPairIndex[(kLastPairHigh - kFirstPairHigh + 1) * 1024] = {{
{rows_of([str(v) for v in pair_index], 32)}
}};

const short kFlagGrid[26 * 26] = {{
{rows_of([str(v) for v in grid], 26)}
}};

const char16_t *const kSequenceTexts[kSequenceCount] = {{
{chr(10).join(chr(9) + u16_literal(s.units) + ',' for s in sequences)}
}};

const int kSequenceLengths[kSequenceCount] = {{
{rows_of([str(len(s.units)) for s in sequences], 19)}
}};

const ushort *const kCategoryLists[kCategoryCount] = {{
{rows_of(['k' + name for name in CATEGORIES], 7)}
}};

const int kCategoryCounts[kCategoryCount] = {{
{rows_of([str(len(l)) for l in lists], 7)}
}};

}} // namespace EmojiTables

const uint64 EmojiInternal::kEmojiOpeners[1024] = {{
{rows_of(['0x%016XULL' % w for w in openers], 4)}
}};
'''

    cells = ['# cell: code points of the emoji drawn there']
    for r in sorted(table, key=lambda r: r.cell):
        cells.append('%d: %s' % (r.cell, ' '.join('%X' % cp for cp in text_of(r))))
    os.makedirs(out, exist_ok=True)
    write_if_changed(os.path.join(out, 'emoji_tables_auto.h'), header)
    write_if_changed(os.path.join(out, 'emoji_tables_auto.cpp'), source)
    write_if_changed(os.path.join(out, 'emoji_cells_auto.txt'), '\n'.join(cells) + '\n')


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        generate(parse(sys.argv[1]), sys.argv[2])
    except Failure as failure:
        sys.stderr.write(f'codegen_emoji: {failure}\n')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
