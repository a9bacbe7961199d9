#!/usr/bin/env python3
"""Turns the built-in language file and the tag list into the language tables.

    genlang.py <lang.strings> <tags.txt> <output folder>

Writes lang_auto.h (key numbers, tag names, one accessor per tagged key) and lang_auto.cpp
(key names, built-in texts, the key-name and tag-name lookups, the key-tag and plural tables,
the accessors). Key numbers follow the order of the statements: a tagged key, then the three
form keys of each of its counted tags in the order the tags appear in its value.
"""

import os
import re
import sys

NAME_CHARS = re.compile(rb'[A-Za-z0-9_]*')
TAG_MARK_BASE = 0x20


class DataError(Exception):
    pass


def read_tags(path):
    tags = []
    with open(path, encoding='ascii') as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            if not re.fullmatch(r'[a-z_]+', line) or line in tags:
                raise DataError('bad tag name %r' % line)
            tags.append(line)
    return tags


class Parser:
    """Reads the statements of a language file: the same format the program's loader reads.

    Values come back as lists of parts: a str (plain text), ('tag', name) or
    ('counted', name, [form, form, form]) where every form is a list of str and ('number',).
    """

    def __init__(self, data):
        if data.startswith(b'\xef\xbb\xbf'):
            data = data[3:]
        self.d = data
        self.p = 0

    def error(self, text):
        line = self.d.count(b'\n', 0, self.p) + 1
        raise DataError('line %d: %s' % (line, text))

    def skip_filler(self):
        d = self.d
        while True:
            start = self.p
            while self.p < len(d) and d[self.p] in b' \n\t\r':
                self.p += 1
            if d.startswith(b'/*', self.p):
                end = d.find(b'*/', self.p + 2)
                if end < 0:
                    self.error('unclosed comment')
                self.p = end + 2
            elif d.startswith(b'//', self.p):
                while self.p < len(d) and d[self.p] not in b'\n\r':
                    self.p += 1
            if self.p == start:
                return self.p < len(d)

    def expect(self, ch, what):
        if self.p >= len(self.d) or self.d[self.p:self.p + 1] != ch:
            self.error('expected %s' % what)
        self.p += 1

    def name(self):
        m = NAME_CHARS.match(self.d, self.p)
        self.p = m.end()
        return m.group(0).decode('ascii')

    def statements(self):
        result = []
        while self.skip_filler():
            self.expect(b'"', 'a quote before the key name')
            key = self.name()
            self.expect(b'"', 'a quote after key name %s' % key)
            self.skip_filler()
            self.expect(b'=', "'=' in key %s" % key)
            self.skip_filler()
            self.expect(b'"', 'a value in key %s' % key)
            value = self.value(key)
            self.skip_filler()
            self.expect(b';', "';' in key %s" % key)
            result.append((key, value))
        return result

    def text_until(self, stops, escapes, key):
        d = self.d
        buf = bytearray()
        while True:
            if self.p >= len(d):
                self.error('unexpected end of file in key %s' % key)
            c = d[self.p:self.p + 1]
            if c in stops:
                return buf.decode('utf-8')
            if c == b'\n':
                self.error('line feed inside the value of key %s' % key)
            if c == b'\\':
                n = d[self.p + 1:self.p + 2]
                if n == b'n':
                    buf += b'\n'
                elif n in escapes:
                    buf += n
                else:
                    self.error('unknown escape in key %s' % key)
                self.p += 2
                continue
            buf += c
            self.p += 1

    def value(self, key):
        parts = []
        used = set()
        while True:
            text = self.text_until((b'"', b'{'), (b'"', b'\\', b'{'), key)
            if text:
                parts.append(text)
            c = self.d[self.p:self.p + 1]
            self.p += 1
            if c == b'"':
                return parts
            tag = self.name()
            if not tag or tag in used:
                self.error('bad or repeated tag in key %s' % key)
            used.add(tag)
            c = self.d[self.p:self.p + 1]
            self.p += 1
            if c == b'}':
                parts.append(('tag', tag))
            elif c == b':':
                forms = []
                while True:
                    form = []
                    while True:
                        text = self.text_until((b'|', b'}', b'#', b'"', b'{'),
                                               (b'"', b'\\', b'{', b'#'), key)
                        if text:
                            form.append(text)
                        c = self.d[self.p:self.p + 1]
                        if c != b'#':
                            break
                        if ('number',) in form:
                            self.error('"#" used twice in a form of key %s' % key)
                        form.append(('number',))
                        self.p += 1
                    if c not in (b'|', b'}'):
                        self.error('bad counted tag in key %s' % key)
                    self.p += 1
                    forms.append(form)
                    if c == b'}':
                        break
                if len(forms) != 3:
                    self.error('counted tag %s of key %s needs three forms' % (tag, key))
                parts.append(('counted', tag, forms))
            else:
                self.error('bad tag in key %s' % key)


def marker(tag_number):
    return '\u0010\u0020' + chr(TAG_MARK_BASE + tag_number) + '\u0010'


class Key:
    def __init__(self, name, text, file_name=None):
        self.name = name
        self.text = text
        self.file_name = file_name      # None for the form keys
        self.tags = []                  # (tag, counted, form 0 key number) in order of appearance


def build_keys(statements, tags):
    tag_number = {t: i for i, t in enumerate(tags)}
    keys = []
    seen = set()
    for file_name, value in statements:
        if file_name in seen:
            raise DataError('key %s given twice' % file_name)
        seen.add(file_name)
        if not file_name.startswith('lng_') or '__' in file_name:
            raise DataError('bad key name %s' % file_name)
        tagged = any(not isinstance(p, str) for p in value)
        key = Key(file_name + '__tagged' if tagged else file_name, '', file_name)
        keys.append(key)
        text = []
        next_form = len(keys)
        for part in value:
            if isinstance(part, str):
                text.append(part)
                continue
            tag = part[1]
            if tag not in tag_number:
                raise DataError('unknown tag %s in key %s' % (tag, file_name))
            text.append(marker(tag_number[tag]))
            if part[0] == 'tag':
                key.tags.append((tag, False, None))
                continue
            # The three form keys of a counted tag follow the tagged key (and the forms of
            # the counted tags before it), in the order the tags appear.
            key.tags.append((tag, True, next_form))
            for i, form in enumerate(part[2]):
                form_text = ''.join(x if isinstance(x, str) else marker(tag_number[tag])
                                    for x in form)
                keys.append(Key('%s__%s%d' % (file_name, tag, i), form_text))
            next_form += 3
        key.text = ''.join(text)
    names = set()
    for k in keys:
        if k.name in names:
            raise DataError('key name %s made twice' % k.name)
        names.add(k.name)
    return keys


HASH_FACTOR = 0x9E3779B97F4A7C15
MASK64 = (1 << 64) - 1


def name_hash(name):
    """Hash of the bytes after "lng_", eight at a time (little-endian words, the last one short)."""
    tail = name[4:]
    h = len(tail)
    for i in range(0, len(tail), 8):
        word = int.from_bytes(tail[i:i + 8], 'little')
        h = ((h ^ word) * HASH_FACTOR) & MASK64
        h ^= h >> 29
    return h


def hash_slots(names):
    if len(names) >= 1 << 15:
        raise DataError('too many key names for the name table')
    size = 1
    while size < len(names) * 5 // 2:
        size *= 2
    slots = [-1] * size
    for index, name in enumerate(names):
        slot = name_hash(name) & (size - 1)
        while slots[slot] >= 0:
            slot = (slot + 1) & (size - 1)
        slots[slot] = index
    return slots


def c_string(text):
    out = []
    for ch in text:
        o = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == '\\':
            out.append('\\\\')
        elif ch == '?':
            out.append('\\?')
        elif 0x20 <= o < 0x7f:
            out.append(ch)
        elif o <= 0xffff:
            out.append('\\u%04x' % o)
        else:
            out.append('\\U%08x' % o)
    return '"' + ''.join(out) + '"'


def write(path, text):
    with open(path + '.tmp', 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(path + '.tmp', path)


def accessor_params(key, tags):
    params = []
    for tag, counted, _ in key.tags:
        params.append('LangTagName<%d>' % tags.index(tag))
        params.append(('double %s' if counted else 'const QString &%s') % tag)
    return ', '.join(params)


def generate(keys, tags):
    tagged = [k for k in keys if k.tags]
    h = ['// Generated from the built-in language file; do not edit.',
         '#pragma once',
         '',
         'enum LangKey : qint32 {']
    h += ['\t%s,' % k.name for k in keys]
    h += ['', '\tLangKeyCount', '};', '',
          'constexpr LangTag LangTagCount = %d;' % len(tags), '']
    h += ['constexpr LangTagName<%d> lt_%s{};' % (i, t) for i, t in enumerate(tags)]
    h += ['', '// One per tagged key: the current text with every tag filled; counted tags take a number.']
    h += ['LangString %s(%s);' % (k.file_name, accessor_params(k, tags)) for k in tagged]
    h.append('')

    c = ['// Generated from the built-in language file; do not edit.',
         '#include "lang.h"',
         '#include "langloader.h"',
         '',
         '#include <QtEndian>',
         '',
         '#include <cstring>',
         '',
         'namespace {',
         '',
         'const char *const KeyNames[LangKeyCount] = {']
    c += ['\t"%s",' % k.name for k in keys]
    c += ['};', '']

    # Language-file names in an open-addressing table keyed by a hash of the bytes after "lng_":
    # a lookup hashes the name once and compares it with the few entries of its probe run.
    named = [(k.file_name.encode('ascii'), i) for i, k in enumerate(keys) if k.file_name]
    slots = hash_slots([n for n, _ in named])
    c += ['struct FileName {', '\tconst char *name;', '\tint length;', '\tLangKey key;', '};', '',
          'const FileName FileNames[] = {']
    c += ['\t{ "%s", %d, %s },' % (n.decode(), len(n), keys[i].name) for n, i in named]
    c += ['};', '',
          'constexpr quint64 FileNameSlotMask = %d;' % (len(slots) - 1), '',
          '// Index into FileNames, -1 for an empty slot.',
          'const qint16 FileNameSlots[FileNameSlotMask + 1] = {']
    for row in range(0, len(slots), 16):
        c.append('\t' + ', '.join('%d' % x for x in slots[row:row + 16]) + ',')
    c += ['};', '',
          'quint64 nameHash(const char *data, int size) {',
          '\tquint64 hash = quint64(size);',
          '\tfor (int i = 0; i < size; i += 8) {',
          '\t\tquint64 word = 0;',
          '\t\tif (size - i >= 8) {',
          '\t\t\tword = qFromLittleEndian<quint64>(data + i);',
          '\t\t} else {',
          '\t\t\tfor (int j = size - i; j-- > 0;) {',
          '\t\t\t\tword = (word << 8) | quint8(data[i + j]);',
          '\t\t\t}',
          '\t\t}',
          '\t\thash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;',
          '\t\thash ^= hash >> 29;',
          '\t}',
          '\treturn hash;',
          '}', '']

    c += ['const char *const TagNames[LangTagCount] = {']
    c += ['\t"%s",' % t for t in tags]
    c += ['};', '', 'const qint32 TagNameLengths[LangTagCount] = {']
    c += ['\t%d,' % len(t) for t in tags]
    c += ['};', '']

    # Allowed tags of every key as two 64-bit masks.
    words = (len(tags) + 63) // 64
    c += ['const quint64 KeyTags[LangKeyCount][%d] = {' % words]
    for k in keys:
        mask = [0] * words
        for tag, _, _ in k.tags:
            n = tags.index(tag)
            mask[n // 64] |= 1 << (n % 64)
        c.append('\t{ %s },' % ', '.join('0x%xULL' % m for m in mask))
    c += ['};', '']

    c += ['struct PluralRow {', '\tLangKey key;', '\tLangTag tag;', '\tLangKey form0;', '};', '',
          'const PluralRow PluralRows[] = {']
    for k in keys:
        for tag, counted, form0 in k.tags:
            if counted:
                c.append('\t{ %s, %d, %s },' % (k.name, tags.index(tag), keys[form0].name))
    c += ['};', '', '} // namespace', '']

    c += ['const char *langKeyNameOf(LangKey key) {',
          '\treturn (key >= 0 && key < LangKeyCount) ? KeyNames[key] : "";',
          '}', '',
          'const char *langTagName(LangTag tag) {',
          '\treturn (tag < LangTagCount) ? TagNames[tag] : "";',
          '}', '',
          'QString builtInLangText(LangKey key) {',
          '\tswitch (key) {']
    for k in keys:
        if k.text:
            c.append('\tcase %s: return QStringLiteral(%s);' % (k.name, c_string(k.text)))
    c += ['\tdefault: break;', '\t}', '\treturn QString();', '}', '']

    c += ['LangKey LangFileLoader::langKeyOf(const QByteArray &name) {',
          '\tconst int size = name.size();',
          '\tif (size < 5 || !nameTailEquals(name, 0, 4, "lng_", 4)) {',
          '\t\treturn LangKeyCount;',
          '\t}',
          '\tfor (quint64 slot = nameHash(name.constData() + 4, size - 4);; ++slot) {',
          '\t\tconst int index = FileNameSlots[slot & FileNameSlotMask];',
          '\t\tif (index < 0) {',
          '\t\t\treturn LangKeyCount;',
          '\t\t}',
          '\t\tconst FileName &entry = FileNames[index];',
          '\t\tif (entry.length == size && !std::memcmp(entry.name + 4, name.constData() + 4, size_t(size - 4))) {',
          '\t\t\treturn entry.key;',
          '\t\t}',
          '\t}',
          '}', '',
          'LangTag LangFileLoader::langTagOf(const QByteArray &name) {',
          '\tfor (LangTag tag = 0; tag < LangTagCount; ++tag) {',
          '\t\tif (nameTailEquals(name, 0, name.size(), TagNames[tag], TagNameLengths[tag])) {',
          '\t\t\treturn tag;',
          '\t\t}',
          '\t}',
          '\treturn LangTagCount;',
          '}', '',
          'bool LangFileLoader::keyAllowsTag(LangKey key, LangTag tag) {',
          '\tif (key < 0 || key >= LangKeyCount || tag >= LangTagCount) {',
          '\t\treturn false;',
          '\t}',
          '\treturn (KeyTags[key][tag / 64] >> (tag % 64)) & 1;',
          '}', '',
          'LangKey LangFileLoader::pluralFormKey(LangKey key, LangTag tag, int index) {',
          '\tif (index < 0 || index > 2) {',
          '\t\treturn LangKeyCount;',
          '\t}',
          '\tfor (const PluralRow &row : PluralRows) {',
          '\t\tif (row.key == key && row.tag == tag) {',
          '\t\t\treturn LangKey(row.form0 + index);',
          '\t\t}',
          '\t}',
          '\treturn LangKeyCount;',
          '}', '']

    for k in tagged:
        c.append('LangString %s(%s) {' % (k.file_name, accessor_params(k, tags)))
        c.append('\tLangString result = lang(%s);' % k.name)
        for tag, counted, form0 in k.tags:
            n = tags.index(tag)
            if counted:
                c.append('\tresult = replaceLangTag(result, %d, langPluralText(%s, %d, %s));'
                         % (n, keys[form0].name, n, tag))
            else:
                c.append('\tresult = replaceLangTag(result, %d, %s);' % (n, tag))
        c += ['\treturn result;', '}', '']
    return '\n'.join(h), '\n'.join(c)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    try:
        tags = read_tags(argv[2])
        with open(argv[1], 'rb') as f:
            statements = Parser(f.read()).statements()
        keys = build_keys(statements, tags)
    except (DataError, UnicodeDecodeError) as e:
        sys.stderr.write('%s: %s\n' % (argv[1], e))
        return 1
    header, source = generate(keys, tags)
    os.makedirs(argv[3], exist_ok=True)
    write(os.path.join(argv[3], 'lang_auto.h'), header)
    write(os.path.join(argv[3], 'lang_auto.cpp'), source)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
