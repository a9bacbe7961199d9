#!/usr/bin/env python3
"""The Depends field of the Debian package: the packages of the shared libraries its programs link.

Usage: debdepends.py FOLDER [--loads SONAME]... [--also PACKAGE]...

Every ELF file below FOLDER (the package's staged files) is read with readelf for the libraries it
needs; --loads names libraries a program opens at run time (dlopen), which no ELF header shows.
Each library is looked up among this machine's installed libraries: the package that holds it and
the line of that package's shlibs file for it give the dependency, with its lowest version, as
dpkg-shlibdeps takes it when a package has no symbols file. The arm64 package is made on an x86-64
machine: its libraries are those of the same Debian packages, of the same names and versions, that
install-deps.sh installs here for the native build, so this machine's files answer for both.
Prints one line: the dependencies, comma-separated. Fails when a library is found in no package.
"""
import glob
import os
import re
import subprocess
import sys


def elf_files(folder):
    for root, _, names in os.walk(folder):
        for name in sorted(names):
            path = os.path.join(root, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, 'rb') as f:
                if f.read(4) == b'\x7fELF':
                    yield path


def needed(path):
    out = subprocess.run(['readelf', '-dW', path], check=True, capture_output=True, text=True).stdout
    return re.findall(r'\(NEEDED\)\s+Shared library: \[([^\]]+)\]', out)


def split_soname(soname):
    """libfoo.so.5 -> (libfoo, 5); libfoo-1.2.so -> (libfoo, 1.2), as the shlibs files name them."""
    match = re.fullmatch(r'(.+)\.so\.(.+)', soname)
    if match:
        return match.group(1), match.group(2)
    match = re.fullmatch(r'(.+)-([0-9][^-]*)\.so', soname)
    if match:
        return match.group(1), match.group(2)
    return None


def multiarch():
    return subprocess.run(['gcc', '-print-multiarch'], check=True, capture_output=True, text=True).stdout.strip()


def owner(soname, triplet):
    """(package, architecture) of the installed library of that name, or (None, None)."""
    for folder in ('/usr/lib/' + triplet, '/lib/' + triplet, '/usr/lib', '/lib'):
        path = os.path.join(folder, soname)
        if not os.path.exists(path):
            continue
        result = subprocess.run(['dpkg-query', '-S', path], capture_output=True, text=True)
        if result.returncode == 0:
            first = result.stdout.split(': ', 1)[0].split(',')[0].strip()
            package, _, arch = first.partition(':')
            return package, arch or None
    return None, None


def shlibs_line(package, arch, soname):
    key = split_soname(soname)
    names = ['/var/lib/dpkg/info/%s.shlibs' % package]
    if arch:
        names.insert(0, '/var/lib/dpkg/info/%s:%s.shlibs' % (package, arch))
    for name in names:
        if not os.path.exists(name):
            continue
        with open(name, encoding='utf-8') as f:
            for line in f:
                parts = line.split(None, 2)
                if len(parts) == 3 and not parts[0].endswith(':') and key and (parts[0], parts[1]) == key:
                    return parts[2].strip()
    return None


def version_greater(a, b):
    return subprocess.run(['dpkg', '--compare-versions', a, 'gt', b]).returncode == 0


def merge(dependencies):
    """One entry a package for its >= forms, the highest of them, followed by its other forms."""
    lowest = {}
    others = {}
    order = []
    for text in dependencies:
        for item in (part.strip() for part in text.split(',')):
            match = re.fullmatch(r'([a-z0-9][a-z0-9+.-]*)(?::[a-z0-9]+)?\s*(?:\(\s*(>=|<<|<=|=|>>)\s*([^)]+)\))?', item)
            if not match:
                continue
            package, relation, version = match.groups()
            if package not in order:
                order.append(package)
                lowest[package] = None
                others[package] = []
            if relation == '>=':
                if not lowest[package] or version_greater(version, lowest[package]):
                    lowest[package] = version
            elif relation and item not in others[package]:
                others[package].append('%s (%s %s)' % (package, relation, version))
    result = []
    for package in order:
        result.append('%s (>= %s)' % (package, lowest[package]) if lowest[package] else package)
        result += others[package]
    return result


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    folder = args.pop(0)
    loads, also = [], []
    while args:
        option = args.pop(0)
        if option == '--loads' and args:
            loads.append(args.pop(0))
        elif option == '--also' and args:
            also.append(args.pop(0))
        else:
            sys.exit('debdepends.py: unknown argument %s' % option)
    files = list(elf_files(folder))
    own = {os.path.basename(path) for path in files}
    sonames = []
    for path in files:
        for soname in needed(path):
            if soname not in own and soname not in sonames:
                sonames.append(soname)
    for soname in loads:
        if soname not in sonames:
            sonames.append(soname)
    triplet = multiarch()
    dependencies = []
    missing = []
    for soname in sorted(sonames):
        # The dynamic loader has a name of each processor's own (an arm64 program names it, an
        # x86-64 one seldom does); the C library's package holds it on every one.
        package, arch = owner('libc.so.6' if soname.startswith('ld-linux') else soname, triplet)
        if not package:
            missing.append(soname)
            continue
        if soname.startswith('ld-linux'):
            soname = 'libc.so.6'
        dependencies.append(shlibs_line(package, arch, soname) or package)
    if missing:
        sys.exit('debdepends.py: no installed package holds ' + ', '.join(missing))
    print(', '.join(merge(sorted(dependencies) + also)))


if __name__ == '__main__':
    main()
