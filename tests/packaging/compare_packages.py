#!/usr/bin/env python3
"""Compares two Debian packages, or the packages of two folders by name, byte for byte, and says
where the first difference lies: the archive member, the file in its tar, the field of a member's
header, and in an ELF file the section (with the bytes around the first that differs).

Usage: compare_packages.py A B     two .deb/.ddeb files, or two folders of them
Prints "identical: NAME (N bytes)" for each pair; ends 1 on the first that differs, 2 on a misuse.
"""
import io
import os
import struct
import sys
import tarfile


class Differs(Exception):
    pass


def ar_members(data, name):
    """(name, header fields, content) of every member of an ar archive, in order."""
    if not data.startswith(b'!<arch>\n'):
        raise Differs(f'{name} is not an ar archive')
    members, offset = [], 8
    while offset < len(data):
        header = data[offset:offset + 60]
        if len(header) < 60:
            raise Differs(f'{name}: a cut ar header at {offset}')
        member = header[0:16].decode('ascii', 'replace').rstrip().rstrip('/')
        fields = {'mtime': header[16:28].strip(), 'uid': header[28:34].strip(), 'gid': header[34:40].strip(),
                  'mode': header[40:48].strip()}
        size = int(header[48:58])
        start = offset + 60
        members.append((member, fields, data[start:start + size]))
        offset = start + size + (size & 1)
    return members


def show(data, at):
    """The bytes around offset at, printable, and those from at on in hexadecimal."""
    part = data[max(0, at - 24):at + 40]
    return ''.join(chr(b) if 32 <= b < 127 else '.' for b in part) + '  [' + data[at:at + 8].hex(' ') + ']'


def elf_sections(data):
    """{name: (offset, size, address)} of an ELF file's sections, or None for another file."""
    if not data.startswith(b'\x7fELF') or data[4] != 2:
        return None
    end = '<' if data[5] == 1 else '>'
    shoff, = struct.unpack_from(end + 'Q', data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from(end + 'HHH', data, 0x3a)
    headers = []
    for i in range(shnum):
        name, kind, _, address, offset, size = struct.unpack_from(end + 'IIQQQQ', data, shoff + i * shentsize)
        headers.append((name, kind, address, offset, size))
    names_offset = headers[shstrndx][3] if shnum else 0
    result = {}
    for name, kind, address, offset, size in headers:
        text = data[names_offset + name:data.index(b'\0', names_offset + name)].decode('ascii', 'replace')
        # SHT_NOBITS takes no room in the file.
        result[text or '(unnamed)'] = (offset, 0 if kind == 8 else size, address)
    return result


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def compare_bytes(path, a, b):
    if a == b:
        return
    at = first_difference(a, b)
    where = f'at byte {at}'
    if b'\0' not in a and b'\0' not in b:
        try:
            lines_a, lines_b = a.decode().split('\n'), b.decode().split('\n')
        except UnicodeDecodeError:
            pass
        else:
            line = a[:at].count(b'\n')
            raise Differs(f'{path}: its line {line + 1} differs:\n  {lines_a[line]}\n  '
                          f'{lines_b[line] if line < len(lines_b) else "(no such line)"}')
    sections_a, sections_b = elf_sections(a), elf_sections(b)
    if sections_a is not None and sections_b is not None:
        if sorted(sections_a) != sorted(sections_b):
            only = sorted(set(sections_a) ^ set(sections_b))
            raise Differs(f'{path}: the sections differ: {", ".join(only)} in one only')
        # The build ID is a hash of the rest, and the debug link names the debug file by it: the
        # section that made them differ is the one to name.
        derived = ('.note.gnu.build-id', '.gnu_debuglink')
        found = []
        for name, (offset, size, address) in sorted(sections_a.items(), key=lambda item: item[1][0]):
            other = sections_b[name]
            left, right = a[offset:offset + size], b[other[0]:other[0] + other[1]]
            if (size, address) != other[1:]:
                found.append((f'section {name} is {size} bytes at {address:#x} against {other[1]} at {other[2]:#x}', ''))
            elif left != right:
                inner = first_difference(left, right)
                found.append((f'section {name} differs at its byte {inner} of {size}',
                              f':\n  {show(left, inner)}\n  {show(right, inner)}'))
            else:
                continue
            if name not in derived:
                break
        if found:
            head, detail = found[-1]
            if head.split()[1] in derived:
                raise Differs(f'{path}: its build ID alone differs, and what names it: the rest of what it was '
                              f'linked from differs, in what it carries no longer (its debug symbols){detail}')
            also = ' (and so its build ID)' if len(found) > 1 else ''
            raise Differs(f'{path}: {head}{also}{detail}')
        where = f'outside its sections, at byte {at}'
    raise Differs(f'{path}: {len(a)} against {len(b)} bytes, the first difference {where}:\n'
                  f'  {show(a, at)}\n  {show(b, at)}')


def compare_tars(path, a, b, renamed=None):
    """renamed: {name in b: name in a} of files named differently for a reason the comparison
    knows (the debug files, by their programs' build IDs)."""
    def entries(data, renamed):
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            result = [(info, tar.extractfile(info).read() if info.isfile() else b'') for info in tar.getmembers()]
        for info, _ in result:
            info.name = renamed.get(info.name, info.name)
        return sorted(result, key=lambda entry: entry[0].name) if renamed else result
    left, right = entries(a, {}), entries(b, renamed or {})
    for (info_a, data_a), (info_b, data_b) in zip(left, right):
        if info_a.name != info_b.name:
            raise Differs(f'{path}: {info_a.name} against {info_b.name} in the same place')
        # The size after the contents, which say where they differ.
        compare_bytes(f'{path}: {info_a.name}', data_a, data_b)
        for field in ('mode', 'uid', 'gid', 'uname', 'gname', 'mtime', 'type', 'linkname', 'size'):
            if getattr(info_a, field) != getattr(info_b, field):
                raise Differs(f'{path}: {info_a.name}: its {field} is {getattr(info_a, field)!r} '
                              f'against {getattr(info_b, field)!r}')
    if len(left) != len(right):
        extra = (left if len(left) > len(right) else right)[min(len(left), len(right))][0].name
        raise Differs(f'{path}: {len(left)} against {len(right)} files, {extra} in one only')


def build_ids(members):
    """The Build-Ids of a debug package's control file, in their order."""
    for member, _, data in members:
        if member.startswith('control.tar'):
            with tarfile.open(fileobj=io.BytesIO(data)) as tar:
                control = tar.extractfile('./control').read().decode()
            for line in control.splitlines():
                if line.startswith('Build-Ids:'):
                    return line.split()[1:]
    return []


def debug_names(ids_a, ids_b):
    """A debug package's files are named by their programs' build IDs, listed in the order of the
    programs: the one of b in the place of each of a, to compare their contents."""
    renamed = {}
    if len(ids_a) == len(ids_b):
        for id_a, id_b in zip(ids_a, ids_b):
            renamed[f'./usr/lib/debug/.build-id/{id_b[:2]}/{id_b[2:]}.debug'] = f'./usr/lib/debug/.build-id/{id_a[:2]}/{id_a[2:]}.debug'
            renamed.setdefault(f'./usr/lib/debug/.build-id/{id_b[:2]}', f'./usr/lib/debug/.build-id/{id_a[:2]}')
    return renamed


def compare_packages(name, a, b):
    members_a, members_b = ar_members(a, name), ar_members(b, name)
    renamed = debug_names(build_ids(members_a), build_ids(members_b))
    if [m[0] for m in members_a] != [m[0] for m in members_b]:
        raise Differs(f'{name}: members {[m[0] for m in members_a]} against {[m[0] for m in members_b]}')
    # The files tell more than the control member's sums of them.
    order = sorted(zip(members_a, members_b), key=lambda pair: not pair[0][0].startswith('data.tar'))
    for (member, fields_a, data_a), (_, fields_b, data_b) in order:
        path = f'{name}: {member}'
        if member.startswith('data.tar'):
            compare_tars(path, data_a, data_b, renamed)
        elif member.startswith('control.tar'):
            compare_tars(path, data_a, data_b)
        # Files named apart by their build IDs pack apart; their contents are the same.
        if not (renamed and member.startswith('data.tar')):
            compare_bytes(path, data_a, data_b)
        for field, value in fields_a.items():
            if value != fields_b[field]:
                raise Differs(f'{path}: its {field} is {value.decode()} against {fields_b[field].decode()}')
    if a != b:
        raise Differs(f'{name}: the archives differ outside their members at byte {first_difference(a, b)}')


def pairs(a, b):
    if os.path.isfile(a) and os.path.isfile(b):
        return [(os.path.basename(a), a, b)]
    if not (os.path.isdir(a) and os.path.isdir(b)):
        raise SystemExit('compare_packages: two packages or two folders of them')
    names = sorted(n for n in os.listdir(a) if n.endswith(('.deb', '.ddeb')))
    other = sorted(n for n in os.listdir(b) if n.endswith(('.deb', '.ddeb')))
    if not names or names != other:
        raise Differs(f'the folders hold {names} and {other}')
    return [(n, os.path.join(a, n), os.path.join(b, n)) for n in names]


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        for name, a, b in pairs(sys.argv[1], sys.argv[2]):
            with open(a, 'rb') as fa, open(b, 'rb') as fb:
                data_a, data_b = fa.read(), fb.read()
            compare_packages(name, data_a, data_b)
            print(f'identical: {name} ({len(data_a)} bytes)')
    except Differs as difference:
        print(f'differs: {difference}')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
