#!/usr/bin/env python3
"""compare_packages.py on small packages made here with dpkg-deb: the same files make the same
package, and each kind of difference is named where it lies (the file, the ELF section, the
header field), as the reproducibility check of scripts/package.sh --test reports it."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, 'compare_packages.py')
EPOCH = '1700000000'


def section(path, name):
    """(file offset, size) of an ELF section, as readelf reads it."""
    for line in subprocess.run(['readelf', '-SW', path], check=True, capture_output=True, text=True).stdout.splitlines():
        fields = re.sub(r'^\s*\[\s*\d+\]\s*', '', line).split()
        if fields and fields[0] == name:
            return int(fields[3], 16), int(fields[4], 16)
    raise AssertionError(f'{path} has no {name}')


class ComparePackages(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.work)

    def package(self, folder, change=None):
        """A package of a program and a text, in folder/out/; change(root) alters its files first."""
        root = os.path.join(self.work, folder, 'root')
        os.makedirs(os.path.join(root, 'DEBIAN'))
        os.makedirs(os.path.join(root, 'usr/lib/sample'))
        with open(os.path.join(root, 'DEBIAN/control'), 'w') as f:
            f.write('Package: sample\nVersion: 1.0\nArchitecture: all\nMaintainer: A <a@b.invalid>\n'
                    'Description: a sample\n')
        shutil.copy(shutil.which('true'), os.path.join(root, 'usr/lib/sample/program'))
        with open(os.path.join(root, 'usr/lib/sample/note'), 'w') as f:
            f.write('a note\n')
        for path in ('usr/lib/sample/program', 'usr/lib/sample/note'):
            os.utime(os.path.join(root, path), (1600000000, 1600000000))
        if change:
            change(root)
        out = os.path.join(self.work, folder, 'out')
        os.makedirs(out)
        env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
        subprocess.run(['dpkg-deb', '--root-owner-group', '-Zxz', '--build', root, os.path.join(out, 'sample_1.0_all.deb')],
                       check=True, capture_output=True, env=env)
        return out

    def compare(self, a, b):
        result = subprocess.run([sys.executable, TOOL, a, b], capture_output=True, text=True)
        return result.returncode, result.stdout

    def test_differences(self):
        def flip(path, name, at):
            offset, size = section(path, name)
            with open(path, 'r+b') as f:
                f.seek(offset + at(size))
                byte = f.read(1)
                f.seek(offset + at(size))
                f.write(bytes([byte[0] ^ 0xff]))
            os.utime(path, (1600000000, 1600000000))

        def rodata(root):
            # As a linker makes it: the build ID, which comes first, changes with the rest.
            path = os.path.join(root, 'usr/lib/sample/program')
            flip(path, '.rodata', lambda size: size // 2)
            flip(path, '.note.gnu.build-id', lambda size: size - 1)

        def build_id(root):
            flip(os.path.join(root, 'usr/lib/sample/program'), '.note.gnu.build-id', lambda size: size - 1)

        def mtime(root):
            os.utime(os.path.join(root, 'usr/lib/sample/note'), (1600000100, 1600000100))

        def text(root):
            path = os.path.join(root, 'usr/lib/sample/note')
            with open(path, 'w') as f:
                f.write('a nose\n')
            os.utime(path, (1600000000, 1600000000))

        def extra(root):
            with open(os.path.join(root, 'usr/lib/sample/zz'), 'w') as f:
                f.write('more\n')

        cases = [
            ('the same files', None, 0, r'^identical: sample_1\.0_all\.deb \(\d+ bytes\)$'),
            ('a byte of the program', rodata, 1,
             r'^differs: sample_1\.0_all\.deb: data\.tar\.xz: \./usr/lib/sample/program: section \.rodata differs at its byte \d+ of \d+ \(and so its build ID\):\n'),
            ('the build ID alone', build_id, 1,
             r'^differs: .*\./usr/lib/sample/program: its build ID alone differs, and what names it: .*\(its debug symbols\):\n'),
            ('a file time', mtime, 1, r'^differs: sample_1\.0_all\.deb: data\.tar\.xz: \./usr/lib/sample/note: its mtime is 1600000000 against 1600000100$'),
            ('a text', text, 1, r'^differs: .*\./usr/lib/sample/note: its line 1 differs:\n  a note\n  a nose$'),
            ('a file more', extra, 1, r'^differs: .*data\.tar\.xz: 6 against 7 files, \./usr/lib/sample/zz in one only$'),
        ]
        reference = self.package('reference')
        for number, (name, change, code, expected) in enumerate(cases):
            with self.subTest(name):
                other = self.package(f'other{number}', change)
                got_code, output = self.compare(reference, other)
                self.assertEqual(got_code, code, output)
                self.assertRegex(output.strip(), re.compile(expected, re.S))
                # A package given by its file reads the same.
                self.assertEqual(self.compare(os.path.join(reference, 'sample_1.0_all.deb'),
                                              os.path.join(other, 'sample_1.0_all.deb'))[0], code)

    def debug_package(self, folder, build_id, change=None):
        """A debug package of one program's symbols, named by its build ID as Debian names them."""
        root = os.path.join(self.work, folder, 'root')
        debug = os.path.join(root, f'usr/lib/debug/.build-id/{build_id[:2]}')
        os.makedirs(os.path.join(root, 'DEBIAN'))
        os.makedirs(debug)
        with open(os.path.join(root, 'DEBIAN/control'), 'w') as f:
            f.write('Package: sample-dbgsym\nVersion: 1.0\nArchitecture: all\nMaintainer: A <a@b.invalid>\n'
                    f'Description: its symbols\nBuild-Ids: {build_id}\n')
        path = os.path.join(debug, build_id[2:] + '.debug')
        shutil.copy(shutil.which('true'), path)
        if change:
            change(path)
        out = os.path.join(self.work, folder, 'out')
        os.makedirs(out)
        subprocess.run(['dpkg-deb', '--root-owner-group', '-Zxz', '--build', root, os.path.join(out, 'sample-dbgsym_1.0_all.ddeb')],
                       check=True, capture_output=True, env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))
        return os.path.join(out, 'sample-dbgsym_1.0_all.ddeb')

    # The debug files are named by build IDs, which differ with them: each is compared with the one
    # in its place in the other package.
    def test_debug_files_by_their_places(self):
        def rodata(path):
            offset, size = section(path, '.rodata')
            with open(path, 'r+b') as f:
                f.seek(offset + 3)
                f.write(b'\xff\xfe')
        reference = self.debug_package('a', 'aa' + '1' * 38)
        same = self.debug_package('b', 'bb' + '2' * 38)
        other = self.debug_package('c', 'cc' + '3' * 38, rodata)
        code, output = self.compare(reference, same)
        self.assertEqual(code, 1, output)
        self.assertIn('control.tar.xz: ./control: its line 6 differs', output)
        code, output = self.compare(reference, other)
        self.assertEqual(code, 1, output)
        self.assertRegex(output, r'^differs: sample-dbgsym_1\.0_all\.ddeb: data\.tar\.xz: '
                         r'\./usr/lib/debug/\.build-id/aa/1{38}\.debug: section \.rodata differs at its byte 3 of')

    def test_folders_with_other_packages(self):
        a = self.package('a')
        b = self.package('b')
        shutil.copy(os.path.join(a, 'sample_1.0_all.deb'), os.path.join(a, 'sample-dbgsym_1.0_all.ddeb'))
        code, output = self.compare(a, b)
        self.assertEqual(code, 1)
        self.assertIn("the folders hold ['sample-dbgsym_1.0_all.ddeb', 'sample_1.0_all.deb'] and ['sample_1.0_all.deb']", output)


if __name__ == '__main__':
    unittest.main()
